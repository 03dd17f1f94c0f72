// Every checksum kernel of the host build against two references of its
// own: the bitwise CRC over reversed blocks (reference.h) and, for every
// length of a sweep, a prefix-by-prefix computation by polynomial
// arithmetic. Random data, random starting offsets (alignment) and random
// starting checksums; each kernel the CPU lacks is skipped by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "support.h"
#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

const size_t B = CRC_BLOCK_SIZE;

// Multiplication modulo P in the reflected 16-bit form (bit 15 is x^0).
uint16_t times_x(uint16_t a)
{
    return (a & 1) ? static_cast<uint16_t>((a >> 1) ^ 0xA001) : static_cast<uint16_t>(a >> 1);
}

uint16_t multiply(uint16_t a, uint16_t b)
{
    uint16_t product = 0;
    for (int d = 0; d < 16; d++, a = times_x(a))
        if (b & (0x8000 >> d))
            product ^= a;
    return product;
}

// The checksum of every prefix of DATA, in one pass. Within a block the
// prefix of r bytes is fed as data[r-1], ..., data[0]: one more byte puts a
// byte in front of the message, whose CRC from 0 then gains that byte's CRC
// advanced over the r-1 bytes behind it (multiplied by x^(8(r-1))). The
// checksum of the blocks before enters advanced over all r bytes.
std::vector<uint16_t> every_prefix(const unsigned char *data, size_t size)
{
    std::vector<uint16_t> values(size + 1, 0);
    uint16_t before = 0;
    for (size_t start = 0; start < size; start += B) {
        size_t length = std::min(B, size - start);
        uint16_t from_zero = 0;
        uint16_t power = 0x8000;  // x^(8(r-1))
        for (size_t r = 1; r <= length; r++) {
            from_zero ^= multiply(crctable[data[start + r - 1]], power);
            power = multiply(power, 0x0080);  // x^8
            values[start + r] = from_zero ^ multiply(before, power);
        }
        before = values[start + length];
    }
    return values;
}

std::string bytes_of(const unsigned char *data, size_t n)
{
    return std::string(reinterpret_cast<const char *>(data), n);
}

std::vector<unsigned char> random_bytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> data(size);
    for (auto &byte : data)
        byte = static_cast<unsigned char>(random());
    return data;
}

class Kernel : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        if (!kernel().supported())
            GTEST_SKIP() << kernel().name << ": this CPU does not have it";
    }
    static const crc_kernel &kernel()
    {
        return crc_kernels[GetParam()];
    }
    static uint16_t run(uint16_t crc, const unsigned char *data, size_t n)
    {
        return kernel().run(crc, data, n);
    }
};

// The sweep: every length up to a block and a bit more (every remainder a
// wide kernel can leave, alone and after a whole block) and every length
// around the next two block edges, from starting addresses at eight
// offsets between 0 and 63 bytes, taken in turn.
TEST_P(Kernel, EveryLengthAroundBlockEdges)
{
    const size_t longest = 3 * B + 600;
    std::vector<unsigned char> data = random_bytes(longest + 64, 1);
    std::vector<uint16_t> expected[8];
    for (size_t n = 0; n <= longest; n++) {
        if (n > B + 1100 && n % B > 600 && n % B < B - 600)
            continue;
        size_t offset = n % 8 * 9;  // 0, 9, ..., 63
        std::vector<uint16_t> &values = expected[n % 8];
        if (values.empty())
            values = every_prefix(data.data() + offset, longest);
        ASSERT_EQ(values[n], run(0, data.data() + offset, n))
            << n << " bytes from offset " << offset;
    }
}

