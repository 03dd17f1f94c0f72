// The product programs of the DOS build under DOSBox, scenario by scenario.
// Each row is a dosbox::Scenario, which names drives, files and the DOS
// command line, so that the same rows can run on the host build and the
// outcomes be compared; here they pin the exit status and a line of the
// output. A program whose sources are not part of the build is skipped.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/dosbox/dosbox_harness.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    dosbox::Scenario scenario;
    int exit_code;
    const char *out_has;  // a text the standard output contains
    const char *err_has;  // and standard error
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.scenario.name; }

std::vector<Row> rows() {
    std::vector<Row> r;
    {
        dosbox::Scenario s;
        s.name = "deskprep help";
        s.program = "DESKPREP.EXE";
        s.program_path = "A:\\AUINSTAL.EXE";
        s.arguments = "?";
        s.options.current_dir = "A:\\";
        r.push_back({s, 1, "Command line options:", ""});
    }
    {
        dosbox::Scenario s;
        s.name = "deskprep update keyword without directories";
        s.program = "DESKPREP.EXE";
        s.program_path = "C:\\AUINSTAL.EXE";
        s.arguments = "xxupdate";
        r.push_back({s, 2, "Invalid number of parameters", ""});
    }
    {
        dosbox::Scenario s;
        s.name = "verifile without a checksum list";
        s.program = "VERIFILE.EXE";
        s.program_path = "C:\\VERIFILE.EXE";
        r.push_back({s, 1, "", "Unable to open crcfile.crc"});
    }
    return r;
}

// One test per row, so that ctest -j runs the rows in parallel.
class DosBoxScenario : public ::testing::TestWithParam<Row> {};

TEST_P(DosBoxScenario, RunsUnderDosBox) {
    const Row &row = GetParam();
    std::string why;
    if (dosbox::find_dosbox(&why).empty()) GTEST_SKIP() << why;
    if (!fs::exists(dosbox::product_programs() / row.scenario.program))
        GTEST_SKIP() << row.scenario.program << " is not part of this DOS build";
    dosbox::ScenarioResult result = dosbox::run_scenario(row.scenario);
    const dosbox::Outcome &run = result.run;
    EXPECT_EQ(run.problem, "") << run.log;
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    EXPECT_NE(run.out.find(row.out_has), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(row.err_has), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, DosBoxScenario, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name;
                             for (char c : info.param.scenario.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
