// Slicing by 16 for the reflected CRC-16.
//
// The CRC is linear: the checksum after 16 bytes is the XOR of what each
// byte contributes, and a byte followed by k more bytes contributes the CRC
// of itself followed by k zero bytes, which depends on nothing but the byte
// and k. Table k holds that for every byte value, so 16 bytes cost 16
// independent look-ups where the byte loop has a chain of 16. The running
// checksum enters as the XOR of the first two bytes, exactly as addcrc
// takes it in.
//
// The bytes of a block are fed from its end: the 16 bytes at p[0..15] are
// fed as p[15], p[14], ..., p[0], so p[k] is the one followed by k more and
// is looked up in table k.
#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

constexpr size_t block_size = CRC_BLOCK_SIZE;

struct slice_tables {
    uint16_t entry[16][256];
};

// Table 0 is crctable; table k is table k-1 followed by one zero byte.
constexpr slice_tables make_slice_tables()
{
    slice_tables tables{};
    for (unsigned i = 0; i < 256; i++) {
        uint16_t crc = crctable[i];
        tables.entry[0][i] = crc;
        for (int k = 1; k < 16; k++) {
            crc = addcrc(crc, 0);
            tables.entry[k][i] = crc;
        }
    }
    return tables;
}

constexpr slice_tables slice = make_slice_tables();

}  // namespace

uint16_t crc_slice16(uint16_t crc, const unsigned char *data, size_t n)
{
    const auto &t = slice.entry;
    while (n > 0) {
        size_t length = n < block_size ? n : block_size;
        const unsigned char *p = data + length;
        while (p - data >= 16) {
            p -= 16;
            crc = static_cast<uint16_t>(t[15][p[15] ^ (crc & 0xFF)] ^ t[14][p[14] ^ (crc >> 8)] ^
                                        t[13][p[13]] ^ t[12][p[12]] ^ t[11][p[11]] ^ t[10][p[10]] ^
                                        t[9][p[9]] ^ t[8][p[8]] ^ t[7][p[7]] ^ t[6][p[6]] ^
                                        t[5][p[5]] ^ t[4][p[4]] ^ t[3][p[3]] ^ t[2][p[2]] ^
                                        t[1][p[1]] ^ t[0][p[0]]);
        }
        while (p != data)
            crc = addcrc(crc, *--p);
        data += length;
        n -= length;
    }
    return crc;
}
