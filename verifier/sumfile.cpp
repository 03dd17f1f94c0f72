#include "common/console.h"
#include "common/text.h"
#include "platform/platform.h"
#include "verifier/ahead.h"
#include "verifier/crc.h"
#include "verifier/verifile.h"

namespace {

// The one read buffer, reused for every read of every file: a whole number
// of blocks, so that each read starts on a block boundary.
unsigned char buffer[CRC_READ_SIZE];

// Two bytes for each byte of a list line's name, and the terminator.
char shown[160];

uint16_t unreadable(const char *path)
{
    flag = 1;
    err_format("Unable to open file %s\n", shown_name(path));
    return 0;
}

// A name too long for the list's name field is never opened: on DOS it
// would have overrun the buffer, and what it names is not what was meant.
bool openable(const char *path)
{
    return text_length(path) <= LISTED_NAME_MAX;
}

}  // namespace

const char *shown_name(const char *name)
{
    size_t n = 0;
    for (; *name != '\0' && n + 2 < sizeof shown; name++) {
        unsigned char c = static_cast<unsigned char>(*name);
        if (c < 0x20) {
            shown[n++] = '^';
            c = static_cast<unsigned char>(c + 0x40);
        }
        shown[n++] = static_cast<char>(c);
    }
    shown[n] = '\0';
    return shown;
}

void sumfile_ahead(const char *path)
{
    if (openable(path))
        crc_ahead(path);
}

uint16_t sumfile(const char *path)
{
    num++;
    // A file that fails part-way has no checksum to compare: half a file
    // must never pass, nor be read again and again.
    uint16_t crc;
    if (!openable(path) || crc_path(path, buffer, sizeof buffer, &crc) != OS_OK)
        return unreadable(path);

    out_format("[%d]\r", static_cast<int>(num));
    return crc;
}
