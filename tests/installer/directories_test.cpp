// The two directories: how deskprep completes and normalises what it is
// given, what it refuses before touching the disk, and how making them and
// deploying into them ends. No command interpreter is set, so the package
// is copied but not unpacked.
#include <gtest/gtest.h>

#include "fixture.h"

namespace installer_test {
namespace {

const std::string AURORA_PROMPTS = program_prompt("c:\\aurora") + show_prompt("c:\\shows");
const std::string AURORA_HINT = "\nUse aurora.bat to run software.\n";

// The program and show directories that aurora.bat in HOST_DIR names.
struct Named {
    std::string program_dir;
    std::string show_dir;
};

Named named_in_batch(const Drives &d, const std::string &host_dir)
{
    std::string batch = d.read(host_dir + "/aurora.bat");
    // Line 10: program_dir + "470au " + show_dir.
    size_t start = batch.find("set el=99\r\n") + 11;
    std::string line = batch.substr(start, batch.find("\r\n", start) - start);
    size_t blank = line.rfind(' ');
    return {line.substr(0, blank - 5), line.substr(blank + 1)};
}

struct Answers {
    const char *what;
    std::string cwd;           // start directory below the tree
    std::string input;         // typed at the two prompts
    std::string program_host;  // where the program directory lands
    std::string program_dir;   // as the loader batch file names it
    std::string show_host;
    std::string show_dir;
};

// The directories are made full before they are used (our choice, where
// DOS would take a relative one relative to whatever is current at each
// step): a relative answer gets the current drive and directory in front,
// so "relative directory accepted as typed" holds only up to that.
const Answers answers[] = {
    {"two empty answers take the defaults", "c", "\n\n", "c/aurora", "c:\\aurora\\", "c/shows",
     "c:\\shows\\"},
    {"end of input takes both defaults", "c", "", "c/aurora", "c:\\aurora\\", "c/shows",
     "c:\\shows\\"},
    {"an answer cut by the end of input still counts", "c", "c:\\prog", "c/prog", "c:\\prog\\",
     "c/shows", "c:\\shows\\"},
    {"letters are lower-cased, a backslash appended", "c", "C:\\Aurora\nC:\\Shows\n", "c/aurora",
     "c:\\aurora\\", "c/shows", "c:\\shows\\"},
    {"a typed trailing backslash stays", "c", "C:\\Aurora\\\nc:\\shows\\\n", "c/aurora",
     "c:\\aurora\\", "c/shows", "c:\\shows\\"},
    {"a show directory at the root", "c", "\nc:\\\n", "c/aurora", "c:\\aurora\\", "c", "c:\\"},
    // A slash is no trailing separator; DOS takes the spelling all the same.
    {"a trailing slash", "c", "c:/aurora/\nc:/shows\n", "c/aurora", "c:/aurora/\\", "c/shows",
     "c:/shows\\"},
    {"a show directory inside the new program directory", "c", "c:\\aurora\nc:\\aurora\\shows\n",
     "c/aurora", "c:\\aurora\\", "c/aurora/shows", "c:\\aurora\\shows\\"},
    {"relative at the root", "c", "aurora\nshows\n", "c/aurora", "c:\\aurora\\", "c/shows",
     "c:\\shows\\"},
    {"relative below the root", "c/work", "aurora\nshows\n", "c/work/aurora", "c:\\work\\aurora\\",
     "c/work/shows", "c:\\work\\shows\\"},
    {"blanks before a relative directory go", "c/work", "  aurora\n shows\n", "c/work/aurora",
     "c:\\work\\aurora\\", "c/work/shows", "c:\\work\\shows\\"},
    {"no drive letter", "c/work", "\\aurora\n\\shows\n", "c/aurora", "c:\\aurora\\", "c/shows",
     "c:\\shows\\"},
    {"drive letter without the root", "c/work", "c:aurora\nc:shows\n", "c/work/aurora",
     "c:\\work\\aurora\\", "c/work/shows", "c:\\work\\shows\\"},
    {"a bare drive below its root is its current directory", "c/work", "c:\n\n", "c/work",
     "c:\\work\\", "c/shows", "c:\\shows\\"},
    {"a show directory on another drive", "c", "\nd:\\Shows\n", "c/aurora", "c:\\aurora\\",
     "d/shows", "d:\\shows\\"},
};

TEST(Directories, AnswersAreNormalised)
{
    for (const Answers &a : answers) {
        SCOPED_TRACE(a.what);
        Drives d;
        d.put_source();
        d.tree.mkdir("c/work");
        d.tree.mkdir("d");
        auto result = d.run({.input = a.input, .cwd = a.cwd, .extra_drives = {"D=d"}});
        std::string expected =
            BANNER + AURORA_PROMPTS + WAIT_LINES +
            dots(6 + d.deploy_copy_dots() + arrange_dots(3) + copy_dots(100) + 1) + AURORA_HINT +
            outcome(0);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.status, 0);
        ASSERT_TRUE(d.exists(a.program_host + "/aurora.bat"));
        Named named = named_in_batch(d, a.program_host);
        EXPECT_EQ(named.program_dir, a.program_dir);
        EXPECT_EQ(named.show_dir, a.show_dir);
        EXPECT_TRUE(d.exists(a.program_host + "/auinstal.exe"));
        EXPECT_TRUE(d.exists(a.program_host + "/auinstal.z"));
        EXPECT_FALSE(d.exists(a.program_host + "/letmeout.exe"));
        EXPECT_EQ(d.read(a.show_host + "/lumarc.ssf"), std::string(100, 's'));
    }
}

TEST(Directories, UpdateArgumentsAreNormalisedAlike)
{
    Drives d;
    d.put_source();
    auto result = d.run({.args = {"AUUPDATE", "C:\\Aurora\\", "C:\\SHOWS"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              BANNER + WAIT_LINES +
                  dots(6 + d.deploy_copy_dots() + arrange_dots(3) + copy_dots(100) + 1) +
                  AURORA_HINT + outcome(0));
    Named named = named_in_batch(d, "c/aurora");
    EXPECT_EQ(named.program_dir, "c:\\aurora\\");
    EXPECT_EQ(named.show_dir, "c:\\shows\\");
}

std::string name_of(size_t length, char c = 'p')
{
    return std::string(length, c);
}

// A path of LENGTH characters in levels of 8, the longest names DOS keeps
// ("pppppppp\pppppppp\ppp"), levels parted by SEPARATOR.
std::string levels_of(size_t length, char c, char separator)
{
    std::string path;
    while (path.size() < length)
        path += path.size() % 9 == 8 ? separator : c;
    return path;
}

struct Refused {
    const char *what;
    std::vector<std::string> args;  // empty: interactive
    std::string input;
    std::string cwd;
    std::string message;  // our line before the outcome
    int status;
    int prompts = 2;  // shown when interactive: an overlong answer ends at once
};

const std::string PROGRAM_TOO_LONG = "The program directory name is too long.";
const std::string SHOW_TOO_LONG = "The show directory name is too long.";
const std::string AT_ROOT = "The program directory cannot be the root of a drive.";
const std::string NO_PROGRAM_DRIVE = "The program directory is on a drive that does not exist.";
const std::string NO_SHOW_DRIVE = "The show directory is on a drive that does not exist.";

// Names built from the program directory take up to 12 more characters,
// those from the show directory 10, and neither may pass 79; a show
// directory of 69 (which those names would allow) was made one character
// short, since only 65 characters of a directory part are kept.
const Refused refused[] = {
    {"program directory at the root", {}, "c:\\\n\n", "c", AT_ROOT, 4},
    {"bare drive at its root", {}, "c:\n\n", "c", AT_ROOT, 4},
    {"blanks only", {}, "   \n\n", "c", AT_ROOT, 4},
    {"empty program directory argument", {"xxupdate", "", "c:\\shows"}, "", "c", AT_ROOT, 4},
    {"root argument on another drive", {"xxupdate", "d:\\", "c:\\shows"}, "", "c", AT_ROOT, 4},
    // A root under another spelling: selecting it would have deleted C:'s
    // own start-up files.
    {"root as a directory's parent",
     {"auupdate", "c:\\aurora\\..", "c:\\shows"},
     "",
     "c",
     AT_ROOT,
     4},
    {"root as dot", {"auupdate", "c:\\.", "c:\\shows"}, "", "c", AT_ROOT, 4},
    {"root with two backslashes", {"auupdate", "c:\\\\", "c:\\shows"}, "", "c", AT_ROOT, 4},
    {"root as dot without a drive", {"auupdate", "\\.\\", "c:\\shows"}, "", "c", AT_ROOT, 4},
    {"root through dot and dot-dot",
     {"auupdate", "c:\\aurora\\.\\..\\", "c:\\shows"},
     "",
     "c",
     AT_ROOT,
     4},
    {"root in upper case through dot-dot",
     {"auupdate", "C:\\AURORA\\..\\.", "c:\\shows"},
     "",
     "c",
     AT_ROOT,
     4},
    {"dot-dot above the root", {"auupdate", "c:\\..\\..", "c:\\shows"}, "", "c", AT_ROOT, 4},
    {"typed root through dot-dot", {}, "c:\\aurora\\..\n\n", "c", AT_ROOT, 4},
    {"typed relative dot-dot", {}, "..\n\n", "c/work", AT_ROOT, 4},
    {"program directory on a drive that does not exist",
     {"auupdate", "q:\\aurora", "c:\\shows"},
     "",
     "c",
     NO_PROGRAM_DRIVE,
     4},
    {"typed program directory on a drive that does not exist",
     {},
     "q:\\aurora\n\n",
     "c",
     NO_PROGRAM_DRIVE,
     4},
    {"show directory on a drive that does not exist",
     {"auupdate", "c:\\aurora", "q:\\shows"},
     "",
     "c",
     NO_SHOW_DRIVE,
     5},
    {"relative show directory on a drive that does not exist",
     {"auupdate", "c:\\aurora", "q:shows"},
     "",
     "c",
     NO_SHOW_DRIVE,
     5},
    {"typed program directory of 80 characters",
     {},
     "c:\\" + name_of(77) + "\n\n",
     "c",
     PROGRAM_TOO_LONG,
     4,
     1},
    {"typed program directory of 200 characters",
     {},
     name_of(200) + "\n\n",
     "c",
     PROGRAM_TOO_LONG,
     4,
     1},
    {"typed show directory of 100 characters",
     {},
     "\n" + name_of(100) + "\n",
     "c",
     SHOW_TOO_LONG,
     5},
    {"program argument of 80 characters",
     {"auupdate", "c:\\" + name_of(76) + "\\", "c:\\s"},
     "",
     "c",
     PROGRAM_TOO_LONG,
     4},
    {"program argument of 79 characters without backslash",
     {"auupdate", "c:\\" + name_of(76), "c:\\s"},
     "",
     "c",
     PROGRAM_TOO_LONG,
     4},
    {"program directory of 68 characters",
     {"auupdate", "c:\\" + name_of(64) + "\\", "c:\\s"},
     "",
     "c",
     PROGRAM_TOO_LONG,
     4},
    {"program directory of 68 once completed",
     {"auupdate", name_of(59), "c:\\s"},
     "",
     "c/work",
     PROGRAM_TOO_LONG,
     4},
    {"show directory of 69 characters",
     {"auupdate", "c:\\p", "c:\\" + name_of(65) + "\\"},
     "",
     "c",
     SHOW_TOO_LONG,
     5},
    {"show argument of 200 characters",
     {"auupdate", "c:\\p", name_of(200)},
     "",
     "c",
     SHOW_TOO_LONG,
     5},
    {"program directory is checked first",
     {"auupdate", "c:\\" + name_of(100), "c:\\" + name_of(100)},
     "",
     "c",
     PROGRAM_TOO_LONG,
     4},
};

TEST(Directories, RefusedBeforeTheDiskIsTouched)
{
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        Drives d;
        d.put_source();
        d.tree.mkdir("c/work");
        d.tree.mkdir("d");
        auto before = d.tree.list();
        auto result =
            d.run({.args = r.args, .input = r.input, .cwd = r.cwd, .extra_drives = {"D=d"}});
        // A refusal's reason starts a line of its own, also after a prompt.
        std::string prompts;
        if (r.args.empty())
            prompts = (r.prompts == 2 ? AURORA_PROMPTS : program_prompt("c:\\aurora")) + "\n";
        EXPECT_EQ(result.out, BANNER + prompts + r.message + outcome(r.status));
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(d.tree.list(), before);
    }
}

// A name that is no root in its spelling can still lead to one on disk.
TEST(Directories, ProgramDirectoryThatIsARootOnDiskIsRefused)
{
    Drives d;
    d.put_source();
    d.write("c/config.sys", "FILES=40\r\n");
    fs::create_directory_symlink(".", d.host("c/link"));
    auto before = d.tree.list();
    auto result = d.run({.args = {"auupdate", "c:\\link", "c:\\shows"}, .comspec = true});
    EXPECT_EQ(result.out, BANNER + WAIT_LINES + ".\n" + AT_ROOT + outcome(4));
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(d.tree.list(), before);

    // D: the whole tree, C: a directory of it: a link in D: to C:'s
    // directory is C:'s root, which no name on D: can tell.
    fs::remove(d.host("c/link"));
    fs::create_directory_symlink("c", d.host("link"));
    before = d.tree.list();
    result = d.run(
        {.args = {"auupdate", "d:\\link", "c:\\shows"}, .comspec = true, .extra_drives = {"D=."}});
    EXPECT_EQ(result.out, BANNER + WAIT_LINES + ".\n" + AT_ROOT + outcome(4));
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(d.tree.list(), before);
}

// What DOS refuses to make, whatever DOSBox and DOSBox-X make of it on a
// directory mount: a name with a wildcard, and NUL, DOS's null device in
// any directory, as a show directory.
TEST(Directories, WildcardsAndDevicesMakeNoDirectory)
{
    struct Case {
        const char *program_dir;
        const char *show_dir;
        int status;
        const char *not_made;
    };
    for (const Case &c : {Case{"c:\\au*ra", "c:\\shows", 4, "c/au*ra"},
                          Case{"c:\\aurora", "c:\\aurora\\nul", 5, "c/aurora/nul"}}) {
        Drives d;
        d.put_source();
        auto result = d.run({.args = {"auupdate", c.program_dir, c.show_dir}});
        EXPECT_EQ(result.status, c.status) << c.not_made;
        EXPECT_EQ(result.out, BANNER + WAIT_LINES + "." + outcome(c.status)) << c.not_made;
        EXPECT_FALSE(d.exists(c.not_made));
    }
}

// Blanks before a full path stay part of it, as typed: the directory is
// made, but no name built from it reaches it.
TEST(Directories, BlanksBeforeAFullPathStay)
{
    Drives d;
    d.put_source();
    auto result = d.run({.input = "  c:\\aurora\n\n"});
    EXPECT_EQ(result.status, 6);
    EXPECT_EQ(result.out, BANNER + AURORA_PROMPTS + WAIT_LINES + "." + outcome(6));
    EXPECT_TRUE(fs::is_directory(d.host("c/aurora")));
    EXPECT_FALSE(d.exists("c/aurora/auinstal.exe"));
}

// The longest directories that still work, and every name built from them.
TEST(Directories, LongestDirectoriesInstall)
{
    Drives d;
    d.put_source();
    std::string program = levels_of(63, 'p', '/');
    std::string show = levels_of(64, 's', '/');
    // The install makes the last level of each.
    d.tree.mkdir("c/" + program.substr(0, program.rfind('/')));
    d.tree.mkdir("c/" + show.substr(0, show.rfind('/')));
    auto result = d.run({.args = {"auupdate", "c:\\" + levels_of(63, 'p', '\\'),
                                  "c:\\" + levels_of(64, 's', '\\')}});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(d.exists("c/" + program + "/auinstal.exe"));
    EXPECT_TRUE(d.exists("c/" + program + "/aurora.bat"));
    EXPECT_EQ(d.read("c/" + show + "/lumarc.ssf"), std::string(100, 's'));
}

struct Failure {
    const char *what;
    std::vector<std::string> args;
    std::string prepare;  // a directory (ending in /) or file to put in place first
    int status;
    std::vector<std::string> present;  // afterwards
    std::vector<std::string> absent;
};

// What ends the deployment, and what stays on disk.
const Failure failures[] = {
    {"parent of the program directory missing",
     {"auupdate", "c:\\new\\aurora", "c:\\shows"},
     "",
     4,
     {},
     {"c/new", "c/shows"}},
    {"program directory inside a new show directory",
     {"auupdate", "c:\\shows\\aurora", "c:\\shows"},
     "",
     4,
     {},
     {"c/shows"}},
    {"parent of the show directory missing",
     {"auupdate", "c:\\aurora", "c:\\new\\shows"},
     "",
     5,
     {"c/aurora/"},
     {"c/new", "c/aurora/auinstal.exe"}},
    // Nothing can be made in it, which is known before the show directory
    // is made.
    {"a file where the program directory should be",
     {"auupdate", "c:\\aurora", "c:\\shows"},
     "c/aurora",
     6,
     {},
     {"c/aurora/", "c/shows"}},
    {"a read-only letmeout.exe left behind",
     {"auupdate", "c:\\aurora", "c:\\shows"},
     "c/aurora/letmeout.exe",
     6,
     {"c/aurora/auinstal.exe", "c/aurora/auinstal.z"},
     {"c/aurora/aurora.bat"}},
    {"a loader batch file that cannot be created",
     {"auupdate", "c:\\aurora", "c:\\shows"},
     "c/aurora/aurora.bat/",
     8,
     {"c/aurora/auinstal.z", "c/shows/lumarc.ssf"},
     {"c/aurora/letmeout.exe"}},
    {"a read-only loader batch file",
     {"auupdate", "c:\\aurora", "c:\\shows"},
     "c/aurora/aurora.bat",
     8,
     {"c/aurora/auinstal.z", "c/shows/lumarc.ssf"},
     {"c/aurora/letmeout.exe"}},
};

TEST(Directories, DeploymentFailuresEndTheRun)
{
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.what);
        Drives d;
        d.put_source();
        if (!f.prepare.empty()) {
            if (f.prepare.back() == '/') {
                d.tree.mkdir(f.prepare);
            } else {
                d.write(f.prepare, "old");
                d.make_read_only(f.prepare);
            }
        }
        auto result = d.run({.args = f.args});
        EXPECT_EQ(result.status, f.status);
        EXPECT_EQ(result.out.substr(result.out.size() - outcome(f.status).size()),
                  outcome(f.status));
        for (const std::string &p : f.present) {
            EXPECT_TRUE(d.exists(p.back() == '/' ? p.substr(0, p.size() - 1) : p)) << p;
            if (p.back() == '/')
                EXPECT_TRUE(fs::is_directory(d.host(p))) << p;
        }
        for (const std::string &p : f.absent)
            EXPECT_FALSE(d.exists(p)) << p;
    }
}

