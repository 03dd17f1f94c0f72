// Drives: the start-up drive and directory, the program's own path,
// per-drive current directories and true names.
#include <stdlib.h>
#include <unistd.h>

#include "host_fixture.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

// Gives an error as text, so that a comparison with a directory fails and shows the code. DRIVE
// counts from 0 for A:, and the root directory is "".
std::string current_dir(int drive)
{
    char buf[256];
    int error = os_get_current_dir(drive, buf, sizeof buf);
    return error ? "error " + std::to_string(error) : buf;
}

// One start-up situation. A drive value beginning with "@" is a directory below the test's tree;
// other values, such as ".." or "", are used as they are.
struct StartCase {
    const char *name;
    std::vector<std::pair<char, std::string>> drives;
    const char *cwd;   // the host's, below the tree
    char drive;        // the start-up drive
    const char *dir;   // its current directory
    const char *host;  // the process's working directory afterwards, below the tree
};

using HostStart = HostTest;
using HostDrives = HostTest;

TEST_F(HostStart, StartsOnTheDriveHoldingTheHostDirectory)
{
    // In the nested case c/Sub/Deep lies below both C: (c) and E: (c/Sub); E: is the closer one,
    // which leaves "Deep" as its directory. In the relative case ".." seen from c/Sub is c, which
    // leaves "Sub". Where no drive holds the host directory, the process moves to the root of the
    // chosen drive.
    const StartCase cases[] = {
        {"no drives: C: is the host directory", {}, "c/Sub", 'C', "", "c/Sub"},
        {"inside C:", {{'C', "@c"}}, "c/Sub/Deep", 'C', "Sub\\Deep", "c/Sub/Deep"},
        {"the deepest of nested drives",
         {{'C', "@c"}, {'E', "@c/Sub"}},
         "c/Sub/Deep",
         'E',
         "Deep",
         "c/Sub/Deep"},
        {"outside every drive: C:", {{'C', "@c"}, {'A', "@a"}}, "elsewhere", 'C', "", "c"},
        {"outside, no C:: the lowest letter",
         {{'E', "@e"}, {'D', "@d"}},
         "elsewhere",
         'D',
         "",
         "d"},
        {"a relative value", {{'C', ".."}}, "c/Sub", 'C', "Sub", "c/Sub"},
        {"an empty value maps nothing", {{'C', ""}, {'D', "@d"}}, "c", 'D', "", "d"},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Creates only the directories that the drives name. The cases share one tree, so
        // directories made for earlier ones are still there.
        for (const auto &[letter, value] : c.drives)
            if (!value.empty() && value[0] == '@')
                mkdir(value.substr(1));
        start(c.drives, c.cwd);
        EXPECT_EQ(os_get_drive(), c.drive - 'A');
        EXPECT_EQ(current_dir(c.drive - 'A'), c.dir);
        EXPECT_EQ(host_cwd(), path(c.host));
    }
}

