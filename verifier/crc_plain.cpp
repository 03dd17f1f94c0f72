// crc_block for the DOS build: the byte table. On a 386 a table look-up per
// byte is as good as it gets; the wider tables of the host's slicing kernel
// would cost 8 KB of the tiny model's 64 KB and gain little without a cache.
#include "verifier/crc.h"

uint16_t crc_block(uint16_t crc, const unsigned char *data, size_t n)
{
    return crc_bytewise(crc, data, n);
}
