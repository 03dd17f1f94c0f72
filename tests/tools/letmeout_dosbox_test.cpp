// The DOS stub under DOSBox: it inflates a package as the host stub does,
// byte for byte and line for line, and refuses a damaged deflated file the
// same way, keeping the old one. Where a run was cut short, it settles what
// that run left with DOS's own renames, as the host stub does. It lists and
// tests a package as the host stub does, writing nothing, and unpacks into
// another directory, leaving the user's current drive and directories as
// they were.
//
// DOSBox 0.74 accepts AX=5701h and sets no date: that unpacked files keep
// the package's dates is tested on the host build only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "deflate_reference.h"
#include "interrupted_runs.h"
#include "support.h"
#include "tests/dosbox/dosbox_harness.h"
#include "zip_builder.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

struct File {
    std::string name;
    std::string data;
};

// The kinds of file a package holds: deflated text longer than two
// windows, a stored incompressible one, one just past the window, an empty
// one, and one that deflates a thousandfold.
const std::vector<File> &files()
{
    static const std::vector<File> f = {
        {"TEXT.TXT", sample_text(100000, 1)},     {"RANDOM.BIN", pseudo_random(40000, 2)},
        {"EDGE.DAT", sample_text(32769, 3)},      {"EMPTY.DAT", ""},
        {"ZEROS.DAT", std::string(200000, '\0')},
    };
    return f;
}

// A package made by mkpackage around the host stub or, with DOS, the DOS
// stub of this build. The files are dated alike, a day apart.
std::string make_package(bool dos)
{
    support::TempTree staging;
    std::vector<std::string> args{"-q", "-o", staging.path("package")};
    if (dos)
        args.push_back("--dos");
    time_t date = 1118124550;
    for (const File &f : files()) {
        staging.write(f.name, f.data);
        struct timespec times[2] = {{date, 0}, {date, 0}};
        utimensat(AT_FDCWD, staging.path(f.name).c_str(), times, 0);
        date += 86400;
        args.push_back(staging.path(f.name));
    }
    support::RunResult r = support::run(support::bin("mkpackage"), {.args = args});
    if (r.status != 0)
        ADD_FAILURE() << r.err;
    return staging.read("package");
}

// Runs the host stub, in a package of its own, with ARGS in C:\WORK of a
// tree that holds FILES there.
support::RunResult run_host_stub(const std::map<std::string, std::string> &files,
                                 const std::vector<std::string> &args)
{
    support::TempTree tree;
    for (const auto &[name, content] : files)
        tree.write("c/work/" + name, content);
    tree.write("c/work/letmeout.exe", make_package(false));
    chmod(tree.path("c/work/letmeout.exe").c_str(), 0755);
    support::RunOptions options;
    options.args = args;
    options.cwd = tree.path("c/work");
    support::unset_drives(options);
    options.env["DOS_DRIVE_C"] = tree.path("c");
    return support::run(tree.path("c/work/letmeout.exe"), options);
}

bool skip_dos(std::string *why)
{
    if (dosbox::find_dosbox(why).empty())
        return true;
    if (!fs::exists(dosbox::product_programs() / "LETMEOUT.EXE")) {
        *why = "LETMEOUT.EXE is not part of this DOS build";
        return true;
    }
    return false;
}

TEST(LetmeoutUnderDosBox, UnpacksADeflatedPackageAsTheHostStubDoes)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;

    dosbox::Machine m;
    m.write_file("C:\\WORK\\TEXT.TXT", "an older text");
    m.write_file("C:\\WORK\\LETMEOUT.EXE", make_package(true));
    dosbox::RunOptions options;
    options.current_dir = "C:\\WORK";
    dosbox::Outcome dos = m.run("C:\\WORK\\LETMEOUT.EXE", "-o", options);
    ASSERT_EQ(dos.problem, "") << dos.log;
    EXPECT_EQ(dos.exit_code, 0) << dos.err;
    EXPECT_EQ(dos.err, "");
    for (const File &f : files())
        EXPECT_TRUE(m.read_file("C:\\WORK\\" + f.name) == f.data) << f.name;

    // The host stub on the same files.
    support::TempTree tree;
    tree.write("c/work/text.txt", "an older text");
    tree.write("c/work/letmeout.exe", make_package(false));
    chmod(tree.path("c/work/letmeout.exe").c_str(), 0755);
    support::RunOptions host_options;
    host_options.args = {"-o"};
    host_options.cwd = tree.path("c/work");
    support::unset_drives(host_options);
    host_options.env["DOS_DRIVE_C"] = tree.path("c");
    support::RunResult host = support::run(tree.path("c/work/letmeout.exe"), host_options);
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(dosbox::host_newlines(dos.out), host.out);
    std::map<std::string, std::string> dos_files = dosbox::snapshot(m.drive('C'), true);
    std::map<std::string, std::string> host_files = dosbox::snapshot(tree.path("c"), true);
    dos_files.erase("WORK/LETMEOUT.EXE");
    host_files.erase("WORK/LETMEOUT.EXE");
    EXPECT_TRUE(dos_files == host_files);
}

