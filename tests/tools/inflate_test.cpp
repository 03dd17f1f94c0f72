// The stub's inflater against zlib: zlib's output of every kind inflates to
// the original, hand-made streams reach the corners zlib's deflate never
// writes (a match 32768 back, every invalid code), and damaged streams are
// refused where zlib refuses them.
#include "tools/letmeout/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "deflate_reference.h"

namespace tools_test {
namespace {

// What one run of inflate_data came to: its verdict, the bytes the writer accepted, how often the
// writer was called and how far the input was handed out. The last two let a test prove that the
// inflater stopped early, which the verdict alone can't show.
struct Inflated {
    inflate_result result = INFLATE_OK;
    std::string out;
    size_t writes = 0;
    size_t consumed = 0;  // bytes of the stream handed out
};

// Inflates PACKED handed out CHUNK bytes at a time, stopping (as the stub
// does) once the output would pass LIMIT.
Inflated inflate_string(const std::string &packed, size_t chunk = 1024, size_t limit = 1 << 24)
{
    // The callbacks below capture nothing, so whatever they need reaches them through this struct,
    // by way of io.context. It holds pointers to the caller's string and to the local result, and
    // is good for this one call only.
    struct Context {
        const std::string *packed;
        size_t at;
        size_t chunk;
        size_t limit;
        Inflated *result;
    };
    // One window serves every call and is not cleared in between, so a run starts with the bytes
    // of the run before it. It also means that two calls must not overlap.
    static unsigned char window[INFLATE_WINDOW_SIZE];
    Inflated r;
    Context c{&packed, 0, chunk, limit, &r};
    inflate_io io;
    io.context = &c;
    io.read = [](void *context, const unsigned char **data) -> size_t {
        Context &c = *static_cast<Context *>(context);
        // The last piece is shorter than a chunk, and once all is handed out N is 0, which is how
        // the inflater learns that the input has ended. CHUNK must therefore be at least 1.
        size_t n = std::min(c.chunk, c.packed->size() - c.at);
        *data = reinterpret_cast<const unsigned char *>(c.packed->data()) + c.at;
        c.at += n;
        return n;
    };
    io.write = [](void *context, const unsigned char *data, size_t size) {
        Context &c = *static_cast<Context *>(context);
        // Counted before the checks, so a refused call counts too: with LIMIT 0 a single refused
        // write leaves writes at 1 and out empty.
        c.result->writes++;
        // A piece is taken whole or not at all. With LIMIT 1024 a first piece of 32768 bytes is
        // refused outright, and none of it reaches out. A piece larger than the window is refused
        // as well, so it shows up as a failed run.
        if (size > INFLATE_WINDOW_SIZE || c.result->out.size() + size > c.limit)
            return false;
        c.result->out.append(reinterpret_cast<const char *>(data), size);
        return true;
    };
    r.result = inflate_data(io, window);
    // Counts bytes handed out, not bytes decoded: it can run ahead of the decoder by the unused
    // rest of the last chunk.
    r.consumed = c.at;
    return r;
}

// --- zlib's streams --------------------------------------------------------

struct Sample {
    const char *what;
    std::string data;
};

// The sizes around 32768 and 65537 put the end of the output just before, on and just after a full
// window, where a flush that is skipped or done twice would show. The three made from seed 5 are
// the same text cut at different lengths, so only the length differs.
std::vector<Sample> samples()
{
    // 250000 bytes in all, whose character changes from text to noise to zeros and back to text,
    // so that one stream has to cope with very different data.
    std::string mixed = sample_text(100000, 1) + pseudo_random(50000, 2) +
                        std::string(70000, '\0') + sample_text(30000, 3);
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"incompressible", pseudo_random(100000, 7)},
        {"one byte repeated", std::string(300000, 'a')},
        {"text", sample_text(200000, 4)},
        {"text, one short of the window", sample_text(32767, 5)},
        {"text, the window", sample_text(32768, 5)},
        {"text, one past the window", sample_text(32769, 5)},
        {"text, two windows and one", sample_text(65537, 6)},
        {"mixed", mixed},
    };
}

