// The DOS stub under DOSBox with the hostile packages of hostile_rows.h:
// each refused as the host stub refuses it, with a message and the same exit
// status, without a byte written outside C:\WORK or a damaged file in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostile_rows.h"
#include "support.h"
#include "tests/dosbox/dosbox_harness.h"

namespace fs = std::filesystem;

namespace faults {
namespace {

using support::upper;

// The parameter is an index into rows(), not a row, so the test and row_name() each build the
// table anew and pick the same entry.
class HostileDosPackage : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileDosPackage, IsRefusedWithoutWritingOutside)
{
    std::string why;
    if (dosbox::find_dosbox(&why).empty())
        GTEST_SKIP() << why;
    fs::path stub_path = dosbox::product_programs() / "LETMEOUT.EXE";
    if (!fs::exists(stub_path))
        GTEST_SKIP() << "LETMEOUT.EXE is not part of this DOS build";

    Hostile c = rows()[GetParam()];
    SCOPED_TRACE(c.what);
    std::string stub = support::read_file(stub_path.string());
    std::string package = build_zip(stub, c.entries);
    // Damage comes after packing and is told where the stub ends: "cut in half" keeps the whole
    // stub and half of the archive behind it.
    if (c.damage)
        c.damage(package, stub.size());

    dosbox::Machine m;
    m.write_file("C:\\OUTSIDE.TXT", "sentinel");
    // The name that rows such as c:\..\evil.txt aim at exists beforehand, so overwriting it shows
    // up as changed content.
    m.write_file("C:\\EVIL.TXT", "the real c:\\evil.txt");
    m.write_file("C:\\WORK\\CONFIG.SYS", "the old config.sys");
    m.write_file("C:\\WORK\\LETMEOUT.EXE", package);
    m.write_file("D:\\KEEP.TXT", "drive d");
    auto before_c = dosbox::snapshot(m.drive('C'), true);
    auto before_d = dosbox::snapshot(m.drive('D'), true);

    dosbox::RunOptions options;
    options.current_dir = "C:\\WORK";
    dosbox::Outcome r = m.run("C:\\WORK\\LETMEOUT.EXE", "-o", options);
    ASSERT_EQ(r.problem, "") << r.log;
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_NE(r.err, "") << "refused without a message";

    auto after_c = dosbox::snapshot(m.drive('C'), true);
    EXPECT_EQ(dosbox::snapshot(m.drive('D'), true), before_d);
    // These names are allowed, not required: the loop below only reports extras. WORK/ is the
    // directory's own entry.
    std::vector<std::string> expected = {"WORK/", "WORK/CONFIG.SYS", "WORK/LETMEOUT.EXE"};
    for (const std::string &name : c.unpacked)
        expected.push_back("WORK/" + upper(name));
    for (const auto &[path, content] : after_c) {
        if (path.rfind("WORK/", 0) == 0) {
            bool meant = false;
            for (const std::string &e : expected)
                meant = meant || e == path;
            EXPECT_TRUE(meant) << path << " was made";
        } else {
            // count() goes first because at() throws for a path that was not there before the run.
            EXPECT_TRUE(before_c.count(path) && before_c.at(path) == content)
                << path << " was changed";
        }
    }
    // The loop above walks only what exists now, so a deleted file is noticed only here.
    for (const auto &[path, content] : before_c)
        EXPECT_TRUE(after_c.count(path)) << path << " is lost";
    // Indexing adds an empty entry for a missing path, so a lost file fails the comparison. It
    // must follow the count() checks, which such an entry would satisfy.
    EXPECT_EQ(after_c["WORK/CONFIG.SYS"], "the old config.sys");
    EXPECT_EQ(after_c["WORK/LETMEOUT.EXE"], package);
    // Only unpacked entries are compared: of 470os.exe and good.txt, just good.txt, looked up as
    // WORK/GOOD.TXT.
    for (const ZipEntry &e : c.entries)
        for (const std::string &name : c.unpacked)
            if (name == e.name)
                EXPECT_EQ(after_c["WORK/" + upper(name)], e.data) << name;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileDosPackage, ::testing::Range<size_t>(0, rows().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return row_name(info.param);
                         });

}  // namespace
}  // namespace faults
