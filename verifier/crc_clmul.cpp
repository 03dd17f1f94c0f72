// Folding kernels: the checksum with carry-less multiplication.
//
// Over GF(2), a reflected CRC of width 16 is the remainder of M(x)·x^16 by
// P(x) = x^16 + x^15 + x^2 + 1, where M is the message as a polynomial: its
// first byte holds the highest powers and, the CRC being reflected, bit 0 of
// each byte the highest power within the byte. A register then holds a
// polynomial "reflected": in 128 bits, bit k is the coefficient of x^(127-k),
// so that 16 message bytes loaded little-endian are that polynomial as they
// stand. A checksum register is the same in 16 bits (bit k: x^(15-k)), and
// the starting checksum enters as the XOR of the first two message bytes,
// as addcrc takes it in.
//
// Feeding a block from its last byte to its first is taking the CRC of the
// block with its bytes in reverse order. So the kernels walk each block from
// its end, 16 bytes at a time, and reverse the bytes of every 16-byte piece
// (one byte shuffle): what they hold is then 16 consecutive message bytes.
// Blocks follow each other in the message in file order, so the walk jumps
// from the bottom of one block to the top of the next and goes on; only the
// file's last, short block leaves bytes that fill no whole piece.
//
// Folding. Let A be the message so far, in 128 bits, and B the next piece:
// the message up to B is A·x^128 + B. Only the value modulo P matters, so
// A·x^128 may be replaced by anything congruent to it. With A = H·x^64 + L
// (H the register's low half, L its high half, under the reflection):
//
//     A·x^128 = H·x^192 + L·x^128 ≡ H·(x^192 mod P) + L·(x^128 mod P)
//
// two products of 64 bits by 16 bits, of degree below 80: they fit the
// register without any reduction. Folding over d bits uses x^(d+64) mod P
// and x^d mod P in the same way. The kernels keep several registers, and
// each vector lane, as separate streams of pieces, each folded over the
// distance between its own pieces, and fold the streams together at the end
// over the distance between them.
//
// The reflection costs one power of x: the product of two reflected 64-bit
// values comes out one place short of the reflected 128-bit product (bit k
// of it stands for x^(126-k)), so each constant is x^(e-1) mod P rather
// than x^e mod P. A 16-bit remainder, reflected in 64 bits, is the checksum
// register's value shifted left by 48.
//
// The end. The last register A, with nothing after it, leaves the
// remainder of A·x^16 by P: the CRC, from 0, of A's own 16 bytes. The byte
// kernel takes those, and the few bytes after them that fill no piece.
#include <immintrin.h>

#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

constexpr size_t block_size = CRC_BLOCK_SIZE;

// x^e mod P, reflected in 16 bits (bit 15 is x^0).
constexpr uint16_t power_mod(unsigned e)
{
    unsigned r = 0x8000;
    for (unsigned i = 0; i < e; i++)
        r = (r & 1) != 0 ? (r >> 1) ^ 0xA001u : r >> 1;
    return static_cast<uint16_t>(r);
}

// The multiplier that advances a 64-bit half by e bits.
constexpr uint64_t advance(unsigned e)
{
    return static_cast<uint64_t>(power_mod(e - 1)) << 48;
}

// Folding over d bits: LOW multiplies the register's low half, HIGH its
// high half.
struct fold_constants {
    uint64_t low;
    uint64_t high;
};

constexpr fold_constants fold_over(unsigned d)
{
    return {advance(d + 64), advance(d)};
}

// Entry i folds over STEP·i bits (entry 0 is unused: no fold).
template <unsigned Step, int Count>
struct fold_list {
    fold_constants entry[Count];
};

template <unsigned Step, int Count>
constexpr fold_list<Step, Count> make_fold_list()
{
    fold_list<Step, Count> list{};
    for (int i = 1; i < Count; i++)
        list.entry[i] = fold_over(Step * static_cast<unsigned>(i));
    return list;
}

template <unsigned Bits>
inline constexpr fold_constants fold_by = fold_over(Bits);

template <unsigned Step, int Count>
inline constexpr fold_list<Step, Count> fold_steps = make_fold_list<Step, Count>();

// --- 128 bits: PCLMULQDQ ----------------------------------------------------

#define TARGET_128 __attribute__((target("pclmul,sse4.1")))

