#include "verifier/crc.h"

#include "common/file_read.h"

uint16_t crc_bytewise(uint16_t crc, const unsigned char *data, size_t n)
{
    while (n > 0) {
        size_t length = n < size_t{CRC_BLOCK_SIZE} ? n : size_t{CRC_BLOCK_SIZE};
        for (size_t i = length; i > 0; i--)
            crc = addcrc(crc, data[i - 1]);
        data += length;
        n -= length;
    }
    return crc;
}

int crc_read(os_file file, unsigned char *buf, size_t size, size_t *n)
{
    int error = file_read_fully(file, buf, size, n);
    if (error != OS_OK)
        *n = 0;
    return error;
}

int crc_file(os_file file, unsigned char *buf, size_t size, uint16_t *crc)
{
    *crc = 0;
    size_t n;
    int error;
    // crc_read fills the buffer unless the file ends first, so a short
    // buffer is the end: no further read just to be told so.
    do {
        error = crc_read(file, buf, size, &n);
        *crc = crc_block(*crc, buf, n);
    } while (error == OS_OK && n == size);
    return error;
}

int crc_named_file(const char *path, unsigned char *buf, size_t size, uint16_t *crc)
{
    os_file file;
    int error = os_open_read(path, &file);
    if (error != OS_OK)
        return error;
    error = crc_file(file, buf, size, crc);
    os_close(file);
    return error;
}
