// The DOS backend under DOSBox: PROBE.EXE exercises one area per run and
// the output pins what the backend and DOSBox's DOS do together (error
// codes included: DOSBox reports some as real DOS does not, e.g. 2 for a
// file in a missing directory where DOS says 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/dosbox/dosbox_harness.h"

namespace {

namespace fs = std::filesystem;
using dosbox::host_newlines;
using dosbox::Machine;
using dosbox::Outcome;
using dosbox::RunOptions;

class DosBoxBackend : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string why;
        if (dosbox::find_dosbox(&why).empty())
            GTEST_SKIP() << why;
        machine.drive('C');
        machine.copy_in(dosbox::harness_programs() / "PROBE.EXE", "C:\\PROBE.EXE");
    }

    Outcome probe(const std::string &arguments, const RunOptions &options = {})
    {
        Outcome run = machine.run("C:\\PROBE.EXE", arguments, options);
        EXPECT_EQ(run.problem, "") << run.log;
        return run;
    }

    Machine machine;
};

std::string sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto &line : lines)
        out += line + "\n";
    return out;
}

TEST_F(DosBoxBackend, ArgumentsAreSplitOnBlanksAndTabsAndArgv0IsTheOwnPath)
{
    struct Case {
        const char *typed;
        const char *expected;
    } cases[] = {
        {"args", "argc 2\nargv [C:\\PROBE.EXE]\nargv [args]\n"},
        {"args  one   two\tthree",
         "argc 5\nargv [C:\\PROBE.EXE]\nargv [args]\nargv [one]\nargv [two]\nargv [three]\n"},
        // DOS has no quoting: quotes stay in the words.
        {"args \"a b\" c:\\x\\y.txt", "argc 5\nargv [C:\\PROBE.EXE]\nargv [args]\nargv [\"a]\nargv "
                                      "[b\"]\nargv [c:\\x\\y.txt]\n"},
    };
    for (auto &c : cases) {
        Outcome run = probe(c.typed);
        EXPECT_EQ(host_newlines(run.out), c.expected) << c.typed;
        EXPECT_EQ(run.exit_code, 0) << c.typed;
    }
}

TEST_F(DosBoxBackend, ExitStatusComesFromOsExitOrMainsReturn)
{
    struct Case {
        const char *typed;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"return 9", 9}, {"exit 300", 300 & 0xFF}};
    for (auto &c : cases)
        EXPECT_EQ(probe(c.typed).exit_code, c.status) << c.typed;
}

TEST_F(DosBoxBackend, FilesCreateReadWriteSeekAndFail)
{
    Outcome run = probe("files");
    EXPECT_EQ(host_newlines(run.out),
              "create 0\nwrite 0\nwritten 11\nseek set 0\nposition 6\n"
              // A zero-byte write would truncate on DOS: the backend issues none.
              "write none 0\nclose 0\ncontent [hello world]\n"
              "open 0\nread 0\nread text [hello]\nseek cur 0\nposition 3\nseek end 0\nposition 11\n"
              "read at end 0\nread count 0\nconsole 0\nclose 0\nclose again 6\n"
              "truncate 0\ncontent [x]\n"
              "open missing 2\nopen in missing dir 3\ncreate in missing dir 3\nstdout console 0\n");
    EXPECT_EQ(machine.read_file("C:\\NEW.TXT"), "x");
}

TEST_F(DosBoxBackend, DirectoriesDrivesRenameDeleteAttributes)
{
    machine.drive('D');
    Outcome run = probe("dirs");
    EXPECT_EQ(
        host_newlines(run.out),
        "drive 2\ndir []\nmkdir 0\nmkdir again 5\nmkdir no parent 3\nmkdir nested 0\n"
        "chdir 0\ndir [SUB\\DEEP]\nchdir up 0\ndir [SUB]\nchdir missing 3\nchdir root 0\ndir []\n"
        "rename onto existing 5\nb [b]\nrename 0\na 2\nc [a]\nrename missing 2\n"
        "rename into dir 0\nsub c [a]\n"
        // DOSBox has no attributes: 4300h reports 20h and 4301h does nothing.
        "attr file 0\nattr file bits 32\nattr dir 0\nattr dir bits 16\nattr missing 2\n"
        "attr missing dir 2\nset attr 0\n"
        "delete 0\ndelete missing 2\ndelete in missing dir 2\n"
        "drive after bad select 2\ndir of bad drive 15\ndir of negative drive 15\n"
        "mkdir on D 0\nchdir on D 0\ndrive 2\ndir of D [WORK]\ndrive D 3\ndir [WORK]\n"
        "write on D 0\nD here [d]\ndrive C 2\ndir too small 31\n");
    auto c = dosbox::snapshot(machine.drive('C'), false);
    EXPECT_EQ(
        c,
        (std::map<std::string, std::string>{
            {"PROBE.EXE", c["PROBE.EXE"]}, {"SUB/", ""}, {"SUB/C.TXT", "a"}, {"SUB/DEEP/", ""}}));
    EXPECT_EQ(dosbox::snapshot(machine.drive('D'), false),
              (std::map<std::string, std::string>{{"WORK/", ""}, {"WORK/HERE.TXT", "d"}}));
}