struct Setting {
    const char *what;
    int level;
    int strategy;
};

// Level 0 makes zlib store the data, Z_FIXED keeps it from writing dynamic codes, Z_HUFFMAN_ONLY
// from writing matches, and Z_RLE limits matches to distance 1. Together they drive each block
// type and the decoder's paths with and without matches.
const Setting settings[] = {
    {"stored blocks", 0, Z_DEFAULT_STRATEGY},
    {"fastest", 1, Z_DEFAULT_STRATEGY},
    {"best", 9, Z_DEFAULT_STRATEGY},
    {"filtered", 9, Z_FILTERED},
    {"Huffman only", 9, Z_HUFFMAN_ONLY},
    {"run lengths", 9, Z_RLE},
    {"fixed codes", 9, Z_FIXED},
};

TEST(Inflate, ZlibStreamsInflateToTheOriginal)
{
    // Ten samples, seven settings and two chunk sizes make 140 runs.
    for (const Sample &sample : samples()) {
        for (const Setting &setting : settings) {
            std::string packed = zlib_deflate(sample.data, setting.level, setting.strategy);
            // Input handed out a byte at a time crosses every boundary.
            for (size_t chunk : {size_t{1}, size_t{4096}}) {
                SCOPED_TRACE(std::string(sample.what) + ", " + setting.what + ", chunk " +
                             std::to_string(chunk));
                Inflated r = inflate_string(packed, chunk);
                ASSERT_EQ(r.result, INFLATE_OK);
                // Compared inside ASSERT_TRUE, because ASSERT_EQ would print both strings on
                // failure, up to 300000 bytes each.
                ASSERT_TRUE(r.out == sample.data) << "output differs, size " << r.out.size();
            }
        }
    }
}

TEST(Inflate, EveryCutIsShortAndWritesOnlyTheTruth)
{
    // The 43500 bytes are more than one window, so later cuts come after a window has been written
    // and the comparison below has output to look at.
    std::string data = sample_text(3000, 8) + pseudo_random(500, 9) + sample_text(40000, 10);
    std::string packed = zlib_deflate(data);
    // The full length is left out: every proper prefix lacks at least the last bits of the
    // end-of-block code, so INFLATE_SHORT is the one right answer, for the empty prefix too.
    for (size_t cut = 0; cut < packed.size(); cut++) {
        Inflated r = inflate_string(packed.substr(0, cut), 7);
        ASSERT_EQ(r.result, INFLATE_SHORT) << "cut at " << cut;
        // Only what was written is compared, as a prefix of the data. How much the inflater hands
        // over before it finds the input short is left open.
        ASSERT_EQ(r.out, data.substr(0, r.out.size())) << "cut at " << cut;
    }
}

TEST(Inflate, ARefusingWriterStopsIt)
{
    Inflated r = inflate_string(zlib_deflate(sample_text(100000, 11)), 1024, 0);
    EXPECT_EQ(r.result, INFLATE_STOPPED);
    EXPECT_EQ(r.writes, 1u);
}

// A stream far longer than the writer takes (a package entry that declares
// a kilobyte and inflates to 64 MB) ends at the first window the writer
// refuses: nothing more of it is read or inflated.
TEST(Inflate, ARefusingWriterStopsItAtOnceHoweverLongTheStream)
{
    std::string packed = zlib_deflate(std::string(size_t{64} << 20, '\0'));
    // Deflate shrinks data by at most about 1032 to 1, so 64 MB of zeros still take some 65000
    // bytes. Without a stream this long, the bound on consumed below would prove little.
    ASSERT_GT(packed.size(), 60000u);
    Inflated r = inflate_string(packed, 1024, 1024);
    EXPECT_EQ(r.result, INFLATE_STOPPED);
    EXPECT_EQ(r.writes, 1u);
    EXPECT_EQ(r.out, "");
    // One window of zeros is about 127 matches of 258 bytes, a few dozen bytes of input after the
    // header, so two chunks of 1024 are ample. An inflater that read on after the refusal would
    // pass this bound.
    EXPECT_LE(r.consumed, 2048u) << "of " << packed.size();
}