TARGET_128 inline __m128i constants128(fold_constants c)
{
    return _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
}

TARGET_128 inline __m128i reverse128(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

TARGET_128 inline __m128i load128(const unsigned char *p)
{
    return reverse128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

TARGET_128 inline __m128i fold128(__m128i a, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// A holds the message up to DATA[N]; feeds DATA[N-1] .. DATA[0] after it
// (N less than a block) and returns the checksum.
TARGET_128 uint16_t finish128(__m128i a, const unsigned char *data, size_t n)
{
    const __m128i k = constants128(fold_by<128>);
    while (n >= 16) {
        n -= 16;
        a = _mm_xor_si128(fold128(a, k), load128(data + n));
    }
    // Stored back in file order, A is a piece to walk from its end again.
    alignas(16) unsigned char piece[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(piece), reverse128(a));
    return crc_slice16(crc_slice16(0, piece, 16), data, n);
}

// Fewer bytes than one round of a wide kernel: one block at most.
TARGET_128 uint16_t short128(uint16_t crc, const unsigned char *data, size_t n)
{
    if (n < 16)
        return crc_slice16(crc, data, n);
    __m128i a = _mm_xor_si128(load128(data + n - 16), _mm_cvtsi32_si128(crc));
    return finish128(a, data, n - 16);
}

// Every kernel has the same walk; the 128-bit one spelled out:
//
//   - a round is STREAMS registers of LANES pieces each, ROUND bytes;
//   - the first round, at the top of the first block, takes in the
//     checksum at the message's first piece (the highest address);
//   - each further round folds every register over ROUND·8 bits and adds
//     the next round, down to the bottom of the block, then on at the top
//     of the next block;
//   - the registers are folded together (the lowest address is the latest
//     in the message) and the bytes below the last round go through
//     finish128.
template <int Streams>
TARGET_128 uint16_t clmul128(uint16_t crc, const unsigned char *data, size_t n)
{
    constexpr size_t round = 16 * Streams;
    if (n < round)
        return short128(crc, data, n);
    const __m128i k = constants128(fold_by<round * 8>);

    const unsigned char *block = data;
    size_t length = n < block_size ? n : block_size;
    const unsigned char *p = block + length - round;
    __m128i acc[Streams];
    for (int s = 0; s < Streams; s++)
        acc[s] = load128(p + 16 * s);
    acc[Streams - 1] = _mm_xor_si128(acc[Streams - 1], _mm_cvtsi32_si128(crc));
    for (;;) {
        const unsigned char *bottom = block + length % round;
        while (p != bottom) {
            p -= round;
            for (int s = 0; s < Streams; s++)
                acc[s] = _mm_xor_si128(fold128(acc[s], k), load128(p + 16 * s));
        }
        n -= length;
        if (n == 0)
            break;
        block += length;
        length = n < block_size ? n : block_size;
        p = block + length;
    }

    __m128i a = acc[0];
    for (int s = 1; s < Streams; s++)
        a = _mm_xor_si128(a, fold128(acc[s], constants128(fold_steps<128, Streams>.entry[s])));
    return finish128(a, block, length % round);
}

// --- 256 bits: VPCLMULQDQ with AVX2 ----------------------------------------
//
// A register holds two pieces; the lane at the higher address comes first
// in the message.

#define TARGET_256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

TARGET_256 inline __m256i constants256(fold_constants c)
{
    return _mm256_broadcastsi128_si256(constants128(c));
}

TARGET_256 inline __m256i load256(const unsigned char *p)
{
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), reverse);
}

TARGET_256 inline __m256i fold256(__m256i a, __m256i k)
{
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(a, k, 0x00),
                            _mm256_clmulepi64_epi128(a, k, 0x11));
}

TARGET_256 inline __m128i lanes256(__m256i v)
{
    return _mm_xor_si128(_mm256_castsi256_si128(v),
                         fold128(_mm256_extracti128_si256(v, 1), constants128(fold_by<128>)));
}

