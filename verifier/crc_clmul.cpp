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
// remainder of A·x^16 by P: the CRC, from 0, of A's own 16 bytes. Slicing
// by 16 takes those, and the few bytes after them that fill no piece.
//
// Whole blocks go forward. Walking down from a block's end, the hardware
// fetches the memory ahead of the walk poorly: over data that is not in the
// cache the walk above runs at well under half its speed. So a whole block
// is walked from its first byte up, which the reversed order allows.
// Reverse a block's bits end to end: the message polynomial M of the block
// (its last byte fed first) becomes M*, the plain, unreflected polynomial of
// the block's bytes as they lie in memory, each byte's bit 7 its highest
// power; the checksum register, read as a plain 16-bit polynomial (bit i
// is x^i), is the reversed remainder. Taking the reciprocal of everything,
//
//     crc' = (crc + M*) · x^(-8·L) mod P*,
//
// with P* = x^16 + x^14 + x + 1 the reciprocal of P and L the block's
// length: the old checksum enters at the block's last two bytes, and the
// division by x^(8·L) is the checksum register's own shift (one crc_step is
// a division by x modulo P*). M* is folded from the block's start exactly
// as above, but plainly: the 16 bytes loaded and reversed are a plain
// polynomial, the highest power first in memory, and products of plain
// 64-bit values are exact, so the constants are x^e mod P* themselves. The
// last register's 16 bytes, and the checksum's two, are then multiplied by
// x^(-8·L) by table look-ups (block_end): for L = 16,384 fixed, a table per
// byte position. The file's last, short block takes the walk above.
#include <immintrin.h>

#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

constexpr size_t block_size = CRC_BLOCK_SIZE;
// How far ahead of the forward walk its memory is asked for. Over data
// from main memory (a mapped file in the page cache) the hardware alone
// fetches too late for the folds; a prefetch never faults, so asking past
// the end of the data is harmless.
constexpr size_t PREFETCH_AHEAD = 4096;