// Damage of every kind, compared with zlib: the inflater finishes a stream
// exactly when zlib does, with the same output, and otherwise refuses it
// without ever being driven out of bounds (the sanitizer builds show that).
TEST(Inflate, DamagedStreamsAreJudgedAsZlibJudgesThem)
{
    std::vector<std::string> originals = {
        zlib_deflate(sample_text(20000, 12)),
        zlib_deflate(sample_text(5000, 13), 9, Z_FIXED),
        zlib_deflate(sample_text(3000, 14) + pseudo_random(3000, 15), 1),
    };
    // A fixed seed makes each trial repeatable: a trial number in a failure message names the same
    // damage on the next run.
    uint32_t seed = 16;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Counts the streams that still end, so that the test can insist that outputs were compared at
    // least once, and not only refusals.
    size_t ended = 0;
    for (int trial = 0; trial < 3000; trial++) {
        std::string packed = originals[trial % originals.size()];
        // Mostly near the start, where the code descriptions are.
        for (unsigned k = 0, n = 1 + next() % 3; k < n; k++) {
            // Odd trials damage any byte, even ones the first 64. As the originals go round in
            // threes, each of them gets both kinds, 500 trials apiece.
            size_t at = next() % (trial % 2 ? packed.size() : std::min<size_t>(packed.size(), 64));
            packed[at] = static_cast<char>(packed[at] ^ (1u << (next() % 8)));
        }
        const size_t limit = 200000;
        // Both sides get the same limit. Damage can turn a short stream into a very long one; then
        // zlib runs out of room and the writer refuses, and both count as not ended.
        ZlibResult z = zlib_inflate(packed, limit);
        Inflated r = inflate_string(packed, 1 + next() % 100, limit);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", zlib status " +
                     std::to_string(z.status));
        // Only finished or not is compared. Which refusal it is, INFLATE_SHORT, INFLATE_INVALID or
        // INFLATE_STOPPED, is not held against zlib's status.
        ASSERT_EQ(r.result == INFLATE_OK, z.ended);
        if (z.ended) {
            ended++;
            ASSERT_TRUE(r.out == z.out);
        }
    }
    // Flipped bits in the data often leave a valid stream with other
    // content; the ZIP entry's CRC is what catches those.
    EXPECT_GT(ended, 0u);
}

// --- Hand-made streams -----------------------------------------------------

