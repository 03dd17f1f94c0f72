// The checksum and sumfile, over the in-memory platform.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fake_platform.h"
#include "reference.h"
#include "verifier/crc.h"
#include "verifier/verifile.h"

namespace {

class FakeFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fake::reset();
        num = 0;
        flag = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(0, fake::open_handles) << "a handle was left open";
    }
};

TEST(CrcTable, IsTheReflectedPolynomialTable)
{
    EXPECT_EQ(0x0000, crctable[0]);
    EXPECT_EQ(0xC0C1, crctable[1]);
    EXPECT_EQ(0xC181, crctable[2]);
    EXPECT_EQ(0xA001, crctable[128]);
    EXPECT_EQ(0x4040, crctable[255]);
    for (unsigned i = 0; i < 256; i++)
        EXPECT_EQ(reference::crc16_arc(0, std::string(1, static_cast<char>(i))), crctable[i]) << i;
}

TEST(CrcBlock, FeedsTheBlockFromItsLastByte)
{
    auto block = [](const std::string &s) {
        return crc_block(0, reinterpret_cast<const unsigned char *>(s.data()), s.size());
    };
    EXPECT_EQ(0x9618, block("abc"));
    EXPECT_EQ(0x39D9, block("123456789"));
    EXPECT_EQ(0xE8C1, block("a"));
    EXPECT_EQ(0x0000, block(""));
    EXPECT_EQ(0x9738, reference::crc16_arc(0, "abc")) << "the reference is plain CRC-16/ARC";
}

// The documented values, as whole files: block cutting included.
TEST_F(FakeFiles, DocumentedValues)
{
    struct {
        std::string data;
        uint16_t expected;
    } cases[] = {
        {"abc", 0x9618},
        {"123456789", 0x39D9},
        {"a", 0xE8C1},
        {"", 0x0000},
        {std::string(40000, '\0'), 0x0000},
        {reference::counting(16384), 0x125A},
        {reference::counting(16385), 0x3B92},
    };
    for (const auto &c : cases) {
        fake::file("f") = {c.data};
        EXPECT_EQ(c.expected, sumfile("f")) << c.data.size() << " bytes";
    }
    EXPECT_EQ(7, num);
    EXPECT_EQ(0, flag);
    EXPECT_EQ("[1]\r[2]\r[3]\r[4]\r[5]\r[6]\r[7]\r", fake::output());
    EXPECT_EQ("", fake::err);
}

// Reads that deliver less than asked before the end (a device, a network
// drive) must not move the block boundaries, nor those of the build's
// larger reads.
TEST_F(FakeFiles, ShortReadsKeepBlockBoundaries)
{
    const size_t read = CRC_READ_SIZE;
    for (size_t size : {size_t{16383}, size_t{16384}, size_t{16385}, size_t{3 * 16384 + 7},
                        read - 1, read + 1, 2 * read + 16384 + 5}) {
        std::string data = reference::noise(size, static_cast<uint32_t>(size));
        for (size_t piece : {size_t{1000}, size_t{16383}, size_t{7}, read - 1, size_t{40961}}) {
            fake::file("f") = {data, 0, piece};
            EXPECT_EQ(reference::checksum(data), sumfile("f")) << size << " in pieces of " << piece;
        }
    }
    EXPECT_EQ(0, flag);
}

// The same with random sizes and random short reads, as a differential
// test of the whole path: reads, block cutting and the kernel.
TEST_F(FakeFiles, RandomFilesInRandomPieces)
{
    std::mt19937 random(7);
    for (int i = 0; i < 30; i++) {
        size_t size = random() % (2 * CRC_READ_SIZE + 3 * 16384);
        size_t piece = 100 + random() % (CRC_READ_SIZE + 100);
        std::string data = reference::noise(size, static_cast<uint32_t>(random()));
        fake::file("f") = {data, 0, piece};
        EXPECT_EQ(reference::checksum(data), sumfile("f")) << size << " in pieces of " << piece;
    }
    EXPECT_EQ(0, flag);
}

// A read that fills less than the buffer has met the end of the file: one
// read for the bytes and one that finds nothing, never a third.
TEST_F(FakeFiles, NoReadAfterTheEnd)
{
    struct {
        size_t size;
        int reads;
    } cases[] = {{0, 1}, {4096, 2}, {CRC_READ_SIZE, 2}, {CRC_READ_SIZE + 1, 3}};
    for (const auto &c : cases) {
        fake::reset();
        fake::file("f") = {reference::noise(c.size, 9)};
        EXPECT_EQ(reference::checksum(fake::file("f").data), sumfile("f"));
        EXPECT_EQ(c.reads, fake::reads) << c.size << " bytes";
    }
}

TEST_F(FakeFiles, FileThatCannotBeOpened)
{
    EXPECT_EQ(0, sumfile("absent.txt"));
    EXPECT_EQ(1, num);
    EXPECT_EQ(1, flag);
    EXPECT_EQ("Unable to open file absent.txt\n", fake::err);
    EXPECT_EQ("", fake::output()) << "no progress text";
}

// A read error part-way is reported like a file that cannot be opened; the
// failing read is not retried.
TEST_F(FakeFiles, ReadFailingPartWay)
{
    for (long fail_at : {0L, 100L, 16384L, 20000L}) {
        fake::reset();
        flag = 0;
        fake::file("bad.dat") = {reference::noise(40000, 1), 0, 0, fail_at};
        EXPECT_EQ(0, sumfile("bad.dat")) << fail_at;
        EXPECT_EQ(1, flag);
        EXPECT_EQ("Unable to open file bad.dat\n", fake::err);
        EXPECT_EQ("", fake::output());
        EXPECT_LE(fake::reads, 4) << fail_at;
        EXPECT_EQ(0, fake::open_handles);
    }
}

TEST_F(FakeFiles, NameLongerThanTheListFieldIsNotOpened)
{
    std::string name(64, 'n');
    fake::file(name) = {"abc"};
    EXPECT_EQ(0, sumfile(name.c_str()));
    EXPECT_EQ(1, flag);
    EXPECT_EQ("Unable to open file " + name + "\n", fake::err);
    fake::file(std::string(63, 'n')) = {"abc"};
    EXPECT_EQ(0x9618, sumfile(std::string(63, 'n').c_str()));
}

// The list itself failing part-way: what follows was never checked, so the
// run must not pass.
TEST_F(FakeFiles, ListReadFailingPartWay)
{
    std::string list = "9618 abc\n";
    fake::file("abc") = {"abc"};
    fake::file("crcfile.crc") = {list + "9618 abc\n", 0, 0, static_cast<long>(list.size() + 3)};
    check();
    EXPECT_EQ(1, num) << "the line being read is not processed";
    EXPECT_EQ(1, flag);
    EXPECT_EQ("Unable to read crcfile.crc\n", fake::err);
    EXPECT_EQ("[1]\r", fake::output());
}

}  // namespace
