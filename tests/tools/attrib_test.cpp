// attrib.exe, run as the installer runs it: through the interpreter, found
// along PATH.
//
// Only read-only can be observed here: on the host it is the owner-write
// bit. Hidden has no meaning on an ordinary Linux file system, so +h and -h
// are only shown to be accepted.
#include "tools_fixture.h"

namespace tools_test {
namespace {

class Attrib : public DosTree {
  protected:
    support::RunResult attrib(const std::string &args)
    {
        return command("attrib.exe " + args, {TOOLS_BIN_DIR});
    }
    bool read_only(const std::string &name)
    {
        return (mode_of("c/work/" + name) & 0200) == 0;
    }
};

TEST_F(Attrib, SetsAndClearsReadOnlyOnTheFilesAPatternMatches)
{
    put("c/work/a.txt", "a");
    put("c/work/B.TXT", "b");
    put("c/work/c.dat", "c");
    tree.mkdir("c/work/d.txt");
    mode_t directory_mode = mode_of("c/work/d.txt");

    support::RunResult r = attrib("+r *.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(read_only("a.txt"));
    EXPECT_TRUE(read_only("B.TXT"));
    EXPECT_FALSE(read_only("c.dat"));
    EXPECT_EQ(mode_of("c/work/d.txt"), directory_mode) << "directories are left alone";

    // The installer's own command line.
    r = attrib("-r -h *.*");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"a.txt", "B.TXT", "c.dat"})
        EXPECT_FALSE(read_only(name)) << name;
}

TEST_F(Attrib, TakesADosPathAndSwitchesAfterTheName)
{
    put("c/data/x.cfg", "x");
    put("c/data/y.cfg", "y");
    support::RunResult r = attrib("C:\\DATA\\X.* +R");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of("c/data/x.cfg") & 0200, 0u);
    EXPECT_NE(mode_of("c/data/y.cfg") & 0200, 0u);
}

TEST_F(Attrib, ListsFilesWithTheirAttributes)
{
    put("c/work/ro.txt", "r", 0444);
    put("c/work/rw.txt", "w");
    support::RunResult r = attrib("..\\work\\*.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // "A  SHR     C:\WORK\NAME": the flags, then the full DOS name.
    std::map<std::string, std::string> lines;
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        std::string line = r.out.substr(start, end - start);
        start = end + 1;
        ASSERT_GT(line.size(), 11u) << line;
        lines[line.substr(11)] = line.substr(0, 11);
    }
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The backend gives the directory's name in its own letter case.
    auto flags = [&](const std::string &name) {
        for (auto &[path, f] : lines)
            if (path.size() > 8 && path.substr(0, 3) == "C:\\" &&
                path.substr(path.size() - name.size()) == name)
                return f;
        return std::string("missing");
    };
    EXPECT_EQ(flags("ro.txt")[5], 'R') << r.out;
    EXPECT_EQ(flags("rw.txt")[5], ' ') << r.out;
}

TEST_F(Attrib, AcceptsHiddenSwitches)
{
    put("c/work/a.txt", "a");
    EXPECT_EQ(attrib("+h a.txt").status, 0);
    EXPECT_EQ(attrib("-h a.txt").status, 0);
    EXPECT_EQ(tree.read("c/work/a.txt"), "a");
}

TEST_F(Attrib, ReportsWhatItCannotDo)
{
    put("c/work/a.txt", "a");
    // A bad command line ends with 2, what could not be done with 1.
    struct {
        const char *args;
        int status;
        const char *err;
    } rows[] = {
        {"+r *.xyz", 1, "File not found - *.xyz\n"},
        {"+r a.txt none.txt", 1, "File not found - none.txt\n"},
        {"*.xyz", 1, "File not found - *.xyz\n"},
        {"+x a.txt", 2, "Invalid switch - +x\n"},
        {"+r", 2, "Required parameter missing\n"},
    };
    for (auto &row : rows) {
        support::RunResult r = attrib(row.args);
        EXPECT_EQ(r.status, row.status) << row.args;
        EXPECT_EQ(r.err, row.err) << row.args;
    }
    // The name that did match was still changed.
    EXPECT_EQ(mode_of("c/work/a.txt") & 0200, 0u);
}

TEST_F(Attrib, ExplainsItself)
{
    for (const char *arg : {"/?", "--help"}) {
        support::RunResult r = attrib(arg);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("ATTRIB [+R | -R] [+H | -H]"), std::string::npos);
    }
}

}  // namespace
}  // namespace tools_test
