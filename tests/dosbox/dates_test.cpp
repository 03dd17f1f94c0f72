// The dates the package stub gives the files it unpacks (INT 21h AX=5701h,
// the date and time of each entry), where a DOS keeps them: DOSBox-X on a
// FAT image. DOSBox 0.74 ignores the call on an image and on a directory,
// and DOSBox-X on a directory mount (see dosbox-x/README.md), so a run there
// would show only the time of unpacking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "tests/dosbox/dosbox_harness.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Local time, as DOS keeps it and as mkpackage and mtools read it.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::time_t modified(const fs::path &file)
{
    struct stat st = {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : -1;
}

TEST(PackageDates, SurviveTheUnpackOnAFatImageUnderDosboxX)
{
    std::string why;
    if (dosbox::find_emulator(dosbox::Emulator::DOSBOX_X, &why).empty())
        GTEST_SKIP() << why;
    // The first time DOS can keep, and late ones; DOS keeps seconds in
    // steps of two. Not after February 2100: mtools takes 2100 for a leap
    // year, and mcopy -m gives a file of 2107-12-31 the date 2108-01-01.
    const std::map<std::string, std::time_t> dated = {
        {"EARLIEST.TXT", local_time(1980, 1, 1, 0, 0, 0)},
        {"SHOW.VIN", local_time(1994, 6, 15, 13, 45, 30)},
        {"LATE.EXE", local_time(2099, 12, 31, 23, 59, 58)},
    };
    support::TempTree staging;
    support::RunOptions make;
    make.args = {"-o", staging.path("PKG.EXE"), "--dos"};
    for (auto &[name, time] : dated) {
        staging.write(name, name + " of the package\r\n");
        struct timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, staging.path(name).c_str(), times, 0), 0) << name;
        make.args.push_back(staging.path(name));
    }
    support::RunResult made = support::run(support::bin("mkpackage"), make);
    ASSERT_EQ(made.status, 0) << made.err;

    dosbox::Machine machine(dosbox::Emulator::DOSBOX_X);
    machine.use_image('A');
    machine.copy_in(staging.path("PKG.EXE"), "A:\\PKG.EXE");
    dosbox::RunOptions options;
    options.current_dir = "A:\\";
    dosbox::Outcome run = machine.run("A:\\PKG.EXE", "-o", options);
    ASSERT_EQ(run.problem, "") << run.log;
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    for (auto &[name, time] : dated) {
        fs::path unpacked = machine.drive('A') / name;
        ASSERT_TRUE(fs::exists(unpacked)) << name << " was not unpacked:\n" << run.out;
        EXPECT_EQ(modified(unpacked), time) << name;
    }
}

}  // namespace
