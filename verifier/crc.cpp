#include "verifier/crc.h"

uint16_t crc_block(uint16_t crc, const unsigned char *data, size_t n)
{
    while (n > 0)
        crc = addcrc(crc, data[--n]);
    return crc;
}

int crc_read_block(os_file file, unsigned char *block, size_t *n)
{
    size_t have = 0;
    while (have < CRC_BLOCK_SIZE) {
        size_t done = 0;
        int error = os_read(file, block + have, CRC_BLOCK_SIZE - have, &done);
        if (error != OS_OK) {
            *n = 0;
            return error;
        }
        if (done == 0)
            break;
        have += done;
    }
    *n = have;
    return OS_OK;
}