// The row of dots up to each failure, exactly.
TEST(Directories, FailureMessagesFollowTheirDots)
{
    {
        Drives d;
        d.put_source();
        auto result = d.run({.args = {"auupdate", "c:\\new\\aurora", "c:\\shows"}});
        EXPECT_EQ(result.out, BANNER + WAIT_LINES + "." + outcome(4));
    }
    {
        Drives d;
        d.put_source();
        auto result = d.run({.args = {"auupdate", "c:\\aurora", "c:\\new\\shows"}});
        EXPECT_EQ(result.out, BANNER + WAIT_LINES + "." + outcome(5));
    }
    {
        // Without an archive anywhere: the installer is copied, then the end.
        Drives d;
        d.put_installer();
        d.write("a/lumarc.ssf", "s");
        auto result = d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
        EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                                  dots(2 + copy_dots(file_size(d.host("a/AUINSTAL.EXE")))) +
                                  outcome(6));
        EXPECT_EQ(result.status, 6);
        EXPECT_TRUE(d.read("c/aurora/auinstal.exe") == d.read("a/AUINSTAL.EXE"))
            << "c/aurora/auinstal.exe differs";
        EXPECT_FALSE(d.exists("c/aurora/letmeout.exe"));
    }
    {
        Drives d;
        d.put_source();
        d.tree.mkdir("c/aurora/aurora.bat");
        auto result = d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
        EXPECT_EQ(result.out,
                  BANNER + WAIT_LINES +
                      dots(6 + d.deploy_copy_dots() + arrange_dots(3) + copy_dots(100)) +
                      outcome(8));
    }
}

