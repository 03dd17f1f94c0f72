// verifile end to end: lists run through the real program in fresh trees,
// standard output, standard error and exit status compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "reference.h"
#include "support.h"

namespace {

const std::string banner = "Verifile  V1.0\n"
                           "Copyright (c) Lumarc Lighting. All rights reserved.\n"
                           "\n";

const std::string name63(63, 'm');
const std::string name64(64, 'n');

// Files every case finds in its directory.
const std::map<std::string, std::string> files = {
    {"abc.txt", "abc"},           // 9618 (plain CRC-16/ARC would be 9738)
    {"digits.txt", "123456789"},  // 39D9
    {"a.txt", "a"},               // E8C1
    {"empty.dat", ""},            // 0000
    {"abcdefghi.txt", "abc"},     // 13 characters
    {"long_name_1.txt", "abc"},   // 15 characters
    {name63, "abc"},
    {name64, "abc"},
};

struct Case {
    const char *title;
    std::string list;
    std::string out;  // after the banner
    std::string err;
    int status;
    std::vector<std::string> args = {};
};

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; i++)
        all += text;
    return all;
}

const std::string two_good = "[1]\r[2]\r[2] files checked\n";

const Case cases[] = {
    {"newline line ends", "9618 abc.txt\n39d9 digits.txt\n", two_good, "", 0},
    {"CR LF line ends", "9618 abc.txt\r\n39d9 digits.txt\r\n", two_good, "", 0},
    {"last line without newline", "9618 abc.txt\r\n39d9 digits.txt", two_good, "", 0},
    {"Ctrl-Z ends the list",
     "9618 abc.txt\r\n\x1a"
     "1234 gone.txt\r\n",
     "[1]\r[1] files checked\n", "", 0},
    {"Ctrl-Z first",
     "\x1a"
     "9618 abc.txt\r\n",
     "[0] files checked\n", "", 0},
    {"empty list", "", "[0] files checked\n", "", 0},
    {"hex forms",
     "9618 abc.txt\n0x9618 abc.txt\n0X9618 abc.txt\n00009618 abc.txt\n39d9 digits.txt\n"
     "+39D9 digits.txt\n-69e8 abc.txt\n-0x69E8 abc.txt\n7F39d9 digits.txt\n"
     " \t 9618 \t abc.txt\n",
     "[1]\r[2]\r[3]\r[4]\r[5]\r[6]\r[7]\r[8]\r[9]\r[10]\r[10] files checked\n", "", 0},
    {"text after the name", "9618 abc.txt 39d9 digits.txt\n", "[1]\r[1] files checked\n", "", 0},
    {"zero-length file", "0 empty.dat\n", "[1]\r[1] files checked\n", "", 0},
    {"file that differs", "9618 a.txt\n",
     "[1]\rFile         a.txt is different!\a\n[1] files checked\n", "", 1},
    {"missing file listed 0", "0 gone.txt\n", "[1] files checked\n",
     "Unable to open file gone.txt\n", 1},
    {"missing file listed non-0", "1234 gone.txt\n",
     "File      gone.txt is different!\a\n[1] files checked\n", "Unable to open file gone.txt\n",
     1},
    {"names of 13 and more characters are written whole",
     "1111 abcdefghi.txt\n1111 long_name_1.txt\n",
     "[1]\rFile abcdefghi.txt is different!\a\n"
     "[2]\rFile long_name_1.txt is different!\a\n[2] files checked\n",
     "", 1},
    {"every entry is counted", "9618 abc.txt\n1111 a.txt\n1234 gone.txt\n39d9 digits.txt\n",
     "[1]\r[2]\rFile         a.txt is different!\a\nFile      gone.txt is different!\a\n"
     "[4]\r[4] files checked\n",
     "Unable to open file gone.txt\n", 1},
    {"arguments are ignored",
     "9618 abc.txt\n39d9 digits.txt\n",
     two_good,
     "",
     0,
     {"crcfile.crc", "/x", "gone.txt"}},

    // Lines without a complete entry are not checked, not counted and do not
    // reuse the previous line's values.
    {"blank lines are skipped", "\n \t \r\n9618 abc.txt\n\n", "[1]\r[1] files checked\n", "", 0},
    {"number without a name", "9618 abc.txt\n39d9\n", "[1]\r[1] files checked\n",
     "Incomplete entry in line 2 of crcfile.crc\n", 1},
    {"no number", "\n9618 abc.txt\nzz.txt\n- abc.txt\n", "[1]\r[1] files checked\n",
     "Incomplete entry in line 3 of crcfile.crc\nIncomplete entry in line 4 of crcfile.crc\n", 1},
    {"incomplete first line", "xyz\n", "[0] files checked\n",
     "Incomplete entry in line 1 of crcfile.crc\n", 1},

    // A line is read up to 79 characters; the rest of a longer one is not a
    // further entry.
    {"line of 79 characters", "9618" + std::string(12, ' ') + name63 + "\n",
     "[1]\r[1] files checked\n", "", 0},
    {"long line whose name ends before the cut",
     "9618 abc.txt" + std::string(67, ' ') + "1234 gone.txt\n39d9 digits.txt\n", two_good, "", 0},
    {"long line whose name runs to the cut", "9618 " + std::string(80, 'n') + "\n9618 abc.txt\n",
     "[1]\r[1] files checked\n", "Incomplete entry in line 1 of crcfile.crc\n", 1},
    {"long line with no entry before the cut", std::string(79, ' ') + "9618 abc.txt\n",
     "[0] files checked\n", "Incomplete entry in line 1 of crcfile.crc\n", 1},

    // A name too long for the 63-character field is not opened.
    {"name of 64 characters", "9618 " + name64 + "\n0 " + name64 + "\n",
     "File " + name64 + " is different!\a\n[2] files checked\n",
     "Unable to open file " + name64 + "\nUnable to open file " + name64 + "\n", 1},

    // A name is written as the list gives it, but for the bytes below 32,
    // which no DOS name holds (no such file opens): those never reach the
    // terminal as they are.
    {"control bytes of a name are written as ^ and a character",
     "1111 ctl\x01.txt\n1234 \x1b[2J\x1f.txt\n",
     "File     ctl^A.txt is different!\a\nFile   ^[[2J^_.txt is different!\a\n"
     "[2] files checked\n",
     "Unable to open file ctl^A.txt\nUnable to open file ^[[2J^_.txt\n", 1},
    {"a line of control bytes is written whole", "1234 " + std::string(74, '\x02') + "\n",
     "File " + repeated("^B", 74) + " is different!\a\n[1] files checked\n",
     "Unable to open file " + repeated("^B", 74) + "\n", 1},
    {"bytes from 127 up are written as they are", "1234 \x7f\xe9t\xe9.txt\n",
     "File      \x7f\xe9t\xe9.txt is different!\a\n[1] files checked\n",
     "Unable to open file \x7f\xe9t\xe9.txt\n", 1},

    // Only --help or --version alone answers without a check: any other
    // command line is ignored, as it always was.
    {"--help with another argument checks",
     "9618 abc.txt\n",
     "[1]\r[1] files checked\n",
     "",
     0,
     {"--help", "x"}},
    {"--version after an argument checks",
     "1234 abc.txt\n",
     "[1]\rFile       abc.txt is different!\a\n[1] files checked\n",
     "",
     1,
     {"x", "--version"}},
    {"/? checks", "9618 abc.txt\n", "[1]\r[1] files checked\n", "", 0, {"/?"}},
    {"--HELP checks", "9618 abc.txt\n", "[1]\r[1] files checked\n", "", 0, {"--HELP"}},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.title;
}

