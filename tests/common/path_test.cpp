/*
 * Checks where a path's directory part ends and how two names compare, each against fixed
 * literals.
 */
#include "common/path.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace {

TEST(Path, DirectoryPartEndsAtTheLastSeparatorOrTheDrive)
{
    // The length counts the closing separator or colon: c:\dir\name gives 7, and x\a:b gives 2
    // since its colon is not the second character.
    const struct {
        const char *path;
        size_t length;
    } rows[] = {
        {"name.txt", 0},      {"", 0},       {"c:", 2},
        {"c:name", 2},        {"c:\\", 3},   {"c:\\dir\\name", 7},
        {"dir/sub\\name", 8}, {"\\name", 1}, {"dir\\", 4},
        {"a:b:c", 2},         {"x\\a:b", 2}, {"c:dir/", 6},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.length, path_directory_length(row.path)) << row.path;
}

TEST(Path, NamesCompareWithoutRegardToAsciiCase)
{
    EXPECT_TRUE(text_equal_fold("CrcFile.CRC", "crcfile.crc"));
    EXPECT_TRUE(text_equal_fold("", ""));
    EXPECT_FALSE(text_equal_fold("crcfile.crc", "crcfile.cr"));
    EXPECT_FALSE(text_equal_fold("crcfile", "crcfile.crc"));
    // Only A to Z fold: DOS code pages differ above 127.
    EXPECT_FALSE(text_equal_fold("\xC4", "\xE4"));
    // These two differ by 0x20, as A and a do, so folding by that bit alone would match them.
    EXPECT_FALSE(text_equal_fold("[", "{"));
}

}  // namespace
