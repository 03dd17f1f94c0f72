// Deflate data is a series of blocks, each stored, or coded with the fixed
// Huffman codes of RFC 1951, or with codes described at the start of the
// block. Literal/length symbols 0-255 are bytes, 256 ends the block and
// 257-285 start a match: a length of 3-258 bytes followed by a distance of
// 1-32768 bytes back into the output. Codes are read from the least
// significant bit of each byte up, but each code's own bits come most
// significant first, so a code appears bit-reversed in the bit buffer.
//
// A code is canonical: its lengths alone define it, the codes of one length
// being consecutive numbers, shorter codes before longer ones. Decoding
// looks the next few bits up in a table, which settles every code of
// that length or shorter at once (the common ones); a longer code, or one
// that the input ends in, is walked one bit at a time through the counts of
// codes per length, as RFC 1951's own definition goes. An unused bit
// pattern of an incomplete code is found there, as soon as no longer code
// is left that it could begin.
//
// Which codes are accepted follows zlib, so that the tests can hold the
// two side by side: over-subscribed codes are refused, and so is an
// incomplete literal/length or distance code unless it is a single code of
// one bit; a distance code may be empty, as long as no match needs it.
#include "tools/letmeout/inflate.h"

namespace {

enum {
    MAX_BITS = 15,       // the longest code deflate allows
    MAX_LITERALS = 288,  // literal/length symbols, the fixed code's two unused ones included
    MAX_DISTANCES = 32,  // distance symbols, likewise
    MAX_LENGTH_CODES = 19,
    LITERAL_FAST_BITS = 9,
    DISTANCE_FAST_BITS = 8,
    WINDOW_MASK = INFLATE_WINDOW_SIZE - 1,
};

// Why decoding stopped, as negative values beside the symbols and bits
// that the decoding functions otherwise return.
enum { SHORT = -1, INVALID = -2, STOPPED = -3 };

struct huffman {
    uint16_t count[MAX_BITS + 1];  // codes of each length
    uint16_t codes;                // codes of all lengths
    uint16_t *symbol;              // the symbols in code order
    // Indexed by the next fast_bits bits: symbol << 4 | code length, or 0
    // when the code there is longer (or missing).
    uint16_t *fast;
    unsigned fast_bits;
};

struct decoder {
    const inflate_io *io;
    const unsigned char *next;  // input not yet in the bit buffer
    size_t left;
    bool ended;     // the read function has no more
    uint32_t bits;  // the bit buffer: bits above COUNT are zero
    unsigned count;
    unsigned char *window;
    unsigned position;  // where the next output byte goes in the window
    bool wrapped;       // the window has been written out whole at least once

