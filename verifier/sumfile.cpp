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

uint16_t unreadable(const char *path)
{
    flag = 1;
    err_format("Unable to open file %s\n", path);
    return 0;
}

// A name too long for the list's name field is never opened: on DOS it
// would have overrun the buffer, and what it names is not what was meant.
bool openable(const char *path)
{
    return text_length(path) <= LISTED_NAME_MAX;
}

}  // namespace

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
