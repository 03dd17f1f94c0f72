// The installer's readers over the in-memory platform, whose files hand out
// their bytes in pieces: a read may give fewer bytes than asked for before
// the end, as a pipe, a network drive or a driver may. Each reader must go
// on to the end: a short read taken for the end would make a cut copy of
// the user's CONFIG.SYS pass for its backup.
#include <gtest/gtest.h>

#include <string>

#include "common/file_read.h"
#include "fake_platform.h"
#include "installer/installer.h"
#include "support.h"

namespace {

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return s;
}

const size_t PIECES[] = {1, 7, 1000, 1023, 1025};

TEST(ShortReads, EveryReaderGoesOnToTheEnd)
{
    const std::string data = pattern(5000);
    for (size_t piece : PIECES) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        fake::reset();
        fake::file("c:\\a") = {data, 0, piece};
        fake::file("c:\\same") = {data, 0, piece};

        os_file file;
        ASSERT_EQ(os_open_read("c:\\a", &file), OS_OK);
        std::string got(data.size() + 10, '\0');
        size_t n = 0;
        EXPECT_EQ(file_read_fully(file, got.data(), got.size(), &n), OS_OK);
        EXPECT_EQ(got.substr(0, n), data);
        os_close(file);

        EXPECT_EQ(copy_file("c:\\a", "c:\\copy"), 0);
        EXPECT_EQ(fake::file("c:\\copy").data, data);
        EXPECT_EQ(compare_files("c:\\a", "c:\\same"), FILES_EQUAL);
        file_fingerprint print;
        ASSERT_TRUE(fingerprint_file("c:\\a", &print));
        EXPECT_EQ(print.size, data.size());
        EXPECT_EQ(print.crc, support::bitwise_crc32(data));
    }
}

}  // namespace
