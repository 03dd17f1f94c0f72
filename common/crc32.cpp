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
// unpacks, and the byte loop would take as long as the inflating. On an
// x86-64 CPU with carry-less multiplication it folds 64 bytes a step
// instead (fold_crc, below), several times as fast again. The DOS build
// keeps the one table: 7 KB more of a tiny-model image are not worth it on
// a CPU without a cache to speak of.
#include "common/crc32.h"

#ifndef CRC32_SLICES
#define CRC32_SLICES 1
#endif

#if CRC32_SLICES == 8 && defined(__x86_64__)
#define CRC32_FOLDING 1
#include <immintrin.h>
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

#if CRC32_FOLDING
// Folding with carry-less multiplication, least significant bit first as
// the CRC is: four 128-bit lanes take 64 bytes a step, each lane's two
// halves moved 512 bits on by multiplies by x^(512+32) and x^(512-32)
// (mod P), then the lanes folded into one and on 16 bytes at a time by
// x^(128+32) and x^(128-32), and the 128 bits left reduced to 64 (by
// x^96), to 32 above 32 zeros (by x^64) and to the CRC by Barrett's method
// (P and floor(x^64 / P)). Each constant is bit-reflected, as the data is,
// and shifted one bit on for the product of two reflected numbers; the
// common test checks the folding against zlib on every length and
// alignment. REG is the CRC's register (inverted as it runs); SIZE is at
// least 64 and a multiple of 16.
const uint64_t FOLD_BY_4[2] = {0x154442BD4, 0x1C6E41596};
const uint64_t FOLD_BY_1[2] = {0x1751997D0, 0x0CCAA009E};
const uint64_t FOLD_64 = 0x163CD6124;
const uint64_t BARRETT[2] = {0x1DB710641, 0x1F7011641};

__attribute__((target("pclmul,sse2"))) __m128i fold(__m128i lane, __m128i by, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x00), _mm_clmulepi64_si128(lane, by, 0x11)),
        next);
}

__attribute__((target("pclmul,sse2"))) uint32_t fold_crc(uint32_t reg, const unsigned char *p,
                                                         size_t size)
{
    auto load = [](const unsigned char *at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i by4 =
        _mm_set_epi64x(static_cast<long long>(FOLD_BY_4[1]), static_cast<long long>(FOLD_BY_4[0]));
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, by4, load(p));
        x2 = fold(x2, by4, load(p + 16));
        x3 = fold(x3, by4, load(p + 32));
        x4 = fold(x4, by4, load(p + 48));
    }
    const __m128i by1 =
        _mm_set_epi64x(static_cast<long long>(FOLD_BY_1[1]), static_cast<long long>(FOLD_BY_1[0]));
    x1 = fold(x1, by1, x2);
    x1 = fold(x1, by1, x3);
    x1 = fold(x1, by1, x4);
    for (; size >= 16; p += 16, size -= 16)
        x1 = fold(x1, by1, load(p));

    // 128 bits to 64, then to 32 bits above 32 zeros.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by1, 0x10));
    const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(FOLD_64));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00));
    // Barrett: the quotient by floor(x^64 / P), its product with P taken off.
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(BARRETT[1]), static_cast<long long>(BARRETT[0]));
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, q);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool can_fold()
{
    static const bool can = __builtin_cpu_supports("pclmul");
    return can;
}
#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
#if CRC32_FOLDING
    if (size >= 64 && can_fold()) {
        size_t folded = size & ~size_t{15};
        crc = fold_crc(crc, p, folded);
        p += folded;
        size -= folded;
    }
#endif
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