    huffman literals;
    // The distance code; while a block's code lengths are read, the code
    // that codes them.
    huffman distances;
    uint16_t literal_symbols[MAX_LITERALS];
    uint16_t distance_symbols[MAX_DISTANCES];
    // Distance codes are fewer and shorter, and DOS memory is short.
    uint16_t literal_fast[1 << LITERAL_FAST_BITS];
    uint16_t distance_fast[1 << DISTANCE_FAST_BITS];
    unsigned char lengths[MAX_LITERALS + MAX_DISTANCES];
};

// The whole state of one inflate_data call, a static instance so that it
// costs no stack.
decoder d;

const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool more_input()
{
    if (d.ended)
        return false;
    d.left = d.io->read(d.io->context, &d.next);
    d.ended = d.left == 0;
    return !d.ended;
}

// Fills the bit buffer to more than 24 bits, or as far as the input goes.
void refill()
{
    while (d.count <= 24) {
        if (d.left == 0 && !more_input())
            return;
        d.bits |= static_cast<uint32_t>(*d.next++) << d.count;
        d.left--;
        d.count += 8;
    }
}

void drop(unsigned n)
{
    d.bits >>= n;
    d.count -= n;
}

// The next N bits (at most 16) as a number, or SHORT.
int take(unsigned n)
{
    if (d.count < n) {
        refill();
        if (d.count < n)
            return SHORT;
    }
    int value = static_cast<int>(d.bits & ((uint32_t{1} << n) - 1));
    drop(n);
    return value;
}

// The next symbol of code H when it is not in the table, or SHORT or
// INVALID.
int decode_long(const huffman &h)
{
    int code = 0;   // the bits so far, as a number
    int first = 0;  // the first code of the current length
    int index = 0;  // the first code's place in h.symbol
    for (unsigned length = 1; length <= MAX_BITS; length++) {
        if (length > d.count)
            return SHORT;
        code |= static_cast<int>((d.bits >> (length - 1)) & 1);
        int n = h.count[length];
        if (code - first < n) {
            drop(length);
            return h.symbol[index + code - first];
        }
        index += n;
        if (index == h.codes)
            return INVALID;  // no longer codes: an unused bit pattern
        first = (first + n) << 1;
        code <<= 1;
    }
    return INVALID;
}

// The next symbol of code H, or SHORT or INVALID.
int decode(const huffman &h)
{
    if (d.count < MAX_BITS)
        refill();
    // Bits missing at the end of the input are zero in the index, and every
    // entry of a code covers all values of the bits after it.
    unsigned entry = h.fast[d.bits & ((1u << h.fast_bits) - 1)];
    if (entry != 0 && (entry & 15) <= d.count) {
        drop(entry & 15);
        return static_cast<int>(entry >> 4);
    }
    return decode_long(h);
}

// Builds H from the code lengths of N symbols (0 for an unused symbol).
// Returns 0 for a complete code (or one with no codes at all), the number of
// unused codes at the longest length for an incomplete one, and a negative
// number for an over-subscribed one, which is not a prefix code: H is then
// only half built.
int build(huffman &h, const unsigned char *length, unsigned n)
{
    for (unsigned bits = 0; bits <= MAX_BITS; bits++)
        h.count[bits] = 0;
    for (unsigned symbol = 0; symbol < n; symbol++)
        h.count[length[symbol]]++;
    h.codes = static_cast<uint16_t>(n - h.count[0]);
    unsigned fast_size = 1u << h.fast_bits;
    for (unsigned i = 0; i < fast_size; i++)
        h.fast[i] = 0;
    if (h.count[0] == n)
        return 0;
    int left = 1;  // codes still free at the current length
    for (unsigned bits = 1; bits <= MAX_BITS; bits++) {
        left = (left << 1) - h.count[bits];
        if (left < 0)
            return left;
    }

    uint16_t offset[MAX_BITS + 1];
    offset[1] = 0;
    for (unsigned bits = 1; bits < MAX_BITS; bits++)
        offset[bits + 1] = static_cast<uint16_t>(offset[bits] + h.count[bits]);
    for (unsigned symbol = 0; symbol < n; symbol++)
        if (length[symbol] != 0)
            h.symbol[offset[length[symbol]]++] = static_cast<uint16_t>(symbol);

    unsigned code = 0;
    unsigned index = 0;
    for (unsigned bits = 1; bits <= h.fast_bits; bits++) {
        for (unsigned k = 0; k < h.count[bits]; k++, code++) {
            unsigned reversed = 0;
            for (unsigned b = 0; b < bits; b++)
                reversed |= ((code >> b) & 1) << (bits - 1 - b);
            uint16_t entry = static_cast<uint16_t>(h.symbol[index++] << 4 | bits);
            for (unsigned i = reversed; i < fast_size; i += 1u << bits)
                h.fast[i] = entry;
        }
        code <<= 1;
    }
    return left;
}

// An incomplete code is accepted when it is a single one-bit code, as
// zlib does: deflate writes that for a block with one distance, or with
// nothing but the end of the block.
bool acceptable(const huffman &h, int left)
{
    if (left == 0)
        return true;
    if (left < 0 || h.count[1] != 1)
        return false;
    for (unsigned bits = 2; bits <= MAX_BITS; bits++)
        if (h.count[bits] != 0)
            return false;
    return true;
}

bool write_window()
{
    d.position = 0;
    d.wrapped = true;
    return d.io->write(d.io->context, d.window, INFLATE_WINDOW_SIZE);
}

// The symbols of one block up to its end.
int codes()
{
    unsigned char *window = d.window;
    for (;;) {
        // decode(literals) written out, since it runs for every literal
        // and match.
        if (d.count < MAX_BITS)
            refill();
        unsigned entry = d.literal_fast[d.bits & ((1u << LITERAL_FAST_BITS) - 1)];
        int symbol;
        if (entry != 0 && (entry & 15) <= d.count) {
            drop(entry & 15);
            symbol = static_cast<int>(entry >> 4);
        } else {
            symbol = decode_long(d.literals);
            if (symbol < 0)
                return symbol;
        }
        if (symbol < 256) {
            window[d.position++] = static_cast<unsigned char>(symbol);
            if (d.position == INFLATE_WINDOW_SIZE && !write_window())
                return STOPPED;
            continue;
        }
        if (symbol == 256)
            return 0;
        symbol -= 257;
        if (symbol >= 29)  // 286 and 287 are in the fixed code, but mean nothing
            return INVALID;
        int extra = take(length_extra[symbol]);
        if (extra < 0)
            return extra;
        unsigned length = length_base[symbol] + static_cast<unsigned>(extra);

        symbol = decode(d.distances);
        if (symbol < 0)
            return symbol;
        if (symbol >= 30)  // likewise 30 and 31
            return INVALID;
        extra = take(distance_extra[symbol]);
        if (extra < 0)
            return extra;
        unsigned distance = distance_base[symbol] + static_cast<unsigned>(extra);
        if (!d.wrapped && distance > d.position)
            return INVALID;  // back before the start of the output

        // The window is a ring, and the match may overlap its own output:
        // a distance of 1 repeats one byte LENGTH times.
        unsigned from = (d.position - distance) & WINDOW_MASK;
        if (from + length <= INFLATE_WINDOW_SIZE && d.position + length < INFLATE_WINDOW_SIZE) {
            // Neither end wraps: the common case, without the checks.
            unsigned char *out = window + d.position;
            const unsigned char *in = window + from;
            d.position += length;
            while (length-- > 0)
                *out++ = *in++;
            continue;
        }
        while (length-- > 0) {
            window[d.position++] = window[from];
            from = (from + 1) & WINDOW_MASK;
            if (d.position == INFLATE_WINDOW_SIZE && !write_window())
                return STOPPED;
        }
    }
}

int stored_block()
{
    drop(d.count & 7);  // the data starts at the next byte
    int length = take(16);
    if (length < 0)
        return length;
    int complement = take(16);
    if (complement < 0)
        return complement;
    if (length != (~complement & 0xFFFF))
        return INVALID;
    // The bit buffer may hold the first bytes already.
    while (length > 0 && d.count >= 8) {
        d.window[d.position++] = static_cast<unsigned char>(d.bits);
        drop(8);
        length--;
        if (d.position == INFLATE_WINDOW_SIZE && !write_window())
            return STOPPED;
    }
    while (length > 0) {
        if (d.left == 0 && !more_input())
            return SHORT;
        size_t n = static_cast<size_t>(length);
        if (n > d.left)
            n = d.left;
        if (n > INFLATE_WINDOW_SIZE - d.position)
            n = INFLATE_WINDOW_SIZE - d.position;
        for (size_t i = 0; i < n; i++)
            d.window[d.position + i] = d.next[i];
        d.position += static_cast<unsigned>(n);
        d.next += n;
        d.left -= n;
        length -= static_cast<int>(n);
        if (d.position == INFLATE_WINDOW_SIZE && !write_window())
            return STOPPED;
    }
    return 0;
}

int fixed_block()
{
    unsigned symbol = 0;
    for (; symbol < 144; symbol++)
        d.lengths[symbol] = 8;
    for (; symbol < 256; symbol++)
        d.lengths[symbol] = 9;
    for (; symbol < 280; symbol++)
        d.lengths[symbol] = 7;
    for (; symbol < MAX_LITERALS; symbol++)
        d.lengths[symbol] = 8;
    build(d.literals, d.lengths, MAX_LITERALS);
    for (symbol = 0; symbol < MAX_DISTANCES; symbol++)
        d.lengths[symbol] = 5;
    build(d.distances, d.lengths, MAX_DISTANCES);
    return codes();
}

int dynamic_block()
{
    int literal_count = take(5);
    if (literal_count < 0)
        return literal_count;
    int distance_count = take(5);
    if (distance_count < 0)
        return distance_count;
    int length_code_count = take(4);
    if (length_code_count < 0)
        return length_code_count;
    unsigned nlen = 257 + static_cast<unsigned>(literal_count);
    unsigned ndist = 1 + static_cast<unsigned>(distance_count);
    unsigned ncode = 4 + static_cast<unsigned>(length_code_count);
    if (nlen > 286 || ndist > 30)
        return INVALID;

    // The lengths of the code that codes the code lengths come in this
    // order, so that the ones often unused can be left off the end.
    static const unsigned char order[MAX_LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (unsigned i = 0; i < MAX_LENGTH_CODES; i++) {
        int bits = i < ncode ? take(3) : 0;
        if (bits < 0)
            return bits;
        d.lengths[order[i]] = static_cast<unsigned char>(bits);
    }
    if (build(d.distances, d.lengths, MAX_LENGTH_CODES) != 0)
        return INVALID;  // this one must be complete

    unsigned i = 0;
    while (i < nlen + ndist) {
        int symbol = decode(d.distances);
        if (symbol < 0)
            return symbol;
        if (symbol < 16) {
            d.lengths[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        // 16 repeats the previous length 3-6 times, 17 and 18 give 3-10
        // and 11-138 zeros; a run may cross from the literal/length code
        // into the distance code.
        unsigned char length = 0;
        int repeat;
        if (symbol == 16) {
            if (i == 0)
                return INVALID;
            length = d.lengths[i - 1];
            repeat = take(2);
            repeat = repeat < 0 ? repeat : 3 + repeat;
        } else if (symbol == 17) {
            repeat = take(3);
            repeat = repeat < 0 ? repeat : 3 + repeat;
        } else {
            repeat = take(7);
            repeat = repeat < 0 ? repeat : 11 + repeat;
        }
        if (repeat < 0)
            return repeat;
        if (i + static_cast<unsigned>(repeat) > nlen + ndist)
            return INVALID;
        while (repeat-- > 0)
            d.lengths[i++] = length;
    }
    if (d.lengths[256] == 0)
        return INVALID;  // a block without an end
    if (!acceptable(d.literals, build(d.literals, d.lengths, nlen)) ||
        !acceptable(d.distances, build(d.distances, d.lengths + nlen, ndist)))
        return INVALID;
    return codes();
}

}  // namespace

inflate_result inflate_data(const inflate_io &io, unsigned char *window)
{
    d.io = &io;
    d.next = nullptr;
    d.left = 0;
    d.ended = false;
    d.bits = 0;
    d.count = 0;
    d.window = window;
    d.position = 0;
    d.wrapped = false;
    d.literals.symbol = d.literal_symbols;
    d.literals.fast = d.literal_fast;
    d.literals.fast_bits = LITERAL_FAST_BITS;
    d.distances.symbol = d.distance_symbols;
    d.distances.fast = d.distance_fast;
    d.distances.fast_bits = DISTANCE_FAST_BITS;

    int status = 0;
    int last = 0;
    while (status == 0 && last == 0) {
        last = take(1);
        int type = last < 0 ? last : take(2);
        if (type < 0)
            status = type;
        else if (type == 0)
            status = stored_block();
        else if (type == 1)
            status = fixed_block();
        else if (type == 2)
            status = dynamic_block();
        else
            status = INVALID;
    }
    if (status == 0 && d.position > 0 && !io.write(io.context, window, d.position))
        status = STOPPED;
    switch (status) {
    case 0:
        return INFLATE_OK;
    case SHORT:
        return INFLATE_SHORT;
    case STOPPED:
        return INFLATE_STOPPED;
    }
    return INFLATE_INVALID;
}