class HostProgramPath : public HostTest {
  protected:
    // os_start with argv {INVOKED, "one", "Two"}; returns the new argv[0].
    std::string started_as(const std::string &invoked)
    {
        // The strings are kept in a member because argv points into them: they stay valid after
        // this function returns, until the next call replaces them. The pointers are taken only
        // when the list is complete.
        args = {invoked, "one", "Two"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        // The closing null pointer is not counted in argc.
        argv.push_back(nullptr);
        int argc = 3;
        char **p = argv.data();
        os_start(&argc, &p);
        EXPECT_EQ(argc, 3);
        EXPECT_STREQ(p[1], "one");
        EXPECT_STREQ(p[2], "Two");
        return p[0];
    }
    // Makes a file that counts as a program; the mode matters, since the lookup on PATH passes
    // over files that are not executable.
    void program(const std::string &relative)
    {
        write(relative, "#!/bin/true\n");
        chmod(relative, 0755);
    }
    std::vector<std::string> args;
};

TEST_F(HostProgramPath, AbsoluteAndRelativeNamesOnTheirDrive)
{
    program("c/Progs/AuInstal.exe");
    mkdir("d");
    set_drive_env({{'C', "@c"}, {'D', "@d"}});
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    EXPECT_EQ(started_as(path("c/Progs/AuInstal.exe")), "C:\\Progs\\AuInstal.exe");
    // The ".." is resolved before the name is turned into a DOS path, so both spellings give the
    // same result.
    EXPECT_EQ(started_as("./Progs/../Progs/AuInstal.exe"), "C:\\Progs\\AuInstal.exe");
}

TEST_F(HostProgramPath, LooksUpPathAndKeepsASymlinksName)
{
    write("bin/auinstal.exe");  // not executable: PATH goes on
    program("tools/deskprep");
    mkdir("tools2");
    // The link's target is relative to tools2, where the link lies. The expected name is that of
    // the link, not tools/deskprep, so a program started through it still sees the name it was
    // called by.
    ASSERT_EQ(symlink("../tools/deskprep", path("tools2/auinstal.exe").c_str()), 0);
    // "@" alone is the tree itself, so bin, tools and tools2 all lie on C:.
    set_drive_env({{'C', "@"}});
    setenv("PATH", (path("bin") + ":" + path("tools2")).c_str(), 1);
    ASSERT_EQ(chdir(path().c_str()), 0);
    EXPECT_EQ(started_as("auinstal.exe"), "C:\\tools2\\auinstal.exe");
}

TEST_F(HostProgramPath, AProgramOnNoDriveGetsTheFirstFreeLetter)
{
    program("floppy/AUINSTAL.EXE");
    mkdir("c");
    set_drive_env({{'C', "@c"}});
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    EXPECT_EQ(started_as(path("floppy/AUINSTAL.EXE")), "A:\\AUINSTAL.EXE");
    EXPECT_EQ(current_dir(0), "");
    EXPECT_EQ(os_get_drive(), 2);  // started in C:, stays there

    mkdir("a");
    // Now both A: and C: are taken, so the same program gets B:. The process is still in c from
    // the first start.
    set_drive_env({{'A', "@a"}, {'C', "@c"}});
    EXPECT_EQ(started_as(path("floppy/AUINSTAL.EXE")), "B:\\AUINSTAL.EXE");
}

TEST_F(HostProgramPath, StartedFromItsOwnDirectoryThatDirectoryIsCurrent)
{
    program("floppy/AUINSTAL.EXE");
    mkdir("c");
    set_drive_env({{'C', "@c"}});
    // Neither the host directory nor the program is on C:. Without the letter given to the
    // program's directory the start would fall back to C:; with it, the host directory lies on A:,
    // which becomes the current drive.
    ASSERT_EQ(chdir(path("floppy").c_str()), 0);
    EXPECT_EQ(started_as("./AUINSTAL.EXE"), "A:\\AUINSTAL.EXE");
    EXPECT_EQ(os_get_drive(), 0);
}

TEST_F(HostProgramPath, TheDeepestDriveHoldsTheProgram)
{
    program("c/floppy/setup");
    // The program is below both drives. A: is the deeper one, so the name is A:\setup and not
    // C:\floppy\setup.
    set_drive_env({{'C', "@c"}, {'A', "@c/floppy"}});
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    EXPECT_EQ(started_as(path("c/floppy/setup")), "A:\\setup");
}

TEST_F(HostDrives, EachDriveKeepsItsCurrentDirectoryAndTheProcessFollows)
{
    mkdir("c/Sub/Deep");
    mkdir("d/x");
    start_cd();

    EXPECT_EQ(os_change_dir("sub"), OS_OK);
    EXPECT_EQ(current_dir(2), "Sub");  // names as on disk
    EXPECT_EQ(host_cwd(), path("c/Sub"));

    // Another drive's directory changes without selecting it.
    EXPECT_EQ(os_change_dir("D:\\X"), OS_OK);
    EXPECT_EQ(os_get_drive(), 2);
    EXPECT_EQ(current_dir(3), "x");
    EXPECT_EQ(host_cwd(), path("c/Sub"));

    // Selecting a drive moves the process to the directory that drive had kept, here the x set
    // while C: was still current.
    os_select_drive(3);
    EXPECT_EQ(os_get_drive(), 3);
    EXPECT_EQ(host_cwd(), path("d/x"));
    os_file file;
    ASSERT_EQ(os_create("c:deep\\made.txt", &file), OS_OK);  // relative to C:'s own directory
    os_close(file);
    EXPECT_TRUE(exists("c/Sub/Deep/made.txt"));

    // 25 (Z:) and 0 (A:) are letters without a mapping; -1 and 26 lie outside the alphabet.
    for (int drive : {25, -1, 26, 0}) {
        os_select_drive(drive);  // names no drive: nothing changes
        EXPECT_EQ(os_get_drive(), 3);
    }
    os_select_drive(2);
    EXPECT_EQ(host_cwd(), path("c/Sub"));

    // ".." at the root stays at the root, so a path cannot climb out of the directory that the
    // drive maps to.
    EXPECT_EQ(os_change_dir("\\..\\.."), OS_OK);
    EXPECT_EQ(current_dir(2), "");
    EXPECT_EQ(host_cwd(), path("c"));
}

TEST_F(HostDrives, ChangeDirAndCurrentDirErrors)
{
    write("c/file");
    start_cd();
    EXPECT_EQ(os_change_dir("nodir"), OS_PATH_NOT_FOUND);
    // An existing file is refused with the same code as a missing directory, and so is a drive
    // letter that maps nothing. None of the three failures changes the current directory.
    EXPECT_EQ(os_change_dir("file"), OS_PATH_NOT_FOUND);
    EXPECT_EQ(os_change_dir("q:\\"), OS_PATH_NOT_FOUND);
    EXPECT_EQ(current_dir(2), "");

    char buf[4];
    // 16 is Q:, which is not mapped, and 26 is past Z:. Asking by number reports an invalid drive,
    // where the path "q:\" above gave path not found.
    EXPECT_EQ(os_get_current_dir(16, buf, sizeof buf), OS_INVALID_DRIVE);
    EXPECT_EQ(os_get_current_dir(26, buf, sizeof buf), OS_INVALID_DRIVE);
    mkdir("c/long");
    ASSERT_EQ(os_change_dir("long"), OS_OK);
    EXPECT_EQ(os_get_current_dir(2, buf, sizeof buf), OS_GENERAL_FAILURE);  // "long" needs 5
}

TEST_F(HostDrives, TrueNameIsOneTextForEverySpellingOfAFile)
{
    write("c/Dir/File.txt");
    mkdir("c/Other");
    ASSERT_EQ(symlink("Dir/File.txt", path("c/link.txt").c_str()), 0);
    // E: lies inside C:, so each file in Dir has a name on both drives. The current directory of
    // C: is Other, which is where "..\Dir" starts from.
    start({{'C', "@c"}, {'E', "@c/Dir"}}, "c/Other");
    const char *spellings[] = {
        "c:\\dir\\file.txt", "C:/DIR/FILE.TXT", "..\\Dir\\.\\File.txt", "\\Dir\\..\\dir\\file.TXT",
        "e:file.txt",        "E:\\FILE.TXT",    "\\link.txt",
    };
    for (const char *spelling : spellings) {
        SCOPED_TRACE(spelling);
        char buf[OS_TRUE_NAME_MAX];
        ASSERT_EQ(os_true_name(spelling, buf, sizeof buf), OS_OK);
        // The true name is in capitals, follows the symbolic link and uses the outer drive C: even
        // for paths given on E:. Two spellings of one file can thus be compared as plain text.
        EXPECT_STREQ(buf, "C:\\DIR\\FILE.TXT");
    }
    char buf[OS_TRUE_NAME_MAX];
    ASSERT_EQ(os_true_name("e:new.txt", buf, sizeof buf), OS_OK);  // need not exist
    EXPECT_STREQ(buf, "C:\\DIR\\NEW.TXT");
    // The last component may be missing, as new.txt was above, but its directory must exist.
    EXPECT_EQ(os_true_name("\\nodir\\new.txt", buf, sizeof buf), OS_PATH_NOT_FOUND);
    // "C:\DIR\FILE.TXT" has 15 characters, so a buffer of 15 lacks room for the closing NUL.
    EXPECT_EQ(os_true_name("c:\\dir\\file.txt", buf, 15), OS_GENERAL_FAILURE);  // 16 needed
    // The parent of Other is the root of C:, whose true name keeps its backslash.
    ASSERT_EQ(os_true_name("c:..", buf, sizeof buf), OS_OK);
    EXPECT_STREQ(buf, "C:\\");
}

}  // namespace
