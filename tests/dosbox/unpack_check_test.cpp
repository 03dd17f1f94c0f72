// Packages that do not unpack, on both builds: the host programs and the
// DOS programs under DOSBox must agree (see two_builds.h) that the install
// ends with code 7 before a product file is touched. Each row also pins the
// message, so that two runs that go wrong alike do not pass.
#include <gtest/gtest.h>

#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/two_builds.h"
#include "tests/support/product_package.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using builds::Package;
using builds::Scenario;

struct Row {
    Scenario scenario;
    std::string message;  // the line before the outcome
    // After the run, on both builds (names as two_builds gives them).
    std::map<std::string, std::string> kept = {};
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.scenario.name;
}

std::string content_of(const std::string &file)
{
    return support::package_file_content(file);
}

Package package()
{
    Package p;
    for (const std::string &f : support::PACKAGE_FILES)
        p.files[f] = content_of(f);
    return p;
}

// An update from A:\ into C:\AURORA.
Scenario update(const std::string &name)
{
    Scenario s;
    s.name = name;
    s.program = "deskprep";
    s.program_path = "A:\\AUINSTAL.EXE";
    s.packages["A:\\auinstal.z"] = package();
    s.files["A:\\lumarc.ssf"] = std::string(2100, 's');
    s.arguments = "auupdate c:\\aurora c:\\shows";
    return s;
}

const std::string UNREADABLE = "The package cannot be read: auinstal.z is damaged.";

// The package's files go into the archive in the order of their names.
std::string did_not_unpack(const std::string &file)
{
    return "The package did not unpack: " + file + " is missing or damaged.";
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    {
        Scenario s = update("cut by one byte");
        s.packages["A:\\auinstal.z"].damage = [](std::string &p) { p.pop_back(); };
        r.push_back({s, UNREADABLE});
    }
    {
        Scenario s = update("no COMSPEC");
        s.comspec = false;
        r.push_back({s, did_not_unpack("470au.vin")});
    }
    {
        Scenario s = update("a byte flipped in a file's data");
        s.packages["A:\\auinstal.z"].damage = [](std::string &p) {
            size_t at = p.find(content_of("470os.pif"));
            if (at != std::string::npos)
                p[at + 8] ^= 0x01;
        };
        r.push_back({s, did_not_unpack("470os.pif")});
    }
    {
        // The earlier install's product program and loader stay as they were.
        Scenario s = update("over an earlier install, cut by one byte");
        s.packages["A:\\auinstal.z"].damage = [](std::string &p) { p.pop_back(); };
        s.files["C:\\AURORA\\470AU.EXE"] = "earlier 470au.exe\r\n";
        s.files["C:\\AURORA\\AURORA.BAT"] = "earlier aurora.bat\r\n";
        r.push_back({s,
                     UNREADABLE,
                     {{"C:/AURORA/470AU.EXE", "earlier 470au.exe\r\n"},
                      {"C:/AURORA/AURORA.BAT", "earlier aurora.bat\r\n"}}});
    }
    {
        Scenario s = update("over an earlier install, no COMSPEC");
        s.comspec = false;
        s.files["C:\\AURORA\\470AU.EXE"] = "earlier 470au.exe\r\n";
        r.push_back(
            {s, did_not_unpack("470au.vin"), {{"C:/AURORA/470AU.EXE", "earlier 470au.exe\r\n"}}});
    }
    return r;
}

class UnpackCheckBothBuilds : public ::testing::TestWithParam<Row> {};

TEST_P(UnpackCheckBothBuilds, EndWithCode7Alike)
{
    const Row &row = GetParam();
    std::string why;
    if (dosbox::find_dosbox(&why).empty())
        GTEST_SKIP() << why;
    for (const char *name : {"DESKPREP.EXE", "LETMEOUT.EXE", "ATTRIB.EXE"})
        if (!fs::exists(dosbox::product_programs() / name))
            GTEST_SKIP() << name << " is not part of this DOS build";
    builds::Runs runs = builds::run_both(row.scenario);
    EXPECT_EQ(builds::differences(runs.host, runs.dos), "");
    EXPECT_EQ(runs.host.exit_code, 7) << runs.host.out;
    std::string end = row.message + "\nError: Cannot copy files in program directory.\n";
    EXPECT_TRUE(runs.host.out.size() > end.size() &&
                runs.host.out.compare(runs.host.out.size() - end.size(), end.size(), end) == 0)
        << runs.host.out;
    EXPECT_EQ(runs.host.files.count("C:/SHOWS/LUMARC.SSF"), 0u);
    EXPECT_EQ(runs.host.files.count("C:/AURORA/LETMEOUT.EXE"), 0u);
    for (auto &[name, content] : row.kept) {
        EXPECT_EQ(runs.dos.files[name], content) << name;
        EXPECT_EQ(runs.host.files[name], content) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnpackCheckBothBuilds, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return support::test_name(info.param.scenario.name);
                         });

}  // namespace
