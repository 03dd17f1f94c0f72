// The README's test command reports every stage: each one runs whichever
// failed before it, the run ends with one line per stage, and its exit
// status says whether any failed. TEST_SH_DRY stands in for the stages, so
// that this checks the report without running the whole suite.
#include <gtest/gtest.h>

#include <sstream>

#include "packaging.h"

namespace packaging {
namespace {

struct StageRun {
    const char *failing;  // TEST_SH_FAIL
    int status;
    const char *summary;  // the closing lines
};

class TestCommand : public testing::TestWithParam<StageRun> {};

TEST_P(TestCommand, RunsEveryStageAndSummarisesThemLast)
{
    const StageRun &c = GetParam();
    support::RunResult r = run("sh", {source("scripts/test.sh")}, "",
                               {{"TEST_SH_DRY", "1"}, {"TEST_SH_FAIL", c.failing}});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Every stage started, in order.
    std::string started;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("== test: ", 0) == 0)
            started += line.substr(9) + " ";
    EXPECT_EQ(started, "format build suite sanitizers threads fuzz summary ");
    std::string tail = r.out.substr(r.out.find("== test: summary\n") + 17);
    EXPECT_EQ(tail, c.summary);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, TestCommand,
    testing::Values(StageRun{"", 0,
                             "format      passed\nbuild       passed\nsuite       passed\n"
                             "sanitizers  passed\nthreads     passed\nfuzz        passed\n"},
                    // An early and a late failure hide neither the suite's
                    // result nor the stages between them.
                    StageRun{"build threads", 1,
                             "format      passed\nbuild       FAILED\nsuite       passed\n"
                             "sanitizers  passed\nthreads     FAILED\nfuzz        passed\n"},
                    StageRun{"fuzz", 1,
                             "format      passed\nbuild       passed\nsuite       passed\n"
                             "sanitizers  passed\nthreads     passed\nfuzz        FAILED\n"}));

}  // namespace
}  // namespace packaging
