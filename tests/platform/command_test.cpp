// Running COMSPEC /c TEXT: when nothing runs, and what the child gets.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "host_fixture.h"
#include "platform/platform.h"

namespace {

// Puts a recording program in the place of COMSPEC. The child writes KEY=value lines to the file
// that PLATFORM_RECORD names, and the tests read them back from the tree; they never see the child
// directly.
class HostCommand : public HostTest {
  protected:
    void SetUp() override
    {
        HostTest::SetUp();
        setenv("PLATFORM_RECORD", path("record.txt").c_str(), 1);
        setenv("COMSPEC", PLATFORM_RECORD_PROGRAM, 1);
    }
    // The recorder's lines with KEY, in order; empty when it did not run.
    std::vector<std::string> recorded(const std::string &key) const
    {
        std::istringstream in(read("record.txt"));
        std::vector<std::string> values;
        // The "=" is part of the comparison, so a key does not match a longer one. The value runs
        // to the end of the line and may hold further "=" signs, as env=DOS_DRIVE_C=... does.
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, key.size() + 1, key + "=") == 0)
                values.push_back(line.substr(key.size() + 1));
        return values;
    }
    // The record is not removed between commands, so a false result is only to be expected before
    // the first successful run of a test.
    bool ran() const
    {
        return exists("record.txt");
    }
};

using Strings = std::vector<std::string>;

TEST_F(HostCommand, NothingRunsWithoutComspecOrWithTooLongAText)
{
    start_cd();
    unsetenv("COMSPEC");
    EXPECT_NE(os_run_command("attrib.exe -r -h *.*"), OS_OK);
    EXPECT_FALSE(ran());

    // COMSPEC is valid again, so that the next failure can only come from the length:
    // OS_COMMAND_MAX + 1 characters are refused, and exactly OS_COMMAND_MAX arrive uncut.
    setenv("COMSPEC", PLATFORM_RECORD_PROGRAM, 1);
    EXPECT_NE(os_run_command(std::string(OS_COMMAND_MAX + 1, 'x').c_str()), OS_OK);
    EXPECT_FALSE(ran());
    std::string longest(OS_COMMAND_MAX, 'y');
    EXPECT_EQ(os_run_command(longest.c_str()), OS_OK);
    EXPECT_EQ(recorded("argv"), (Strings{PLATFORM_RECORD_PROGRAM, "/c", longest}));

    // Here the error code is checked instead of ran(), since the run above has already left a
    // record.
    setenv("COMSPEC", "c:\\nothing\\here.com", 1);
    EXPECT_EQ(os_run_command("dir"), OS_FILE_NOT_FOUND);
}

TEST_F(HostCommand, TheChildStartsInTheCurrentDirectoryWithTheDrives)
{
    mkdir("c/Prog");
    mkdir("d/data");
    setenv("DOS_DRIVE_Q", "", 1);                // maps nothing, so the child does not get it
    start({{'C', "c"}, {'D', "./c/../d"}}, "");  // relative values, from the host directory
    // The host's working directory moves about; the child's follows the current drive.
    ASSERT_EQ(os_change_dir("d:\\DATA"), OS_OK);
    ASSERT_EQ(os_change_dir("c:\\prog"), OS_OK);
    // Drives count from 0 for A:, so 3 is D:. The chdir that follows takes the process elsewhere,
    // so the child can only reach d/data if os_run_command goes there itself.
    os_select_drive(3);
    ASSERT_EQ(chdir("/"), 0);

    ASSERT_EQ(os_run_command("letmeout.exe -o > nul"), OS_OK);
    EXPECT_EQ(recorded("argv"), (Strings{PLATFORM_RECORD_PROGRAM, "/c", "letmeout.exe -o > nul"}));
    EXPECT_EQ(recorded("cwd"), Strings{path("d/data")});
    // The child starts in another directory, where relative values would name other places; it
    // therefore gets absolute ones, with "./c/../d" reduced to d.
    EXPECT_EQ(recorded("env"), (Strings{"DOS_DRIVE_C=" + path("c"), "DOS_DRIVE_D=" + path("d")}));
}

TEST_F(HostCommand, TheDefaultDriveAndTheProgramsOwnLetterGoToTheChild)
{
    write("floppy/AUINSTAL.EXE");
    chmod("floppy/AUINSTAL.EXE", 0755);
    mkdir("c");
    // With no drives set, the host directory becomes C:, and the directory of the program, which
    // lies outside it, gets the free letter A:. The child must be told of both.
    set_drive_env({});
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    std::string self = path("floppy/AUINSTAL.EXE");
    // os_start may replace the argument vector through p, so the result is read from p and not
    // from argv.
    char *argv[] = {&self[0], nullptr};
    int argc = 1;
    char **p = argv;
    os_start(&argc, &p);
    ASSERT_STREQ(p[0], "A:\\AUINSTAL.EXE");

    ASSERT_EQ(os_run_command("x"), OS_OK);
    EXPECT_EQ(recorded("env"),
              (Strings{"DOS_DRIVE_A=" + path("floppy"), "DOS_DRIVE_C=" + path("c")}));
    EXPECT_EQ(recorded("cwd"), Strings{path("c")});
}

// The program itself ignores SIGPIPE from os_start on; what it runs gets the
// signal as the program got it.
TEST_F(HostCommand, TheChildGetsSigpipeAsTheProgramGotIt)
{
    mkdir("c");
    set_drive_env({{'C', "@c"}});
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    struct sigaction saved;
    struct sigaction initial = {};
    initial.sa_handler = SIG_DFL;
    // The test runner may itself have been started with SIGPIPE ignored, so the default is set
    // explicitly and the old action kept for the end of the test.
    ASSERT_EQ(sigaction(SIGPIPE, &initial, &saved), 0);  // as a shell starts a program
    std::string self = PLATFORM_RECORD_PROGRAM;
    char *argv[] = {&self[0], nullptr};
    int argc = 1;
    char **p = argv;
    os_start(&argc, &p);
    struct sigaction now;
    // A null new action only queries: this shows that the program ignores the signal by now, so
    // "default" in the record means it was put back for the child.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ASSERT_EQ(os_run_command("x"), OS_OK);
    EXPECT_EQ(recorded("sigpipe"), Strings{"default"});
    sigaction(SIGPIPE, &saved, nullptr);
}

TEST_F(HostCommand, ComspecIsADosPathFirst)
{
    start_cd();
    mkdir("c/Tools");
    // The other tests give COMSPEC as a host path. This copy lies on C: in mixed case and is named
    // in capitals, so it is found only by DOS rules; the child's argv[0] is then the host path as
    // spelled on disk.
    std::filesystem::copy_file(PLATFORM_RECORD_PROGRAM, path("c/Tools/Cmd.Exe"));
    chmod("c/Tools/Cmd.Exe", 0755);
    setenv("COMSPEC", "C:\\TOOLS\\CMD.EXE", 1);
    ASSERT_EQ(os_run_command("ver"), OS_OK);
    EXPECT_EQ(recorded("argv"), (Strings{path("c/Tools/Cmd.Exe"), "/c", "ver"}));
}

}  // namespace
