#include "common/console.h"
#include "common/text.h"
#include "platform/platform.h"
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

}  // namespace

uint16_t sumfile(const char *path)
{
    num++;
    // A name too long for the list's name field is never opened: on DOS it
    // would have overrun the buffer, and what it names is not what was meant.
    os_file file;
    if (text_length(path) > LISTED_NAME_MAX || os_open_read(path, &file) != OS_OK)
        return unreadable(path);

    uint16_t crc;
    int error = crc_file(file, buffer, sizeof buffer, &crc);
    os_close(file);
    // A file that fails part-way has no checksum to compare: half a file
    // must never pass, nor be read again and again.
    if (error != OS_OK)
        return unreadable(path);

    out_format("[%d]\r", static_cast<int>(num));
    return crc;
}