template <int Streams>
TARGET_256 uint16_t clmul256(uint16_t crc, const unsigned char *data, size_t n)
{
    constexpr size_t round = 32 * Streams;
    if (n < round)
        return short128(crc, data, n);
    const __m256i k = constants256(fold_by<round * 8>);

    const unsigned char *block = data;
    size_t length = n < block_size ? n : block_size;
    const unsigned char *p = block + length - round;
    __m256i acc[Streams];
    for (int s = 0; s < Streams; s++)
        acc[s] = load256(p + 32 * s);
    acc[Streams - 1] = _mm256_xor_si256(acc[Streams - 1], _mm256_set_epi32(0, 0, 0, crc, 0, 0, 0, 0));
    for (;;) {
        const unsigned char *bottom = block + length % round;
        while (p != bottom) {
            p -= round;
            for (int s = 0; s < Streams; s++)
                acc[s] = _mm256_xor_si256(fold256(acc[s], k), load256(p + 32 * s));
        }
        n -= length;
        if (n == 0)
            break;
        block += length;
        length = n < block_size ? n : block_size;
        p = block + length;
    }

    __m256i a = acc[0];
    for (int s = 1; s < Streams; s++)
        a = _mm256_xor_si256(a, fold256(acc[s], constants256(fold_steps<256, Streams>.entry[s])));
    return finish128(lanes256(a), block, length % round);
}

// --- 512 bits: VPCLMULQDQ with AVX-512 --------------------------------------
//
// Four pieces a register, the highest lane first in the message.

#define TARGET_512 __attribute__((target("avx512f,avx512bw,avx2,vpclmulqdq,pclmul,sse4.1")))

// Set lane by lane rather than broadcast, and halves taken with a mask
// rather than cast or extracted: GCC 12 warns about the undefined inputs of
// those intrinsics.
TARGET_512 inline __m512i constants512(fold_constants c)
{
    long long low = static_cast<long long>(c.low), high = static_cast<long long>(c.high);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

TARGET_512 inline __m512i load512(const unsigned char *p)
{
    const long long low = 0x08090A0B0C0D0E0F, high = 0x0001020304050607;
    const __m512i reverse = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

// A folded over the distance K stands for, plus B.
TARGET_512 inline __m512i fold512(__m512i a, __m512i k, __m512i b)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00),
                                     _mm512_clmulepi64_epi128(a, k, 0x11), b, 0x96);
}

TARGET_512 inline __m128i lanes512(__m512i v)
{
    __m256i high = _mm512_maskz_extracti64x4_epi64(0xFF, v, 1);
    __m256i folded = fold256(high, constants256(fold_by<256>));
    return lanes256(_mm256_xor_si256(folded, _mm512_maskz_extracti64x4_epi64(0xFF, v, 0)));
}

template <int Streams>
TARGET_512 uint16_t clmul512(uint16_t crc, const unsigned char *data, size_t n)
{
    constexpr size_t round = 64 * Streams;
    if (n < round)
        return short128(crc, data, n);
    const __m512i k = constants512(fold_by<round * 8>);

    const unsigned char *block = data;
    size_t length = n < block_size ? n : block_size;
    const unsigned char *p = block + length - round;
    __m512i acc[Streams];
    for (int s = 0; s < Streams; s++)
        acc[s] = load512(p + 64 * s);
    acc[Streams - 1] = _mm512_xor_si512(
        acc[Streams - 1], _mm512_set_epi32(0, 0, 0, crc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    for (;;) {
        const unsigned char *bottom = block + length % round;
        while (p != bottom) {
            p -= round;
            for (int s = 0; s < Streams; s++)
                acc[s] = fold512(acc[s], k, load512(p + 64 * s));
        }
        n -= length;
        if (n == 0)
            break;
        block += length;
        length = n < block_size ? n : block_size;
        p = block + length;
    }

    __m512i a = acc[0];
    for (int s = 1; s < Streams; s++)
        a = fold512(acc[s], constants512(fold_steps<512, Streams>.entry[s]), a);
    return finish128(lanes512(a), block, length % round);
}

}  // namespace

uint16_t crc_clmul128(uint16_t crc, const unsigned char *data, size_t n)
{
    return clmul128<8>(crc, data, n);
}

uint16_t crc_clmul256(uint16_t crc, const unsigned char *data, size_t n)
{
    return clmul256<8>(crc, data, n);
}

uint16_t crc_clmul512(uint16_t crc, const unsigned char *data, size_t n)
{
    return clmul512<8>(crc, data, n);
}

bool crc_has_clmul128()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool crc_has_clmul256()
{
    return crc_has_clmul128() && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("vpclmulqdq");
}

bool crc_has_clmul512()
{
    return crc_has_clmul256() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
}
