// The ZIP CRC-32 against zlib's, the reference every unzip uses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "common/crc32.h"

namespace {

uint32_t reference(const unsigned char *data, size_t size)
{
    return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(size)));
}

std::vector<unsigned char> noise(size_t size)
{
    std::mt19937 random(size);
    std::vector<unsigned char> bytes(size);
    for (auto &b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Every length up to a few steps of 64 bytes, from every alignment: the
// steps of eight bytes and of 64, the 16-byte folds and the bytes left
// after them, and loads that straddle words.
TEST(Crc32, MatchesZlibOnEveryShortLengthAndAlignment)
{
    std::vector<unsigned char> bytes = noise(300);
    for (size_t offset = 0; offset < 16; offset++)
        for (size_t size = 0; offset + size <= bytes.size(); size++)
            EXPECT_EQ(crc32_update(0, bytes.data() + offset, size),
                      reference(bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
}

// A file fed in blocks of any size gives the CRC of the whole.
TEST(Crc32, BlocksOfAnySplitGiveTheWhole)
{
    std::vector<unsigned char> bytes = noise(100003);
    for (size_t block : {size_t{1}, size_t{7}, size_t{1024}, size_t{65536}, bytes.size()}) {
        uint32_t crc = 0;
        for (size_t at = 0; at < bytes.size(); at += block)
            crc = crc32_update(crc, bytes.data() + at, std::min(block, bytes.size() - at));
        EXPECT_EQ(crc, reference(bytes.data(), bytes.size())) << "blocks of " << block;
    }
}

}  // namespace