class Lists : public ::testing::TestWithParam<Case> {};

TEST_P(Lists, Output)
{
    const Case &c = GetParam();
    support::TempTree tree;
    for (const auto &[name, content] : files)
        tree.write(name, content);
    tree.write("crcfile.crc", c.list);
    support::RunResult result = programs::run(tree, "verifile", c.args);
    EXPECT_EQ(banner + c.out, result.out);
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ(c.status, result.status);
}

std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    return support::test_name(info.param.title);
}

INSTANTIATE_TEST_SUITE_P(Verifile, Lists, ::testing::ValuesIn(cases), case_name);

// --help and --version answer without reading the list, which need not
// be there.
TEST(Verifile, HelpAndVersion)
{
    support::TempTree tree;
    support::RunResult help = programs::run(tree, "verifile", {"--help"});
    EXPECT_NE(help.out.find("crcfile.crc in the current directory"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 every listed file matched, 1 otherwise."),
              std::string::npos);
    EXPECT_EQ("", help.err);
    EXPECT_EQ(0, help.status);
    support::RunResult version = programs::run(tree, "verifile", {"--version"});
    EXPECT_EQ(0u, version.out.rfind("verifile (deskprep) ", 0)) << version.out;
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0, version.status);
}

TEST(Verifile, NoList)
{
    support::TempTree tree;
    tree.write("abc.txt", "abc");
    support::RunResult result = programs::run(tree, "verifile");
    EXPECT_EQ(banner, result.out) << "no summary line";
    EXPECT_EQ("Unable to open crcfile.crc\n", result.err);
    EXPECT_EQ(1, result.status);
}