// An archive that an earlier run left in the program directory is unpacked
// when the source has none.
TEST(Directories, ArchiveOfAnEarlierRunIsUsed)
{
    Drives d;
    d.put_installer();
    d.write("c/aurora/auinstal.z", empty_package(2048, 'o'));
    auto result = d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                              dots(6 + copy_dots(file_size(d.host("a/AUINSTAL.EXE"))) +
                                   copy_dots(2048) + arrange_dots(3) + 1) +
                              AURORA_HINT + outcome(0));
    EXPECT_FALSE(d.exists("c/shows/lumarc.ssf"));
}

TEST(Directories, ShowSettingsAndLeftovers)
{
    Drives d;
    d.put_source();
    d.write("c/aurora/letmeout.exe", "left by an interrupted run");
    d.write("c/shows/lumarc.ssf", "older settings, longer than the new ones");
    auto result = d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(d.exists("c/aurora/letmeout.exe"));
    EXPECT_EQ(d.read("c/shows/lumarc.ssf"), std::string(100, 's'));

    Drives r;
    r.put_source();
    r.write("c/shows/lumarc.ssf", "kept");
    r.make_read_only("c/shows/lumarc.ssf");
    result = r.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(r.read("c/shows/lumarc.ssf"), "kept");
    EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                              dots(6 + r.deploy_copy_dots() + arrange_dots(3) + 1) + AURORA_HINT +
                              outcome(0));
}

// The show directory spelled like the source directory: the settings file
// would be copied onto itself.
TEST(Directories, ShowDirectoryIsTheSource)
{
    Drives d;
    d.put_source();
    auto result = d.run({.args = {"auupdate", "c:\\aurora", "a:\\"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(d.read("a/lumarc.ssf"), std::string(100, 's'));
    EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                              dots(6 + d.deploy_copy_dots() + arrange_dots(3) + 1) + AURORA_HINT +
                              outcome(0));
}

}  // namespace
}  // namespace installer_test
