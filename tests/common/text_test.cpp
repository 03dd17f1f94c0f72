/*
 * Checks the string helpers at the edges of their buffers and of the ASCII ranges. Sizes are
 * chosen so that text just fits or is one character too long. Where an overrun matters, bytes
 * beyond the stated size are filled with '#' and looked at afterwards.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Text, CopyAndAppendNeverOverrun)
{
    char buf[8] = "xxxxxxx";
    EXPECT_TRUE(text_copy(buf, sizeof buf, "1234567"));
    EXPECT_STREQ("1234567", buf);
    // Eight characters need nine bytes with the NUL: the call returns false and the buffer holds
    // the first seven.
    EXPECT_FALSE(text_copy(buf, sizeof buf, "12345678"));
    EXPECT_STREQ("1234567", buf);

    char guarded[12];
    memset(guarded, '#', sizeof guarded);
    // The size passed is 6 of the 12 bytes; "abcde" and its NUL fill it, so "f" is refused.
    EXPECT_TRUE(text_copy(guarded, 6, "ab"));
    EXPECT_TRUE(text_append(guarded, 6, "cde"));
    EXPECT_FALSE(text_append(guarded, 6, "f"));
    EXPECT_STREQ("abcde", guarded);
    for (size_t i = 6; i < sizeof guarded; i++)
        EXPECT_EQ('#', guarded[i]) << "byte " << i << " written past the buffer";
}

TEST(Text, LowerCaseTouchesOnlyAsciiLetters)
{
    // '@', '[' and '{' stand right beside the letter ranges.
    char text[] = "C:\\AuRoRa_[@]{\x80\xC4}Z";
    text_lower(text);
    EXPECT_STREQ("c:\\aurora_[@]{\x80\xC4}z", text);
}

TEST(Text, EqualityAndLastCharacter)
{
    EXPECT_TRUE(text_equal("xxupdate", "xxupdate"));
    EXPECT_FALSE(text_equal("xxupdate", "xxupdates"));
    EXPECT_FALSE(text_equal("xxupdate", "XXUPDATE"));
    EXPECT_TRUE(text_equal("", ""));
    EXPECT_EQ('\\', text_last("c:\\"));
    EXPECT_EQ('\0', text_last(""));
}

// Every byte: printable ASCII as it is, control characters, DEL and
// everything above as '?', a NUL inside a name too; never more than the
// buffer takes.
TEST(Text, PrintableShowsOnlyPrintableAscii)
{
    std::string all;
    for (int c = 0; c < 256; c++)
        all += static_cast<char>(c);
    char shown[300];
    text_printable(shown, sizeof shown, all.data(), all.size());
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(shown[c], c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?') << "byte " << c;
    EXPECT_EQ(shown[256], '\0');

    char small[6];
    memset(small, '#', sizeof small);
    // Four bytes take "ab", '?' for the escape character and the NUL.
    EXPECT_STREQ(text_printable(small, 4, "ab\033[2J", 7), "ab?");
    EXPECT_EQ(small[4], '#');
    EXPECT_STREQ(text_printable(small, sizeof small, "abc", 0), "");
}

}  // namespace