// The DOS stub's package of two deflated files of TEXT: CONFIG.SYS cut
// short, GOOD.TXT whole.
std::string damaged_package(const std::string &text)
{
    std::string stub = support::read_file((dosbox::product_programs() / "LETMEOUT.EXE").string());
    std::string deflated = zlib_deflate(text);
    ZipEntry bad;
    bad.name = "CONFIG.SYS";
    bad.method = 8;
    bad.data = text;
    bad.packed = deflated.substr(0, deflated.size() / 2);
    ZipEntry good = bad;
    good.name = "GOOD.TXT";
    good.packed = deflated;
    return build_zip(stub, {bad, good});
}

TEST(LetmeoutUnderDosBox, RefusesADamagedDeflatedFileKeepingTheOldOne)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;
    std::string text = sample_text(50000, 4);

    dosbox::Machine m;
    m.write_file("C:\\WORK\\CONFIG.SYS", "the old file");
    m.write_file("C:\\WORK\\LETMEOUT.EXE", damaged_package(text));
    dosbox::RunOptions options;
    options.current_dir = "C:\\WORK";
    dosbox::Outcome dos = m.run("C:\\WORK\\LETMEOUT.EXE", "-o", options);
    ASSERT_EQ(dos.problem, "") << dos.log;
    EXPECT_EQ(dos.exit_code, 1) << dos.err;
    EXPECT_NE(dos.err.find("not unpacked CONFIG.SYS: it is damaged in the package (its compressed "
                           "data ends early)"),
              std::string::npos)
        << dos.err;
    EXPECT_EQ(dos.out, "Unpacked GOOD.TXT\r\n");
    EXPECT_EQ(m.read_file("C:\\WORK\\CONFIG.SYS"), "the old file");
    EXPECT_TRUE(m.read_file("C:\\WORK\\GOOD.TXT") == text);
    EXPECT_FALSE(m.read_file("C:\\WORK\\LETMEOUT.$$$"));
}

// -l and -t as on the host, in a directory where an earlier run was cut
// short: that is left as it is, as is everything else.
TEST(LetmeoutUnderDosBox, ListsAndTestsAsTheHostStubDoesWritingNothing)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;
    const std::map<std::string, std::string> left = {
        {"TEXT.TXT", "an older text"},
        {"LETMEOUT.OLD", "kept by an earlier run"},
        {"LETMEOUT.JNL", "TEXT.TXT\r\n"},
    };
    dosbox::Machine m;
    for (const auto &[name, content] : left)
        m.write_file("C:\\WORK\\" + name, content);
    m.write_file("C:\\WORK\\LETMEOUT.EXE", make_package(true));
    std::map<std::string, std::string> before = dosbox::snapshot(m.drive('C'), true);
    dosbox::RunOptions options;
    options.current_dir = "C:\\WORK";
    for (const char *option : {"-l", "-t"}) {
        SCOPED_TRACE(option);
        dosbox::Outcome dos = m.run("C:\\WORK\\LETMEOUT.EXE", option, options);
        ASSERT_EQ(dos.problem, "") << dos.log;
        EXPECT_EQ(dos.exit_code, 0) << dos.err;
        EXPECT_EQ(dos.err, "");
        support::RunResult host = run_host_stub(left, {option});
        EXPECT_EQ(host.status, 0) << host.err;
        EXPECT_EQ(dosbox::host_newlines(dos.out), host.out);
        EXPECT_NE(host.out.find("ZEROS.DAT"), std::string::npos) << host.out;
        EXPECT_TRUE(dosbox::snapshot(m.drive('C'), true) == before) << "something was written";
    }
}

TEST(LetmeoutUnderDosBox, TestFindsADamagedFileAndWritesNothing)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;
    dosbox::Machine m;
    m.write_file("C:\\WORK\\LETMEOUT.EXE", damaged_package(sample_text(50000, 4)));
    std::map<std::string, std::string> before = dosbox::snapshot(m.drive('C'), true);
    dosbox::RunOptions options;
    options.current_dir = "C:\\WORK";
    dosbox::Outcome dos = m.run("C:\\WORK\\LETMEOUT.EXE", "/T", options);
    ASSERT_EQ(dos.problem, "") << dos.log;
    EXPECT_EQ(dos.exit_code, 1) << dos.err;
    EXPECT_EQ(dos.err, "letmeout: test failed for CONFIG.SYS: it is damaged in the package (its "
                       "compressed data ends early)\r\n");
    EXPECT_EQ(dos.out, "Tested GOOD.TXT: OK\r\n");
    EXPECT_TRUE(dosbox::snapshot(m.drive('C'), true) == before);
}