// x^e mod P, reflected in 16 bits (bit 15 is x^0).
constexpr uint16_t power_mod(unsigned e)
{
    uint16_t r = 0x8000;
    for (unsigned i = 0; i < e; i++)
        r = crc_step(r);
    return r;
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

// Entry i folds over Step·i bits, by OVER (fold_over for the walk down,
// forward_over for the walk forward); entry 0 is not used.
template <unsigned Step, int Count, fold_constants (*Over)(unsigned)>
constexpr fold_list<Step, Count> make_fold_list()
{
    fold_list<Step, Count> list{};
    for (int i = 1; i < Count; i++)
        list.entry[i] = Over(Step * static_cast<unsigned>(i));
    return list;
}

template <unsigned Bits>
inline constexpr fold_constants fold_by = fold_over(Bits);

template <unsigned Step, int Count>
inline constexpr fold_list<Step, Count> fold_steps = make_fold_list<Step, Count, fold_over>();

// --- The forward walk's constants ---------------------------------------------
//
// Polynomials modulo P*, the reciprocal of P (x^16 + x^14 + x + 1), held
// plainly: bit i is the coefficient of x^i.

// Multiplication by x modulo P*.
constexpr uint16_t times_x(uint16_t v)
{
    return static_cast<uint16_t>((v << 1) ^ ((v & 0x8000) != 0 ? 0x4003 : 0));
}

constexpr uint16_t forward_multiply(uint16_t a, uint16_t b)
{
    uint16_t product = 0;
    for (int i = 0; i < 16; i++, a = times_x(a))
        if ((b >> i & 1) != 0)
            product = static_cast<uint16_t>(product ^ a);
    return product;
}

// x^e mod P*.
constexpr uint16_t forward_power(unsigned e)
{
    uint16_t r = 1;
    for (unsigned i = 0; i < e; i++)
        r = times_x(r);
    return r;
}

// Folding over d bits in the forward walk. The product of two plain 64-bit
// values is exact, so the constants need no correction.
constexpr fold_constants forward_over(unsigned d)
{
    return {forward_power(d), forward_power(d + 64)};
}

template <unsigned Bits>
inline constexpr fold_constants forward_by = forward_over(Bits);

template <unsigned Step, int Count>
inline constexpr fold_list<Step, Count> forward_steps = make_fold_list<Step, Count, forward_over>();

// Entry j of byte b: b·x^(8j) times x^(-8·block_size), modulo P*, the
// checksum (from 0) that byte j of a whole block's last register adds.
// Dividing by x modulo P* is one step of the checksum register, crc_step.
struct block_end_tables {
    uint16_t entry[16][256];
};

constexpr block_end_tables make_block_end_tables()
{
    uint16_t back = 1;  // x^(-8·block_size)
    for (size_t i = 0; i < 8 * block_size; i++)
        back = crc_step(back);
    block_end_tables tables{};
    for (unsigned j = 0; j < 16; j++) {
        uint16_t weight = forward_multiply(back, forward_power(8 * j));
        for (unsigned b = 0; b < 256; b++)
            tables.entry[j][b] = forward_multiply(static_cast<uint16_t>(b), weight);
    }
    return tables;
}

constexpr block_end_tables block_end = make_block_end_tables();

// --- 128 bits: PCLMULQDQ ----------------------------------------------------
//
// Every width ends in 128 bits (finish128), and takes a run too short for
// its rounds in 128 bits (short128).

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

// --- The registers of each width ---------------------------------------------
//
// What the walk below needs of a register width, one struct a width:
//
//   reg              the register, wrapped in a struct (see the walk)
//   bytes            its width: how many pieces it holds, times 16
//   constants(c)     fold constants C in every lane
//   load(p)          the pieces at P, each reversed; the lane at the higher
//                    address comes first in the message
//   add_crc(a, crc)  A with the checksum taken in at the message's first
//                    piece in it, its highest lane
//   fold(a, k, b)    A folded over the distance K stands for, plus B
//   narrow(a)        A's lanes folded together into 128 bits
//
// Each is compiled under its own width's target, as is that width's
// instance of the walk, so the calls between them keep one convention.

struct ops128 {
    struct reg {
        __m128i v;
    };
    static constexpr size_t bytes = 16;

    TARGET_128 static reg constants(fold_constants c)
    {
        return {constants128(c)};
    }
    TARGET_128 static reg load(const unsigned char *p)
    {
        return {load128(p)};
    }
    TARGET_128 static reg add_crc(reg a, uint16_t crc)
    {
        return {_mm_xor_si128(a.v, _mm_cvtsi32_si128(crc))};
    }
    TARGET_128 static reg fold(reg a, reg k, reg b)
    {
        return {_mm_xor_si128(fold128(a.v, k.v), b.v)};
    }
    TARGET_128 static __m128i narrow(reg a)
    {
        return a.v;
    }
    TARGET_128 static __m128i narrow_forward(reg a)
    {
        return a.v;
    }
};

// 256 bits: VPCLMULQDQ with AVX2, two pieces a register.

#define TARGET_256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

struct ops256 {
    struct reg {
        __m256i v;
    };
    static constexpr size_t bytes = 32;

    TARGET_256 static reg constants(fold_constants c)
    {
        return {_mm256_broadcastsi128_si256(constants128(c))};
    }
    TARGET_256 static reg load(const unsigned char *p)
    {
        const __m256i reverse =
            _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                             11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return {_mm256_shuffle_epi8(v, reverse)};
    }
    TARGET_256 static reg add_crc(reg a, uint16_t crc)
    {
        return {_mm256_xor_si256(a.v, _mm256_set_epi32(0, 0, 0, crc, 0, 0, 0, 0))};
    }
    TARGET_256 static reg fold(reg a, reg k, reg b)
    {
        return {_mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(a.v, k.v, 0x00),
                                                  _mm256_clmulepi64_epi128(a.v, k.v, 0x11)),
                                 b.v)};
    }
    TARGET_256 static __m128i narrow(reg a)
    {
        return _mm_xor_si128(_mm256_castsi256_si128(a.v),
                             fold128(_mm256_extracti128_si256(a.v, 1), constants128(fold_by<128>)));
    }
    TARGET_256 static __m128i narrow_forward(reg a)
    {
        return _mm_xor_si128(fold128(_mm256_castsi256_si128(a.v), constants128(forward_by<128>)),
                             _mm256_extracti128_si256(a.v, 1));
    }
};

