// mkpackage puts the package on the disk before it takes its name: after a
// crash, the name holds the old package or the whole new one, never an
// empty or partial file. The shim loaded into it notes the order of the
// calls.
#include <algorithm>
#include <cstdlib>

#include "tools_fixture.h"

namespace tools_test {
namespace {

class PackageOnDisk : public DosTree {};

std::string base_of(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

TEST_F(PackageOnDisk, IsSyncedBeforeItTakesItsName)
{
    put("c/work/abc", "abc");
    extra_env["LD_PRELOAD"] = TOOLS_SYNC_SHIM;
    extra_env["SYNC_SHIM_LOG"] = tree.path("calls.log");
    // Under AddressSanitizer the shim comes before its runtime, which is
    // harmless here: the shim itself is not instrumented.
    const char *asan = std::getenv("ASAN_OPTIONS");
    extra_env["ASAN_OPTIONS"] =
        std::string(asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : "") +
        "verify_asan_link_order=0";
    support::RunResult r = run(tool("mkpackage"), {"-q", "-o", "out.z", "abc"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string log = tree.read("calls.log");
    std::vector<std::string> calls;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        calls.push_back(log.substr(at, end - at));
    const std::string into = " out.z";
    auto renamed = std::find_if(calls.begin(), calls.end(), [&](const std::string &call) {
        return call.rfind("rename ", 0) == 0 && call.size() > into.size() &&
               call.compare(call.size() - into.size(), into.size(), into) == 0;
    });
    ASSERT_NE(renamed, calls.end()) << log;
    const std::string temporary = renamed->substr(7, renamed->size() - 7 - into.size());
    EXPECT_TRUE(std::any_of(calls.begin(), renamed, [&](const std::string &call) {
        return call.rfind("sync ", 0) == 0 && base_of(call) == base_of(temporary);
    })) << log;
}

}  // namespace
}  // namespace tools_test
