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
#include "common/crc32.h"

namespace {

struct crc_table {
    uint32_t entry[256];

    constexpr crc_table() : entry()
    {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};

constexpr crc_table table;

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
    while (size-- > 0)
        crc = (crc >> 8) ^ table.entry[(crc ^ *p++) & 0xFF];
    return ~crc;
}