// 512 bits: VPCLMULQDQ with AVX-512, four pieces a register.

#define TARGET_512 __attribute__((target("avx512f,avx512bw,avx2,vpclmulqdq,pclmul,sse4.1")))

// Set lane by lane rather than broadcast, and halves taken with a mask
// rather than cast or extracted: GCC 12 warns about the undefined inputs of
// those intrinsics.
struct ops512 {
    struct reg {
        __m512i v;
    };
    static constexpr size_t bytes = 64;

    TARGET_512 static reg constants(fold_constants c)
    {
        long long low = static_cast<long long>(c.low), high = static_cast<long long>(c.high);
        return {_mm512_set_epi64(high, low, high, low, high, low, high, low)};
    }
    TARGET_512 static reg load(const unsigned char *p)
    {
        const long long low = 0x08090A0B0C0D0E0F, high = 0x0001020304050607;
        const __m512i reverse = _mm512_set_epi64(high, low, high, low, high, low, high, low);
        return {_mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse)};
    }
    TARGET_512 static reg add_crc(reg a, uint16_t crc)
    {
        return {_mm512_xor_si512(
            a.v, _mm512_set_epi32(0, 0, 0, crc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))};
    }
    TARGET_512 static reg fold(reg a, reg k, reg b)
    {
        return {_mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a.v, k.v, 0x00),
                                          _mm512_clmulepi64_epi128(a.v, k.v, 0x11), b.v, 0x96)};
    }
    TARGET_512 static __m128i narrow(reg a)
    {
        ops256::reg high = {_mm512_maskz_extracti64x4_epi64(0xFF, a.v, 1)};
        ops256::reg low = {_mm512_maskz_extracti64x4_epi64(0xFF, a.v, 0)};
        return ops256::narrow(ops256::fold(high, ops256::constants(fold_by<256>), low));
    }
    TARGET_512 static __m128i narrow_forward(reg a)
    {
        ops256::reg high = {_mm512_maskz_extracti64x4_epi64(0xFF, a.v, 1)};
        ops256::reg low = {_mm512_maskz_extracti64x4_epi64(0xFF, a.v, 0)};
        return ops256::narrow_forward(ops256::fold(low, ops256::constants(forward_by<256>), high));
    }
};

// --- The walk ----------------------------------------------------------------
//
//   - a round is STREAMS registers of Ops::bytes each, ROUND bytes;
//   - the first round, at the top of the first block, takes in the
//     checksum at the message's first piece (the highest address);
//   - each further round folds every register over ROUND·8 bits and adds
//     the next round, down to the bottom of the block, then on at the top
//     of the next block;
//   - the registers are folded together (the lowest address is the latest
//     in the message) and the bytes below the last round go through
//     finish128.
//
// Written once, it is compiled into each width's function below under that
// width's target, always inlined: on its own it has no target at all. The
// registers pass through it wrapped in a struct, since a bare 256- or
// 512-bit vector passed to or returned from a call in a function without
// AVX changes how it is passed: clang refuses that (GCC warns, -Wpsabi)
// even where every call is inlined, as here.
template <class Ops, int Streams>
__attribute__((always_inline)) inline uint16_t walk(uint16_t crc, const unsigned char *data,
                                                    size_t n)
{
    using reg = typename Ops::reg;
    constexpr size_t width = Ops::bytes;
    constexpr size_t round = width * Streams;
    if (n < round)
        return short128(crc, data, n);
    const reg k = Ops::constants(fold_by<round * 8>);

    const unsigned char *block = data;
    size_t length = n < block_size ? n : block_size;
    const unsigned char *p = block + length - round;
    reg acc[Streams];
    for (int s = 0; s < Streams; s++)
        acc[s] = Ops::load(p + width * s);
    acc[Streams - 1] = Ops::add_crc(acc[Streams - 1], crc);
    for (;;) {
        const unsigned char *bottom = block + length % round;
        while (p != bottom) {
            p -= round;
            for (int s = 0; s < Streams; s++)
                acc[s] = Ops::fold(acc[s], k, Ops::load(p + width * s));
        }
        n -= length;
        if (n == 0)
            break;
        block += length;
        length = n < block_size ? n : block_size;
        p = block + length;
    }

    reg a = acc[0];
    for (int s = 1; s < Streams; s++)
        a = Ops::fold(acc[s], Ops::constants(fold_steps<width * 8, Streams>.entry[s]), a);
    return finish128(Ops::narrow(a), block, length % round);
}

