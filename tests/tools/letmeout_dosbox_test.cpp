// The DOS stub under DOSBox: it inflates a package as the host stub does,
// byte for byte and line for line, and refuses a damaged deflated file the
// same way, keeping the old one. Where a run was cut short, it settles what
// that run left with DOS's own renames, as the host stub does.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        {"TEXT.TXT", sample_text(100000, 1)},
        {"RANDOM.BIN", pseudo_random(40000, 2)},
        {"EDGE.DAT", sample_text(32769, 3)},
        {"EMPTY.DAT", ""},
        {"ZEROS.DAT", std::string(200000, '\0')},
    };
    return f;
}

// A package made by mkpackage around the host stub or, with DOS, the DOS
// stub of this build.
std::string make_package(bool dos)
{
    support::TempTree staging;
    std::vector<std::string> args{"-o", staging.path("package")};
    if (dos)
        args.push_back("--dos");
    for (const File &f : files()) {
        staging.write(f.name, f.data);
        args.push_back(staging.path(f.name));
    }
    support::RunResult r = support::run(support::bin("mkpackage"), {.args = args});
    if (r.status != 0)
        ADD_FAILURE() << r.err;
    return staging.read("package");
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
    for (char letter = 'A'; letter <= 'Z'; letter++)
        host_options.unset.push_back(std::string("DOS_DRIVE_") + letter);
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

TEST(LetmeoutUnderDosBox, RefusesADamagedDeflatedFileKeepingTheOldOne)
{
    std::string why;
    if (skip_dos(&why))
        GTEST_SKIP() << why;
    std::string stub = support::read_file((dosbox::product_programs() / "LETMEOUT.EXE").string());
    std::string text = sample_text(50000, 4);
    std::string deflated = zlib_deflate(text);
    ZipEntry bad;
    bad.name = "CONFIG.SYS";
    bad.method = 8;
    bad.data = text;
    bad.packed = deflated.substr(0, deflated.size() / 2);
    ZipEntry good = bad;
    good.name = "GOOD.TXT";
    good.packed = deflated;

    dosbox::Machine m;
    m.write_file("C:\\WORK\\CONFIG.SYS", "the old file");
    m.write_file("C:\\WORK\\LETMEOUT.EXE", build_zip(stub, {bad, good}));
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