TEST_F(DosBoxBackend, FindListsMatchesWithSizesAndReportsNoMatch)
{
    machine.write_file("C:\\one.txt", "x\n");
    machine.write_file("C:\\Two.TXT", "yy\n");
    machine.write_file("C:\\three.dat", "\n");
    fs::create_directories(machine.host_path("C:\\SUB"));
    machine.write_file("C:\\SUB\\four.txt", "four");
    struct Case {
        const char *pattern;
        const char *expected;  // sorted: the order is the host directory's
    } cases[] = {
        // DOSBox lists . and .. even at the root of a drive; DOS does not.
        {"*.*", ". <dir>\n.. <dir>\nONE.TXT 2\nPROBE.EXE 9022\nSUB <dir>\nTHREE.DAT 1\nTWO.TXT 3\n"
                "find next 18\nfound 7\n"},
        {"*.TXT", "ONE.TXT 2\nTWO.TXT 3\nfind next 18\nfound 2\n"},
        {"T?O.*", "TWO.TXT 3\nfind next 18\nfound 1\n"},
        {"SUB\\*.TXT", "FOUR.TXT 4\nfind next 18\nfound 1\n"},
        {"NONE.*", "find first 18\nfound 0\n"},
        {"NODIR\\*.*", "find first 3\nfound 0\n"},
    };
    std::string probe_size = std::to_string(fs::file_size(machine.host_path("C:\\PROBE.EXE")));
    for (auto &c : cases) {
        std::string expected = c.expected;
        if (auto at = expected.find("9022"); at != std::string::npos)
            expected.replace(at, 4, probe_size);
        Outcome run = probe(std::string("find ") + c.pattern);
        EXPECT_EQ(sorted_lines(host_newlines(run.out)), sorted_lines(expected)) << c.pattern;
    }
}

TEST_F(DosBoxBackend, EnvironmentVariablesAreReadExactly)
{
    RunOptions options;
    options.env = {{"FOO", "bar baz"}};
    Outcome run = probe("env FOO COMSPEC NOPE foo", options);
    // SET stores names in upper case; the lookup is exact, like getenv.
    EXPECT_EQ(host_newlines(run.out), "FOO [bar baz]\nCOMSPEC [Z:\\COMMAND.COM]\nNOPE 2\nfoo 2\n"
                                      "small buffer 31\nsmall buffer text []\n");
}

TEST_F(DosBoxBackend, TrueNamesAreFullUpperCaseAndResolved)
{
    fs::create_directories(machine.host_path("C:\\SUB"));
    machine.drive('D');
    RunOptions options;
    options.current_dir = "C:\\SUB";
    Outcome run =
        probe("truename a.txt ..\\b.txt C:\\Sub\\.\\X.Txt c:x.txt d:\\ q:\\a.txt \\nodir\\y.txt",
              options);
    // DOSBox checks neither the directory nor the file; an unknown drive is 3.
    EXPECT_EQ(
        host_newlines(run.out),
        "a.txt [C:\\SUB\\A.TXT]\n..\\b.txt [C:\\B.TXT]\nC:\\Sub\\.\\X.Txt [C:\\SUB\\X.TXT]\n"
        "c:x.txt [C:\\SUB\\X.TXT]\nd:\\ [D:\\]\nq:\\a.txt 3\n\\nodir\\y.txt [C:\\NODIR\\Y.TXT]\n"
        "too small 31\n");
}

TEST_F(DosBoxBackend, StandardInputArrivesAsRawChunks)
{
    RunOptions options;
    // CR LF and LF line ends, a Ctrl-Z inside (data when read from a file),
    // an empty line and a last line without an end.
    options.stdin_text = std::string("first line\r\nsecond\nthird \x1a after\r\n\r\nno end");
    Outcome run = probe("stdin", options);
    EXPECT_EQ(host_newlines(run.out), "line [first line]\nline [second]\nline [third ^ "
                                      "after]\nline []\nlast [no end]\nlines 4\n");

    Outcome empty = probe("stdin");
    EXPECT_EQ(host_newlines(empty.out), "lines 0\n");
}

TEST_F(DosBoxBackend, CommandsRunThroughComspecUpTo123Characters)
{
    Outcome run = probe("exec echo hi from child");
    std::string longest_echo;
    for (int n = 5; n < 123; ++n)
        longest_echo += static_cast<char>('a' + n % 26);
    EXPECT_EQ(host_newlines(run.out), "hi from child\nrun 0\nback [ok]\n" + longest_echo +
                                          "\nrun longest 0\nrun too long 31\n");
}

TEST_F(DosBoxBackend, ANestedProgramRunsInTheMemoryLeftAfterTheShrink)
{
    Outcome run = probe("exec C:\\PROBE.EXE args nested");
    EXPECT_EQ(
        host_newlines(run.out).rfind(
            "argc 3\nargv [C:\\PROBE.EXE]\nargv [args]\nargv [nested]\nrun 0\nback [ok]\n", 0),
        0u)
        << run.out;
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(DosBoxBackend, WithoutComspecNothingRuns)
{
    RunOptions options;
    options.env = {{"COMSPEC", ""}};
    Outcome run = probe("exec echo hi from child", options);
    EXPECT_EQ(host_newlines(run.out), "run 2\nback [ok]\nrun longest 2\nrun too long 31\n");
}

// A package is the stub with its payload appended: the header must declare
// only the stub, or DOS would load the payload too (or refuse the file).
TEST_F(DosBoxBackend, DataAppendedAfterTheImageIsNotLoaded)
{
    fs::path exe = machine.host_path("C:\\PROBE.EXE");
    {
        std::ofstream out(exe, std::ios::binary | std::ios::app);
        out << std::string(100000, '\xAA');
    }
    Outcome run = probe("args payload");
    EXPECT_EQ(host_newlines(run.out),
              "argc 3\nargv [C:\\PROBE.EXE]\nargv [args]\nargv [payload]\n");
}

}  // namespace