// Random lengths up to 20 blocks, random offsets, random starting
// checksums, against the bytewise kernel and now and then the bitwise
// reference.
TEST_P(Kernel, RandomRuns)
{
    std::mt19937 random(2);
    std::vector<unsigned char> data = random_bytes(20 * B + 64, 3);
    for (int i = 0; i < 300; i++) {
        size_t n = random() % (20 * B);
        if (i % 3 == 0) {
            // Near a block edge.
            n = (random() % 21) * B + random() % 1100;
            n = std::min(n >= 550 ? n - 550 : n, 20 * B);
        }
        size_t offset = random() % 64;
        uint16_t start = i % 25 == 0 ? 0 : static_cast<uint16_t>(random());
        const unsigned char *p = data.data() + offset;
        uint16_t expected = crc_bytewise(start, p, n);
        ASSERT_EQ(expected, run(start, p, n)) << n << " bytes from offset " << offset;
        if (start == 0) {
            ASSERT_EQ(reference::checksum(bytes_of(p, n)), expected) << n << " bytes";
        }
    }
}

// A checksum over several reads, as sumfile makes it: whole blocks per
// call, the running value carried from one call to the next.
TEST_P(Kernel, RunsOfWholeBlocksChain)
{
    std::vector<unsigned char> data = random_bytes(9 * B + 777, 4);
    uint16_t whole = crc_bytewise(0, data.data(), data.size());
    for (size_t blocks : {1u, 2u, 4u, 16u}) {
        uint16_t crc = 0;
        for (size_t at = 0; at < data.size(); at += blocks * B)
            crc = run(crc, data.data() + at, std::min(blocks * B, data.size() - at));
        EXPECT_EQ(whole, crc) << blocks << " blocks a call";
    }
}

// Bytes that leave the folding registers all ones, and all zeros: no
// stray carry, no lost bit.
TEST_P(Kernel, UniformBlocks)
{
    for (unsigned char value : {0x00, 0xFF, 0x80, 0x01}) {
        std::vector<unsigned char> data(5 * B + 100, value);
        for (size_t n : {B, 5 * B, 5 * B + 100, size_t{4096}})
            EXPECT_EQ(crc_bytewise(0xFFFF, data.data(), n), run(0xFFFF, data.data(), n))
                << n << " bytes of " << int(value);
    }
}

INSTANTIATE_TEST_SUITE_P(Crc, Kernel, ::testing::Range(0, crc_kernel_count),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return support::test_name(crc_kernels[info.param].name);
                         });

// The prefix computation itself, against the bitwise reference.
TEST(CrcReference, PrefixesAgreeWithTheBitwiseReference)
{
    std::vector<unsigned char> data = random_bytes(2 * B + 50, 5);
    std::vector<uint16_t> values = every_prefix(data.data(), data.size());
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{17}, B - 1, B, B + 1, 2 * B,
                     2 * B + 50})
        EXPECT_EQ(reference::checksum(bytes_of(data.data(), n)), values[n]) << n;
}

// A file's checksum from the checksums of pieces cut on block boundaries
// (crc_combine): every length around the block edges with every cut, each
// against the prefix-by-prefix computation of the whole.
TEST(CrcCombine, EveryLengthAroundBlockEdgesWithEveryCut)
{
    const size_t longest = 3 * B + 600;
    std::vector<unsigned char> data = random_bytes(longest, 6);
    std::vector<uint16_t> whole = every_prefix(data.data(), longest);
    std::vector<std::vector<uint16_t>> tails;  // from each block boundary on
    for (size_t cut = 0; cut <= longest; cut += B)
        tails.push_back(every_prefix(data.data() + cut, longest - cut));
    for (size_t n = 0; n <= longest; n++) {
        if (n > B + 1100 && n % B > 600 && n % B < B - 600)
            continue;
        for (size_t cut = 0; cut <= n; cut += B)
            ASSERT_EQ(whole[n], crc_combine(whole[cut], tails[cut / B][n - cut], n - cut))
                << n << " bytes cut at " << cut;
    }
}

