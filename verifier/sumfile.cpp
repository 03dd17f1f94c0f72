#include "common/console.h"
#include "common/text.h"
#include "platform/platform.h"
#include "verifier/crc.h"
#include "verifier/verifile.h"

namespace {

// The one read buffer, reused for every block of every file.
unsigned char buffer[CRC_BLOCK_SIZE];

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

    uint16_t crc = 0;
    size_t n;
    int error;
    while ((error = crc_read_block(file, buffer, &n)) == OS_OK && n > 0)
        crc = crc_block(crc, buffer, n);
    os_close(file);
    // A file that fails part-way has no checksum to compare: half a file
    // must never pass, nor be read again and again.
    if (error != OS_OK)
        return unreadable(path);

    out_format("[%d]\r", static_cast<int>(num));
    return crc;
}
