// The CRC of ZIP (and of PKZIP before it): the remainder of the message,
// taken as a polynomial over GF(2), modulo
//   x^32 + x^26 + x^23 + x^22 + x^16 + x^12 + x^11 + x^10 + x^8 + x^7 + x^5
//   + x^4 + x^2 + x + 1,
// computed least significant bit first (so the polynomial's bits appear
// reversed, as 0xEDB88320) with the register preset to all ones and the
// result inverted. Presetting makes leading zero bytes count; inverting
// makes trailing ones do. The table holds the register change caused by each
// possible byte, so each byte costs one lookup instead of eight shifts: on a
// 386 that is the difference that shows when unpacking a package.
//
// The host build (CRC32_SLICES) takes eight bytes a step: table k holds
// what a byte changes when k more bytes follow it, so the eight look-ups
// of a step do not wait for each other. It checks every byte a package
// unpacks, and the byte loop would take as long as the inflating. The
// DOS build keeps the one table: 7 KB more of a tiny-model image are not
// worth it on a CPU without a cache to speak of.
#include "common/crc32.h"

#ifndef CRC32_SLICES
#define CRC32_SLICES 1
#endif

namespace {

struct crc_table {
    uint32_t entry[CRC32_SLICES][256];

    constexpr crc_table() : entry()
    {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[0][n] = c;
        }
        for (int k = 1; k < CRC32_SLICES; k++)
            for (uint32_t n = 0; n < 256; n++)
                entry[k][n] = (entry[k - 1][n] >> 8) ^ entry[0][entry[k - 1][n] & 0xFF];
    }
};

constexpr crc_table table;

#if CRC32_SLICES == 8
uint32_t load32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
#if CRC32_SLICES == 8
    const auto &t = table.entry;
    for (; size >= 8; p += 8, size -= 8) {
        uint32_t a = load32(p) ^ crc;
        uint32_t b = load32(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
#endif
    while (size-- > 0)
        crc = (crc >> 8) ^ table.entry[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}