// Writes deflate's bit stream: numbers least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
  public:
    // The two orders differ for the same number: bits(6, 3) writes 0, 1, 1 while code(6, 3) writes
    // 1, 1, 0. Extra bits and header fields go through here, Huffman codes through code().
    void bits(uint32_t value, unsigned n)
    {
        for (unsigned i = 0; i < n; i++)
            bit((value >> i) & 1);
    }
    void code(uint32_t code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            bit((code >> i) & 1);
    }
    void header(bool last, unsigned type)
    {
        bits(last, 1);
        bits(type, 2);
    }
    // The fixed codes of RFC 1951, section 3.2.6.
    void fixed_symbol(unsigned s)
    {
        // Codes run on within each range: 'a' is 97, so it gets 0x30 + 97 = 0x91 in eight bits.
        // Symbols 286 and 287 get codes as well, though they stand for no length, and a test below
        // relies on that.
        if (s < 144)
            code(0x30 + s, 8);
        else if (s < 256)
            code(0x190 + s - 144, 9);
        else if (s < 280)
            code(s - 256, 7);
        else
            code(0xC0 + s - 280, 8);
    }
    void fixed_literal(unsigned char c)
    {
        fixed_symbol(c);
    }
    void fixed_end()
    {
        fixed_symbol(256);
    }
    // Writes the length symbol, its extra bits, the distance code and its extra bits, in that
    // order. LENGTH must be 3 to 258 and DISTANCE 1 to 32768, or the searches run off the tables.
    void fixed_match(unsigned length, unsigned distance)
    {
        static const unsigned length_base[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const unsigned distance_base[] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        // Searching from the top finds the largest base that is not above the length, and gives
        // 258 its own symbol 285 instead of 284 with extra bits. Length 200 stops at base 195,
        // index 26: symbol 283 and the value 5 in five extra bits.
        unsigned ls = 28;
        while (length_base[ls] > length)
            ls--;
        fixed_symbol(257 + ls);
        bits(length - length_base[ls], extra_length_bits(ls));
        unsigned ds = 29;
        while (distance_base[ds] > distance)
            ds--;
        code(ds, 5);
        // Distance 150 stops at base 129, index 14, and leaves 21 for 14 / 2 - 1 = 6 extra bits.
        // Distance 32768 is base 24577 plus 8191, all thirteen extra bits set.
        bits(distance - distance_base[ds], ds < 4 ? 0 : ds / 2 - 1);
    }
    // DATA can be at most 65535 bytes, since the length field has sixteen bits. The block's header
    // may start in mid-byte, but the length must start on a byte, hence align() between them.
    void stored(bool last, const std::string &data, bool wrong_complement = false)
    {
        header(last, 0);
        align();
        bits(static_cast<uint32_t>(data.size()), 16);
        // Only the low sixteen bits are written: for "abc" the length is 3 and its complement
        // 0xFFFC. A wrong complement differs in the lowest bit alone, 0xFFFD, so the inflater has
        // to compare the whole field.
        bits(~static_cast<uint32_t>(data.size()) ^ (wrong_complement ? 1 : 0), 16);
        for (unsigned char c : data)
            bits(c, 8);
    }
    std::string finish()
    {
        align();
        return out_;
    }

  private:
    static unsigned extra_length_bits(unsigned ls)
    {
        // From index 8 on, each group of four symbols has one extra bit more than the group
        // before: 8 to 11 have one, 24 to 27 have five.
        return ls < 8 || ls == 28 ? 0 : ls / 4 - 1;
    }
    void bit(unsigned b)
    {
        // A byte is appended as zero and its bits are filled in from the lowest up, so a byte that
        // is only partly filled is already padded with zeros. align() then merely moves the count
        // on.
        if (count_ == 0)
            out_ += '\0';
        out_.back() = static_cast<char>(out_.back() | b << count_);
        count_ = (count_ + 1) % 8;
    }
    void align()
    {
        while (count_ != 0)
            bit(0);
    }
    std::string out_;
    unsigned count_ = 0;
};

// A dynamic block's header. The code-length code gives symbols 0-12, 16,
// 17 and 18 four bits each (complete); LENGTHS are written as they are,
// runs of zeros as 17 and 18. REPEATS, when given, replaces that with raw
// code-length symbols (symbol, extra bits).
struct Dynamic {
    // Counts from 258 up leave room for symbol 257, the match of length 3 that small_block()
    // writes.
    unsigned nlen = 258;
    unsigned ndist = 1;
    std::vector<unsigned char> lengths;  // nlen + ndist of them
    // Replaces LENGTHS in the header only; small_block() still takes the codes for the block's
    // data from lengths.
    std::vector<std::pair<unsigned, unsigned>> raw;
    bool incomplete_length_code = false;
};

// All of these have four-bit codes, and canonical codes of one length go up with the symbol, so a
// symbol's position in this list is its code. Lengths 13 to 15 are missing, so a Dynamic must not
// use them.
const unsigned length_code_symbols[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18};

