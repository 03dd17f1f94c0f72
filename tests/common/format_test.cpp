/*
 * Pins the printf-style formatter by comparing whole strings. One test renders a table of
 * conversions through a variadic helper and checks it row by row; the other fills a small buffer
 * to see where the text is cut and what the return value says.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct FormatCase {
    const char *name;
    std::string expected;
    std::string actual;
};

std::string fmt(const char *spec, ...)
{
    // Room for 127 characters and the terminator; a longer expected text needs a larger array.
    char out[128];
    va_list args;
    va_start(args, spec);
    format_v(out, sizeof out, spec, args);
    va_end(args);
    return out;
}

TEST(Format, Conversions)
{
    const FormatCase cases[] = {
        {"plain", "no conversions", fmt("no conversions")},
        {"text", "<abc>", fmt("<%s>", "abc")},
        {"right-aligned field", "File       abc.exe is", fmt("File %13s is", "abc.exe")},
        {"field exactly full", "[abcdefghijklm]", fmt("[%13s]", "abcdefghijklm")},
        {"longer text written whole", "[abcdefghijklmnop]", fmt("[%13s]", "abcdefghijklmnop")},
        {"left-aligned field", "[ab   ]", fmt("[%-5s]", "ab")},
        {"decimal", "[0] [42] [-7]", fmt("[%d] [%d] [%d]", 0, 42, -7)},
        {"most negative", "-2147483648", fmt("%d", INT_MIN)},
        {"unsigned", "4294967295", fmt("%u", 4294967295u)},
        {"hex lower and upper", "39d9 39D9 0", fmt("%x %X %x", 0x39d9, 0x39d9, 0)},
        {"character and percent", "a%b", fmt("%c%%%c", 'a', 'b')},
        {"bell", "x\a", fmt("x%c", 7)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, c.actual) << c.name;
}

TEST(Format, CutsShortAndSaysSo)
{
    // Eight bytes hold seven characters and the terminator: ten digits come back as 0123456 with
    // false, while exactly seven fit and give true.
    char out[8];
    EXPECT_FALSE(format(out, sizeof out, "%s", "0123456789"));
    EXPECT_STREQ("0123456", out);
    EXPECT_TRUE(format(out, sizeof out, "%s", "0123456"));
    EXPECT_STREQ("0123456", out);
}

}  // namespace