// Random files cut into random runs of whole blocks, each piece from 0.
TEST(CrcCombine, RandomFilesInRandomPieces)
{
    std::mt19937 random(8);
    std::vector<unsigned char> data = random_bytes(20 * B + 700, 9);
    for (int i = 0; i < 200; i++) {
        size_t n = random() % data.size();
        uint16_t crc = 0;
        size_t pieces = 0;
        for (size_t at = 0; at < n; pieces++) {
            size_t length = std::min(n - at, (1 + random() % 4) * B);
            crc = crc_combine(crc, crc_block(0, data.data() + at, length), length);
            at += length;
        }
        uint16_t expected = crc_bytewise(0, data.data(), n);
        ASSERT_EQ(expected, crc) << n << " bytes in " << pieces << " pieces";
        if (i % 20 == 0) {
            ASSERT_EQ(reference::checksum(bytes_of(data.data(), n)), expected) << n << " bytes";
        }
    }
}

// Advancing over N bytes is feeding N zero bytes, for lengths of any size:
// beyond a few blocks it is checked by the sum of two advances.
TEST(CrcCombine, AdvanceIsFeedingZeroBytes)
{
    std::vector<unsigned char> zeros(6 * B + 3, 0);
    for (uint16_t crc : {0x0001, 0x8000, 0x1234, 0xFFFF})
        for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{255},
                         B - 1, B, B + 1, 6 * B + 3})
            EXPECT_EQ(crc_bytewise(crc, zeros.data(), n), crc_advance(crc, n)) << crc << ", " << n;
    std::mt19937_64 random(10);
    for (int i = 0; i < 200; i++) {
        uint64_t m = random() >> (random() % 64), k = random() >> (random() % 64);
        if (m + k < m)
            continue;
        auto crc = static_cast<uint16_t>(random());
        ASSERT_EQ(crc_advance(crc, m + k), crc_advance(crc_advance(crc, m), k)) << m << " + " << k;
    }
}

// crc_block runs the best kernel this CPU has; printed, so that a test log
// shows which one was exercised end to end.
TEST(CrcReference, ChosenKernelIsTheBestSupported)
{
    const crc_kernel &chosen = crc_chosen_kernel();
    EXPECT_TRUE(chosen.supported());
    for (int i = crc_kernel_count - 1; crc_kernels + i != &chosen; i--)
        EXPECT_FALSE(crc_kernels[i].supported()) << crc_kernels[i].name;
    std::printf("crc_block kernel on this CPU: %s\n", chosen.name);
}

// A kernel that the CPU claims to run but that gives another value is passed
// over for the next narrower one; one the CPU lacks is never tried.
uint16_t off_by_one(uint16_t crc, const unsigned char *data, size_t n)
{
    return static_cast<uint16_t>(crc_slice16(crc, data, n) ^ (n > CRC_BLOCK_SIZE / 2 ? 1 : 0));
}

bool never()
{
    return false;
}

bool always()
{
    return true;
}

uint16_t unreachable(uint16_t, const unsigned char *, size_t)
{
    ADD_FAILURE() << "a kernel the CPU lacks was run";
    return 0;
}

TEST(CrcReference, AKernelThatDisagreesOrIsMissingIsPassedOver)
{
    const crc_kernel bytewise = {"bytewise", always, crc_bytewise};
    const crc_kernel slice16 = {"slice16", always, crc_slice16};
    const crc_kernel wrong = {"wrong", always, off_by_one};
    const crc_kernel missing = {"missing", never, unreachable};
    const struct {
        std::vector<crc_kernel> list;
        const char *picked;
    } cases[] = {
        {{bytewise, slice16, wrong}, "slice16"},
        {{bytewise, slice16, missing}, "slice16"},
        {{bytewise, wrong, missing}, "bytewise"},
        {{bytewise, wrong}, "bytewise"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(crc_pick_kernel(c.list.data(), static_cast<int>(c.list.size())).name,
                     c.picked);
    for (int i = 0; i < crc_kernel_count; i++)
        if (crc_kernels[i].supported())
            EXPECT_TRUE(crc_kernel_agrees(crc_kernels[i])) << crc_kernels[i].name;
}

}  // namespace