void dynamic_header(BitWriter &w, bool last, const Dynamic &d)
{
    w.header(last, 2);
    w.bits(d.nlen - 257, 5);
    w.bits(d.ndist - 1, 5);
    static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    // Sends 18 of the 19 lengths. The one left out is the last in the order, symbol 15, which then
    // counts as unused.
    w.bits(18 - 4, 4);
    for (unsigned i = 0; i < 18; i++) {
        unsigned s = order[i];
        bool used = s <= 12 || s >= 16;
        // Sixteen codes of four bits fill the code exactly. Giving symbol 12 five bits leaves
        // 15/16 + 1/32 = 31/32, just short of complete.
        w.bits(used ? (d.incomplete_length_code && s == 12 ? 5 : 4) : 0, 3);
    }
    auto put = [&w](unsigned symbol, unsigned extra) {
        unsigned index = 0;
        while (length_code_symbols[index] != symbol)
            index++;
        w.code(index, 4);
        if (symbol == 16)
            w.bits(extra, 2);
        else if (symbol == 17)
            w.bits(extra, 3);
        else if (symbol == 18)
            w.bits(extra, 7);
    };
    if (!d.raw.empty()) {
        for (auto [symbol, extra] : d.raw)
            put(symbol, extra);
        return;
    }
    for (size_t i = 0; i < d.lengths.size();) {
        size_t run = 0;
        // Runs stop at 138, the most that symbol 18 can express. They may go on from the literal
        // lengths into the distance lengths, as the format treats both as one sequence.
        while (i + run < d.lengths.size() && d.lengths[i + run] == 0 && run < 138)
            run++;
        if (run >= 11) {
            put(18, static_cast<unsigned>(run - 11));
        } else if (run >= 3) {
            put(17, static_cast<unsigned>(run - 3));
        } else {
            // Reached for a length that is not zero, and for one or two zeros, which are too few
            // for a run symbol. Run is set to 1 so that exactly the length just written is passed.
            put(d.lengths[i], 0);
            run = 1;
        }
        i += run;
    }
}

// The canonical code of each symbol, from the lengths alone.
std::vector<uint32_t> canonical_codes(const std::vector<unsigned char> &lengths)
{
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= 15; bits++) {
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] == bits)
                codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// The literal/length code {'a', 'b', end, length 3} of two bits each and
// the one-bit distance code {1}, with changes; NLEN and NDIST give the
// numbers of lengths.
Dynamic small_code(const std::function<void(std::vector<unsigned char> &)> &change = nullptr,
                   unsigned nlen = 258, unsigned ndist = 1)
{
    Dynamic d;
    d.nlen = nlen;
    d.ndist = ndist;
    d.lengths.assign(d.nlen + d.ndist, 0);
    d.lengths['a'] = d.lengths['b'] = d.lengths[256] = d.lengths[257] = 2;
    // The distance lengths follow the NLEN literal lengths directly, so the first of them is at
    // index NLEN. It is index 258, as several rows below use it, only when NLEN has its default.
    d.lengths[nlen] = 1;
    // Runs last, so that it can alter any of the lengths set above. Changing a length also changes
    // the codes small_block() derives from it.
    if (change)
        change(d.lengths);
    return d;
}

// "ab", then three bytes from 1 back: "abbbb".
std::string small_block(const Dynamic &d, bool match = true)
{
    BitWriter w;
    dynamic_header(w, true, d);
    // The distance lengths are cut off because they form a code of their own; left in, they would
    // disturb the literal codes.
    std::vector<unsigned char> literal(d.lengths.begin(), d.lengths.begin() + d.nlen);
    std::vector<uint32_t> codes = canonical_codes(literal);
    w.code(codes['a'], literal['a']);
    w.code(codes['b'], literal['b']);
    if (match) {
        w.code(codes[257], literal[257]);
        // The single distance symbol, 0, has the code 0 and no extra bits, and neither has length
        // symbol 257, so the match is complete here.
        w.code(0, 1);  // distance 1
    }
    w.code(codes[256], literal[256]);
    return w.finish();
}

