// deskprep under DOSBox: where the user stands after the run. DOS keeps the
// current drive and each drive's current directory system-wide, so the
// runner reports them after the installer has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dosbox/dosbox_harness.h"

namespace {

namespace fs = std::filesystem;
using dosbox::Machine;
using dosbox::Outcome;

struct Case {
    const char *name;
    const char *start_dir;
    const char *arguments;
    int exit_code;
    std::vector<std::string> directories_after;  // current drive first
};

TEST(DeskprepUnderDosBox, EndsOnTheStartDriveAndDirectory)
{
    std::string why;
    if (dosbox::find_dosbox(&why).empty())
        GTEST_SKIP() << why;
    fs::path deskprep = dosbox::product_programs() / "DESKPREP.EXE";
    if (!fs::exists(deskprep))
        GTEST_SKIP() << "DESKPREP.EXE is not part of this DOS build";

    // No package on A:, so each install ends with code 6 right after it
    // has entered the program directory.
    const Case cases[] = {
        // Only the start drive is restored; the program directory's drive
        // keeps the program directory.
        {"program directory on another drive",
         "C:\\START",
         "auupdate d:\\aurora c:\\shows",
         6,
         {"C:\\START", "A:\\", "D:\\AURORA"}},
        {"program directory on the start drive",
         "C:\\START",
         "auupdate c:\\aurora c:\\shows",
         6,
         {"C:\\START", "A:\\", "D:\\"}},
        // Started at a root, the user is taken back to that root, not left
        // in the program directory of the same drive.
        {"started at a drive root",
         "C:\\",
         "auupdate c:\\aurora c:\\shows",
         6,
         {"C:\\", "A:\\", "D:\\"}},
        {"help", "C:\\START", "?", 1, {"C:\\START", "A:\\", "D:\\"}},
    };
    for (const Case &c : cases) {
        Machine m;
        m.drive('A');
        m.drive('D');
        fs::create_directories(m.drive('C') / "START");
        m.copy_in(deskprep, "A:\\AUINSTAL.EXE");
        dosbox::RunOptions options;
        options.current_dir = c.start_dir;
        Outcome run = m.run("A:\\AUINSTAL.EXE", c.arguments, options);
        ASSERT_EQ(run.problem, "") << c.name << "\n" << run.log;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.out;
        EXPECT_EQ(run.directories_after, c.directories_after) << c.name;
    }
}

}  // namespace
