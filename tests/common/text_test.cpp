/*
 * Checks the bounded copy and append, the lower-casing and the comparisons on small fixed strings.
 * Truncation has to keep the terminator and return false.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, CopyAndAppendNeverOverrun)
{
    char buf[8] = "xxxxxxx";
    EXPECT_TRUE(text_copy(buf, sizeof buf, "1234567"));
    EXPECT_STREQ("1234567", buf);
    EXPECT_FALSE(text_copy(buf, sizeof buf, "12345678"));
    EXPECT_STREQ("1234567", buf);

    char guarded[12];
    // The functions are told of 6 bytes out of 12: ab and cde take five plus the terminator, so f
    // is refused and bytes 6 to 11 must still hold the filler.
    memset(guarded, '#', sizeof guarded);
    EXPECT_TRUE(text_copy(guarded, 6, "ab"));
    EXPECT_TRUE(text_append(guarded, 6, "cde"));
    EXPECT_FALSE(text_append(guarded, 6, "f"));
    EXPECT_STREQ("abcde", guarded);
    for (size_t i = 6; i < sizeof guarded; i++)
        EXPECT_EQ('#', guarded[i]) << "byte " << i << " written past the buffer";
}

TEST(Text, LowerCaseTouchesOnlyAsciiLetters)
{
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

}  // namespace