struct Handmade {
    const char *what;
    std::string stream;
    inflate_result result;
    std::string out;  // for INFLATE_OK
};

std::vector<Handmade> handmade()
{
    std::vector<Handmade> rows;
    const std::string window = pseudo_random(INFLATE_WINDOW_SIZE, 20);
    {
        BitWriter w;
        w.stored(false, window);
        w.header(true, 1);
        // With 32768 bytes written, this distance reaches the very first one. In a circular window
        // of that size it is the slot about to be overwritten, so each byte must be read before it
        // is written. The two matches copy the first 258 + 3 = 261 bytes.
        w.fixed_match(258, 32768);
        w.fixed_match(3, 32768);
        w.fixed_end();
        rows.push_back({"a match the whole window back", w.finish(), INFLATE_OK,
                        window + window.substr(0, 261)});
    }
    {
        // The output wraps around the window in the middle of a match that
        // overlaps itself.
        std::string start = pseudo_random(INFLATE_WINDOW_SIZE - 100, 21);
        BitWriter w;
        w.stored(false, start);
        w.header(true, 1);
        w.fixed_literal('q');
        // Starts after 32668 + 1 bytes and so crosses the window's end after 99 of its 258 bytes,
        // while each byte copied is the one just written.
        w.fixed_match(258, 1);
        w.fixed_match(200, 150);
        w.fixed_end();
        std::string out = start + std::string(259, 'q');
        // Copied byte by byte, because the distance of 150 is less than the length of 200: the
        // last 50 bytes come from what this loop has itself added.
        for (int i = 0; i < 200; i++)
            out += out[out.size() - 150];
        rows.push_back({"a match across the window's wrap", w.finish(), INFLATE_OK, out});
    }
    {
        BitWriter w;
        w.stored(false, std::string(65535, 's'));
        w.stored(false, "");
        w.header(false, 1);
        w.fixed_end();
        w.stored(true, "!");
        rows.push_back({"the longest stored block, an empty one, an empty fixed one", w.finish(),
                        INFLATE_OK, std::string(65535, 's') + "!"});
    }
    rows.push_back({"a dynamic block with a one-bit distance code", small_block(small_code()),
                    INFLATE_OK, "abbbb"});
    {
        // A distance code with no symbols is allowed as long as the block has no match. The same
        // header therefore makes one valid row and one invalid one.
        Dynamic d = small_code([](std::vector<unsigned char> &l) { l[258] = 0; });
        rows.push_back({"no distance code, no match", small_block(d, false), INFLATE_OK, "ab"});
        rows.push_back({"no distance code, but a match", small_block(d), INFLATE_INVALID, ""});
    }

    auto fixed = [](const std::function<void(BitWriter &)> &body) {
        BitWriter w;
        w.header(true, 1);
        body(w);
        return w.finish();
    };
    rows.push_back({"a match before the start", fixed([](BitWriter &w) {
                        for (char c : std::string("0123456789"))
                            w.fixed_literal(static_cast<unsigned char>(c));
                        // Ten bytes have been written, so a distance of 11 reaches one byte before
                        // the start. That slot exists in the window, so only a check against the
                        // amount written can refuse it.
                        w.fixed_match(3, 11);
                        w.fixed_end();
                    }),
                    INFLATE_INVALID, ""});
    rows.push_back({"length symbol 286", fixed([](BitWriter &w) {
                        w.fixed_literal('x');
                        w.fixed_symbol(286);
                    }),
                    INFLATE_INVALID, ""});
    rows.push_back({"distance symbol 30", fixed([](BitWriter &w) {
                        w.fixed_literal('x');
                        w.fixed_symbol(257);
                        // Five bits can say 0 to 31, but only 0 to 29 stand for distances.
                        w.code(30, 5);
                    }),
                    INFLATE_INVALID, ""});
    {
        BitWriter w;
        w.header(true, 3);
        rows.push_back({"block type 3", w.finish(), INFLATE_INVALID, ""});
    }
    {
        BitWriter w;
        w.stored(true, "abc", true);
        rows.push_back({"a stored length without its complement", w.finish(), INFLATE_INVALID, ""});
    }
    {
        BitWriter w;
        w.stored(false, "abc");
        // The block itself is whole, and the input ends where the next header should be: that is
        // short, not invalid.
        rows.push_back({"no last block", w.finish(), INFLATE_SHORT, ""});
    }
    rows.push_back(
        {"286 literal/length codes", small_block(small_code(nullptr, 286)), INFLATE_OK, "abbbb"});
    // The header field has room for this count, and the lengths sent form the same code as in the
    // row above. The count alone is what makes it invalid.
    rows.push_back(
        {"287 literal/length codes", small_block(small_code(nullptr, 287)), INFLATE_INVALID, ""});
    rows.push_back(
        {"30 distance codes", small_block(small_code(nullptr, 258, 30)), INFLATE_OK, "abbbb"});
    rows.push_back(
        {"31 distance codes", small_block(small_code(nullptr, 258, 31)), INFLATE_INVALID, ""});
    {
        Dynamic d = small_code();
        d.incomplete_length_code = true;
        rows.push_back({"an incomplete code-length code", small_block(d), INFLATE_INVALID, ""});
    }
    {
        Dynamic d = small_code();
        d.raw = {{16, 0}};
        rows.push_back({"a repeat with nothing before it", small_block(d), INFLATE_INVALID, ""});
        // The small code's lengths, but for three zeros where the one
        // distance length belongs: one run too many.
        d.raw = {{18, 97 - 11},        {2, 0}, {2, 0}, {18, 127},
                 {18, 157 - 138 - 11}, {2, 0}, {2, 0}, {17, 0}};
        // The symbols before the last give 97 + 2 + 138 + 19 + 2 = 258 lengths of the 259
        // declared, so the closing three zeros would end at 261.
        rows.push_back(
            {"a repeat past the last length", small_block(d, false), INFLATE_INVALID, ""});
    }
    rows.push_back({"no end-of-block code",
                    small_block(small_code([](std::vector<unsigned char> &l) { l[256] = 0; })),
                    INFLATE_INVALID, ""});
    // A fifth two-bit code makes the sum 5/4, more than two bits can tell apart.
    rows.push_back({"an over-subscribed literal/length code",
                    small_block(small_code([](std::vector<unsigned char> &l) { l['c'] = 2; })),
                    INFLATE_INVALID, ""});
    // One three-bit and three two-bit codes add up to 7/8, which leaves a bit pattern that means
    // nothing.
    rows.push_back({"an incomplete literal/length code",
                    small_block(small_code([](std::vector<unsigned char> &l) { l['a'] = 3; })),
                    INFLATE_INVALID, ""});
    // A lone distance code is accepted with one bit, as in the small code, but not with three,
    // although both are incomplete.
    rows.push_back({"an incomplete distance code of three bits",
                    small_block(small_code([](std::vector<unsigned char> &l) { l[258] = 3; })),
                    INFLATE_INVALID, ""});
    return rows;
}

TEST(Inflate, HandmadeStreams)
{
    for (const Handmade &row : handmade()) {
        SCOPED_TRACE(row.what);
        Inflated r = inflate_string(row.stream, 3);
        EXPECT_EQ(r.result, row.result);
        ZlibResult z = zlib_inflate(row.stream);
        // zlib is the reference for what a valid stream is.
        EXPECT_EQ(z.ended, row.result == INFLATE_OK) << "zlib status " << z.status;
        if (row.result == INFLATE_OK) {
            EXPECT_TRUE(r.out == row.out) << "output differs, size " << r.out.size();
            EXPECT_TRUE(z.out == row.out) << "zlib's output differs, size " << z.out.size();
        }
    }
}

}  // namespace
}  // namespace tools_test