// -d on the same drive and on another one: the files land in DIR only,
// and DOS's current drive and directories are what they were before.
TEST(LetmeoutUnderDosBox, UnpacksIntoAnotherDirectoryLeavingTheCurrentOnes)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;
    dosbox::Machine m;
    std::string package = make_package(true);
    m.write_file("C:\\WORK\\LETMEOUT.EXE", package);
    m.write_file("C:\\OUT\\TEXT.TXT", "an older text");
    m.write_file("D:\\OUT\\TEXT.TXT", "an older text");
    m.write_file("D:\\HERE\\KEEP.TXT", "kept");
    dosbox::RunOptions options;
    options.current_dir = "C:\\WORK";
    // D:'s current directory, for -d to move and put back.
    options.batch_lines = {"cd d:\\here"};
    struct {
        const char *arguments;
        char drive;
        int exit_code;
        std::string text;  // TEXT.TXT there afterwards
    } rows[] = {
        {"-d ..\\out", 'C', 1, "an older text"},
        {"-o -d d:\\out\\", 'D', 0, files()[0].data},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.arguments);
        dosbox::Outcome dos = m.run("C:\\WORK\\LETMEOUT.EXE", row.arguments, options);
        ASSERT_EQ(dos.problem, "") << dos.log;
        EXPECT_EQ(dos.exit_code, row.exit_code) << dos.err;
        std::vector<std::string> after = dos.directories_after;
        after.erase(std::remove(after.begin(), after.end(), "A:\\"), after.end());
        EXPECT_EQ(after, (std::vector<std::string>{"C:\\WORK", "D:\\HERE"}));
        std::string dir = std::string(1, row.drive) + ":\\OUT\\";
        EXPECT_EQ(m.read_file(dir + "TEXT.TXT"), row.text);
        for (const File &f : files())
            if (f.name != "TEXT.TXT")
                EXPECT_TRUE(m.read_file(dir + f.name) == f.data) << dir << f.name;
    }
    std::map<std::string, std::string> work = dosbox::snapshot(m.drive('C') / "WORK", true);
    EXPECT_EQ(work.size(), 1u) << "unpacked into the current directory";
    EXPECT_EQ(m.read_file("D:\\HERE\\KEEP.TXT"), "kept");

    // A missing directory is made, its last level only.
    dosbox::Outcome made = m.run("C:\\WORK\\LETMEOUT.EXE", "-d d:\\new", options);
    ASSERT_EQ(made.problem, "") << made.log;
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(m.read_file("D:\\NEW\\TEXT.TXT"), files()[0].data);
    dosbox::Outcome nowhere = m.run("C:\\WORK\\LETMEOUT.EXE", "-d d:\\no\\where", options);
    ASSERT_EQ(nowhere.problem, "") << nowhere.log;
    EXPECT_EQ(nowhere.exit_code, 2);
    EXPECT_EQ(nowhere.err, "letmeout: cannot enter the directory d:\\no\\where\r\n");
}

// Each state that a run cut short can leave (interrupted_runs.h): the next
// run unpacks everything and leaves nothing of its own; with CONFIG.SYS
// damaged in the package, the old one is back under its name.
class InterruptedDosRun : public ::testing::TestWithParam<size_t> {};

TEST_P(InterruptedDosRun, TheNextRunSettlesWhatItLeft)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;
    std::string stub = support::read_file((dosbox::product_programs() / "LETMEOUT.EXE").string());
    const interrupted::State state = interrupted::states()[GetParam()];
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "CONFIG.SYS damaged in the package" : "a sound package");
        dosbox::Machine m;
        for (const auto &[name, content] : state.files)
            m.write_file("C:\\WORK\\" + name, content);
        std::string package = interrupted::package(stub, damaged);
        m.write_file("C:\\WORK\\LETMEOUT.EXE", package);
        dosbox::RunOptions options;
        options.current_dir = "C:\\WORK";
        dosbox::Outcome dos = m.run("C:\\WORK\\LETMEOUT.EXE", "-o", options);
        ASSERT_EQ(dos.problem, "") << dos.log;
        EXPECT_EQ(dos.exit_code, damaged ? 1 : 0) << dos.err;
        EXPECT_EQ(dos.err, damaged ? "letmeout: not unpacked CONFIG.SYS: it is damaged in the "
                                     "package (CRC mismatch)\r\n"
                                   : "");
        EXPECT_EQ(dos.out, damaged ? "Unpacked README.TXT\r\n"
                                   : "Unpacked CONFIG.SYS\r\nUnpacked README.TXT\r\n");
        std::map<std::string, std::string> expected = {
            {"WORK/", ""},
            {"WORK/CONFIG.SYS",
             damaged ? interrupted::settled_config(state) : interrupted::NEW_CONFIG},
            {"WORK/KEEP.TXT", interrupted::KEEP},
            {"WORK/README.TXT", interrupted::README},
        };
        std::map<std::string, std::string> after = dosbox::snapshot(m.drive('C'), true);
        EXPECT_TRUE(after["WORK/LETMEOUT.EXE"] == package);
        after.erase("WORK/LETMEOUT.EXE");
        EXPECT_EQ(after, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(States, InterruptedDosRun,
                         ::testing::Range<size_t>(0, interrupted::states().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return interrupted::state_name(info.param);
                         });

}  // namespace
}  // namespace tools_test