// Files around the block size and of several blocks, against the plain
// reference: reverse each block, then CRC-16/ARC.
TEST(Verifile, BlockSizes)
{
    support::TempTree tree;
    std::string list;
    std::string progress;
    int n = 0;
    for (size_t size : {0u, 1u, 16383u, 16384u, 16385u, 32768u, 3 * 16384u + 5u, 100000u}) {
        std::string name = "f" + std::to_string(size) + ".bin";
        std::string data = reference::noise(size, static_cast<uint32_t>(size) + 1);
        tree.write(name, data);
        char hex[8];
        snprintf(hex, sizeof hex, "%04X", reference::checksum(data));
        list += std::string(hex) + " " + name + "\r\n";
        progress += "[" + std::to_string(++n) + "]\r";
    }
    tree.write("crcfile.crc", list);
    support::RunResult result = programs::run(tree, "verifile");
    EXPECT_EQ(banner + progress + "[8] files checked\n", result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0, result.status);
}

// The count goes on past 32,767 entries.
TEST(Verifile, MoreThan32767Entries)
{
    support::TempTree tree;
    tree.write("empty.dat", "");
    std::string list;
    for (int i = 0; i < 33000; i++)
        list += "0 empty.dat\n";
    tree.write("crcfile.crc", list);
    support::RunResult result = programs::run(tree, "verifile");
    std::string tail = "[32768]\r[32769]\r";
    EXPECT_NE(std::string::npos, result.out.find(tail));
    EXPECT_EQ("[33000] files checked\n", result.out.substr(result.out.rfind('\r') + 1));
    EXPECT_EQ(0, result.status);
}

// The sample directory of the README shows one file that matches, one that
// was changed and one that is missing.
TEST(Verifile, SampleDirectory)
{
    support::TempTree tree;
    for (const auto &entry : std::filesystem::directory_iterator(VERIFIER_SAMPLE_DIR))
        tree.write(entry.path().filename().string(), support::read_file(entry.path().string()));
    support::RunResult result = programs::run(tree, "verifile");
    EXPECT_EQ(banner + "[1]\r[2]\rFile      demo.ssf is different!\a\n"
                       "File  fixtures.txt is different!\a\n[3] files checked\n",
              result.out);
    EXPECT_EQ("Unable to open file fixtures.txt\n", result.err);
    EXPECT_EQ(1, result.status);
}

// Names that are no plain file on the drive are files that cannot be
// opened: links that lead out of the drive's directory (to a file, a
// directory, nowhere, a device), a FIFO, which would wait for a writer for
// good, and DOS's null device. A link within the drive is followed.
TEST(Verifile, NamesThatAreNoPlainFileOnTheDriveCannotBeOpened)
{
    support::TempTree tree;
    support::TempTree outside;
    outside.write("secret.txt", "abc");
    outside.write("dir/deep.txt", "abc");
    tree.write("abc.txt", "abc");
    ASSERT_EQ(symlink(outside.path("secret.txt").c_str(), tree.path("link.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.path("dir").c_str(), tree.path("outdir").c_str()), 0);
    ASSERT_EQ(symlink(outside.path("new.txt").c_str(), tree.path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", tree.path("zero").c_str()), 0);
    ASSERT_EQ(symlink("abc.txt", tree.path("inside.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
    const std::vector<std::string> unopenable = {
        "link.txt", "outdir\\deep.txt", "dangling", "zero", "fifo", "NUL"};
    std::string list = "9618 inside.txt\r\n";
    std::string err;
    for (const std::string &name : unopenable) {
        list += "0 " + name + "\r\n";
        err += "Unable to open file " + name + "\n";
    }
    list += "9618 abc.txt\r\n";
    tree.write("crcfile.crc", list);
    support::RunResult result = programs::run(tree, "verifile");
    EXPECT_EQ(banner + "[1]\r[8]\r[8] files checked\n", result.out);
    EXPECT_EQ(err, result.err);
    EXPECT_EQ(1, result.status);
}

}  // namespace
