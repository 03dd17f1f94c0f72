// crclist end to end: its lists pass verifile; its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "reference.h"
#include "support.h"

namespace {

// The line crclist should print for one file: four uppercase hex digits, one blank, the name, CR
// LF. For "abc" the checksum 0x9618 gives "9618 abc\r\n"; an empty file's 0 is padded to "0000".
std::string line_for(const std::string &data, const std::string &name)
{
    char hex[8];
    snprintf(hex, sizeof hex, "%04X", reference::checksum(data));
    return std::string(hex) + " " + name + "\r\n";
}

// The lines of a list in sorted order: a wildcard lists in directory order.
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // END gets its value in the condition, before the body uses it; START then steps past the
    // newline, so each line keeps its line end and a missing CR shows up in the comparison.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end + 1 - start));
    // Text after the last newline is a line cut short. The mark makes it differ from every
    // expected line; empty text gives no lines at all.
    if (start < text.size())
        lines.push_back(text.substr(start) + "<no line end>");
    std::sort(lines.begin(), lines.end());
    return lines;
}

// "CRCLIST *.* > CRCFILE.CRC", then verifile in the same directory.
TEST(Crclist, ListPassesVerifile)
{
    support::TempTree tree;
    std::vector<std::string> expected;
    // Empty, shorter than a block, exactly one block, one byte over, and three blocks plus 848
    // bytes.
    for (size_t size : {0u, 3u, 16384u, 16385u, 50000u}) {
        std::string name = "file" + std::to_string(size) + ".dat";
        std::string data = reference::noise(size, static_cast<uint32_t>(size) + 7);
        tree.write(name, data);
        expected.push_back(line_for(data, name));
    }
    tree.write("abc", "abc");
    expected.push_back("9618 abc\r\n");
    tree.mkdir("subdir");
    tree.write("crcfile.crc", "");  // as the shell's redirection leaves it
    // Lines begin with the checksum, so this orders them by checksum and not by name; sorted_lines
    // sorts the same way, which makes the two lists comparable.
    std::sort(expected.begin(), expected.end());

    support::RunResult made = programs::run(tree, "crclist", {"*.*"});
    EXPECT_EQ(expected, sorted_lines(made.out)) << "no line for crcfile.crc or the directory";
    EXPECT_EQ("", made.err);
    EXPECT_EQ(0, made.status);

    tree.write("crcfile.crc", made.out);
    support::RunResult checked = programs::run(tree, "verifile");
    EXPECT_EQ("", checked.err);
    EXPECT_EQ(0, checked.status);
    // Five sized files and abc make 6. The text is searched for, since progress output comes
    // before it.
    EXPECT_NE(std::string::npos, checked.out.find("[6] files checked\n"));
}

TEST(Crclist, NamesAsGiven)
{
    support::TempTree tree;
    tree.write("sub/c.dat", "abc");
    tree.write("sub/crcfile.crc", "123456789");
    support::RunResult result =
        programs::run(tree, "crclist", {"sub\\c.dat", "sub/*.dat", "sub\\*.*", "sub\\crcfile.crc"});
    // Output follows the order of the arguments, keeps the slash or backslash of each, and repeats
    // c.dat for each of the three arguments that reach it.
    EXPECT_EQ("9618 sub\\c.dat\r\n9618 sub/c.dat\r\n9618 sub\\c.dat\r\n39D9 sub\\crcfile.crc\r\n",
              result.out)
        << "a wildcard skips crcfile.crc, a name given in full is listed";
    EXPECT_EQ(0, result.status);
}

struct ErrorCase {
    const char *title;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// One character more than the longest name sumfile opens (63). It must stay above error_cases,
// whose initialiser copies it: within a file, such objects are built in order of definition.
const std::string name64(64, 'n');

// An argument that fails does not stop the rest: with gone.txt between abc and a, both are still
// listed, and only the status of 1 tells of the failure.
const ErrorCase error_cases[] = {
    {"missing file",
     {"abc", "gone.txt", "a"},
     "9618 abc\r\nE8C1 a\r\n",
     "crclist: cannot open gone.txt\n",
     1},
    {"pattern that matches nothing",
     {"*.zzz", "abc"},
     "9618 abc\r\n",
     "crclist: no file matches *.zzz\n",
     1},
    {"name too long for a list",
     {name64},
     "",
     "crclist: " + name64 + ": name too long for a checksum list\n",
     1},
    {"name with a blank",
     {"a b"},
     "",
     "crclist: a b: name with a blank cannot stand in a checksum list\n",
     1},
};

// gtest finds this through the namespace of ErrorCase, so it has to stay beside the type; without
// it a failing case is shown as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.title;
}

class CrclistErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CrclistErrors, Output)
{
    const ErrorCase &c = GetParam();
    support::TempTree tree;
    tree.write("abc", "abc");
    tree.write("a", "a");
    // This file and "a b" do exist, so their errors can only come from the name itself.
    tree.write(name64, "abc");
    tree.write("a b", "abc");
    support::RunResult result = programs::run(tree, "crclist", c.args);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.err, result.err);
    EXPECT_EQ(c.status, result.status);
}

INSTANTIATE_TEST_SUITE_P(Crclist, CrclistErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) {
                             // The titles hold blanks, which gtest does not accept in test names.
                             return support::test_name(info.param.title);
                         });

// crclist run by the shell with SETUP before it and its standard output
// sent to TARGET.
support::RunResult run_redirected(const support::TempTree &tree, const std::string &setup,
                                  const std::string &target, const std::vector<std::string> &args)
{
    support::RunOptions options;
    // The operand after the script becomes $0 and the rest "$@", so a pattern such as files\*.dat
    // reaches crclist unexpanded. SETUP and TARGET are script text and are parsed by the shell.
    // With exec, crclist takes the shell's place, keeping its limits and ignored signals, and its
    // status is the one returned.
    options.args = {"-c", setup + " exec \"$0\" \"$@\" > " + target, support::bin("crclist")};
    options.args.insert(options.args.end(), args.begin(), args.end());
    support::unset_drives(options);
    options.env["DOS_DRIVE_C"] = tree.root();
    options.cwd = tree.root();
    return support::run("/bin/sh", options);
}

const char output_failed[] = "crclist: cannot write to standard output (disk full?)\n";

// A list that does not reach its file whole must not end as a success: cut
// short, it would still pass verifile, checking fewer files.
TEST(Crclist, AListThatCannotBeWrittenFails)
{
    support::TempTree tree;
    tree.write("abc", "abc");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"abc"}, {"--help"}, {"--version"}}) {
        // Opening /dev/full works and writing to it fails, so the redirection succeeds and crclist
        // itself has to notice the error.
        support::RunResult r = run_redirected(tree, "", "/dev/full", args);
        EXPECT_EQ(output_failed, r.err) << args[0];
        EXPECT_EQ(1, r.status) << args[0];
    }
}

TEST(Crclist, AListCutShortOnAFullDiskFails)
{
    support::TempTree tree;
    std::string whole;
    for (int i = 0; i < 300; i++) {
        std::string name = "file" + std::to_string(i) + ".dat";
        tree.write("files/" + name, name);
        // Lines of 22 to 24 bytes, 7090 in all, far more than the one block allowed below. Only
        // the total size is compared, so directory order does not matter.
        whole += line_for(name, "files\\" + name);
    }
    // A file size limit of a block fills the disk after a few lines; the
    // signal that would end crclist is ignored, so that it sees the write
    // fail as on a full disk.
    support::RunResult r =
        run_redirected(tree, "trap '' XFSZ; ulimit -f 1;", tree.path("list.crc"), {"files\\*.dat"});
    EXPECT_EQ(output_failed, r.err);
    EXPECT_EQ(1, r.status);
    std::string cut = tree.read("list.crc");
    EXPECT_FALSE(cut.empty()) << "no line was written before the disk filled";
    EXPECT_LT(cut.size(), whole.size());
}

TEST(Crclist, Version)
{
    support::TempTree tree;
    support::RunResult r = programs::run(tree, "crclist", {"--version"});
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // version number open.
    EXPECT_EQ(r.out.rfind("crclist (deskprep) ", 0), 0u) << r.out;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
}

TEST(Crclist, UsageAndHelp)
{
    support::TempTree tree;
    support::RunResult bare = programs::run(tree, "crclist");
    EXPECT_EQ("", bare.out);
    EXPECT_EQ(0u, bare.err.find("Usage: CRCLIST")) << bare.err;
    // Wrong usage has a status of its own, apart from the 1 of a failed list, and its text goes to
    // standard error, where a redirected list cannot pick it up.
    EXPECT_EQ(2, bare.status);
    for (const char *option : {"/?", "--help"}) {
        support::RunResult help = programs::run(tree, "crclist", {option});
        EXPECT_NE(std::string::npos, help.out.find("CRCLIST *.* > CRCFILE.CRC")) << option;
        EXPECT_EQ("", help.err);
        EXPECT_EQ(0, help.status);
    }
}

}  // namespace