// --- The forward walk ---------------------------------------------------------
//
// One whole block, from its first byte to its last, in rounds of STREAMS
// registers as above, each register folded over ROUND·8 bits and the next
// round added; the registers and their lanes folded together, the lowest
// address first in the message; the checksum taken in and the block's
// share looked up by bytes (block_end).
template <class Ops, int Streams>
__attribute__((always_inline)) inline uint16_t forward_block(uint16_t crc,
                                                             const unsigned char *block)
{
    using reg = typename Ops::reg;
    constexpr size_t width = Ops::bytes;
    constexpr size_t round = width * Streams;
    static_assert(block_size % round == 0, "a block is a whole number of rounds");
    const reg k = Ops::constants(forward_by<round * 8>);

    reg acc[Streams];
    for (int s = 0; s < Streams; s++)
        acc[s] = Ops::load(block + width * s);
    for (const unsigned char *p = block + round; p != block + block_size; p += round) {
        for (size_t line = 0; line < round; line += 64)
            __builtin_prefetch(p + PREFETCH_AHEAD + line);
        for (int s = 0; s < Streams; s++)
            acc[s] = Ops::fold(acc[s], k, Ops::load(p + width * s));
    }

    reg a = acc[Streams - 1];
    for (int s = 0; s < Streams - 1; s++)
        a = Ops::fold(acc[s],
                      Ops::constants(forward_steps<width * 8, Streams>.entry[Streams - 1 - s]), a);
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(last), Ops::narrow_forward(a));
    const auto &t = block_end.entry;
    uint16_t share = 0;
    for (int j = 0; j < 16; j++)
        share = static_cast<uint16_t>(share ^ t[j][last[j]]);
    // The checksum, in the two bytes the block ends with, through the same
    // tables.
    return static_cast<uint16_t>(share ^ t[0][crc & 0xFF] ^ t[1][crc >> 8]);
}

// Whole blocks walked forward, the file's last, short block (if any) from
// its end.
template <class Ops, int Streams>
__attribute__((always_inline)) inline uint16_t blocks(uint16_t crc, const unsigned char *data,
                                                      size_t n)
{
    for (; n >= block_size; n -= block_size, data += block_size)
        crc = forward_block<Ops, Streams>(crc, data);
    return walk<Ops, Streams>(crc, data, n);
}

TARGET_128 uint16_t clmul128(uint16_t crc, const unsigned char *data, size_t n)
{
    return blocks<ops128, 8>(crc, data, n);
}

TARGET_256 uint16_t clmul256(uint16_t crc, const unsigned char *data, size_t n)
{
    return blocks<ops256, 8>(crc, data, n);
}

TARGET_512 uint16_t clmul512(uint16_t crc, const unsigned char *data, size_t n)
{
    return blocks<ops512, 8>(crc, data, n);
}

}  // namespace

uint16_t crc_clmul128(uint16_t crc, const unsigned char *data, size_t n)
{
    return clmul128(crc, data, n);
}

uint16_t crc_clmul256(uint16_t crc, const unsigned char *data, size_t n)
{
    return clmul256(crc, data, n);
}

uint16_t crc_clmul512(uint16_t crc, const unsigned char *data, size_t n)
{
    return clmul512(crc, data, n);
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
