// The package stub with a failure at every call position: whatever fails,
// each file of the package is afterwards either its whole new self or what
// was there before, never a damaged file under its real name; exit status 0
// only when every file was unpacked, and 2 only when nothing was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "sweep.h"

namespace fs = std::filesystem;

namespace faults {
namespace {

const std::vector<std::string> LETMEOUT_KINDS = {"open",   "create", "read",   "write",   "close",
                                                 "seek",   "delete", "rename", "getattr", "getcwd"};

// The stub's own working files in C:\WORK: LETMEOUT.$$$ and the like.
bool is_leftover(const std::string &path)
{
    return path.rfind("work/LETMEOUT.", 0) == 0 && path != "work/LETMEOUT.EXE";
}

std::string pseudo_random(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    for (char &c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// The package's files: one of several of the stub's 1,024-byte blocks, one
// that replaces an older file, an empty one.
const std::map<std::string, std::string> &entries()
{
    static const std::map<std::string, std::string> e = {
        {"470OS.EXE", pseudo_random(5000, 470)},
        {"config.sys", "DEVICE=C:\\DOS\\HIMEM.SYS\r\n"},
        {"empty.dat", ""},
        {"readme.txt", "read me\r\n"},
    };
    return e;
}

// The fault build's stub with the archive appended, made once.
const std::string &package()
{
    static const std::string bytes = [] {
        support::TempTree staging;
        std::vector<std::string> args = {"-o", staging.path("p.z"), "--stub",
                                         fault_program("letmeout")};
        for (const auto &[name, content] : entries()) {
            staging.write("files/" + name, content);
            args.push_back(staging.path("files/" + name));
        }
        support::RunOptions options;
        options.args = args;
        support::RunResult r = support::run(support::bin("mkpackage"), options);
        if (r.status != 0)
            throw std::runtime_error("mkpackage failed: " + r.err);
        return support::read_file(staging.path("p.z"));
    }();
    return bytes;
}

// Whether PATH (below C:) is one of the package's files in C:\WORK.
bool is_entry(const std::string &path)
{
    return path.rfind("work/", 0) == 0 && entries().count(path.substr(5)) > 0;
}

class LetmeoutCase : public Case {
public:
    LetmeoutCase()
    {
        tree_.write("c/outside.txt", "sentinel");
        tree_.write("c/work/config.sys", "the old config.sys\r\n");
        tree_.write("c/work/keep.txt", "not in the package");
        tree_.write("c/work/letmeout.exe", package());
        fs::permissions(tree_.path("c/work/letmeout.exe"), fs::perms::owner_exec,
                        fs::perm_options::add);
        before_ = snapshot(tree_.path("c"));
    }

    support::RunResult run(support::RunOptions options) override
    {
        options.args = {"-o"};
        options.cwd = tree_.path("c/work");
        options.env["DOS_DRIVE_C"] = tree_.path("c");
        return support::run(tree_.path("c/work/letmeout.exe"), options);
    }

    void check(const support::RunResult &r, const Log &log) override
    {
        EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << "exit status " << r.status;
        Snapshot after = snapshot(tree_.path("c"));
        bool renames_failed = log.any_fault([](const Fault &f) { return f.kind == "rename"; });
        bool all_new = true;
        for (const auto &[name, content] : entries()) {
            std::string path = "work/" + name;
            auto now = after.find(path);
            auto was = before_.find(path);
            bool is_new = now != after.end() && now->second.content == content;
            bool is_old = was != before_.end() ? now != after.end() && now->second == was->second
                                               : now == after.end();
            // When renames keep failing, the old file may be left under the
            // stub's own name for it, which it then reports.
            if (!is_new && !is_old && was != before_.end() && renames_failed) {
                for (const auto &[other, entry] : after)
                    if (is_leftover(other) && entry.content == was->second.content)
                        is_old = r.err.find(other.substr(5)) != std::string::npos;
            }
            EXPECT_TRUE(is_new || is_old) << name << " is damaged or lost";
            all_new = all_new && is_new;
        }
        if (r.status == 0)
            EXPECT_TRUE(all_new) << "exit status 0 with a file not unpacked";
        if (r.status == 2)
            EXPECT_TRUE(after == before_) << "exit status 2, but something was written";
        // A file of the stub's own that could not be deleted; the next run
        // deletes it first.
        bool may_leave = renames_failed || log.any_fault([](const Fault &f) { return f.kind == "delete"; });
        for (const auto &[path, entry] : after) {
            bool known = before_.count(path) > 0 || is_entry(path) || (may_leave && is_leftover(path));
            EXPECT_TRUE(known) << path << " was made";
        }
        for (const auto &[path, entry] : before_) {
            if (!is_entry(path))
                EXPECT_TRUE(after.count(path) && after.at(path) == entry) << path << " was changed";
        }
    }

private:
    support::TempTree tree_;
    Snapshot before_;
};

Factory factory()
{
    return [] { return std::unique_ptr<Case>(new LetmeoutCase()); };
}

class LetmeoutSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(LetmeoutSweep, SurvivesEveryPosition)
{
    sweep("letmeout", GetParam(), factory());
}

INSTANTIATE_TEST_SUITE_P(Faults, LetmeoutSweep, ::testing::ValuesIn(LETMEOUT_KINDS),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return "letmeout_" + info.param;
                         });

// The old file was deleted before the new one had its name: a failing
// rename then lost both.
TEST(LetmeoutSweep, ARenameThatFailsKeepsTheOldFile)
{
    LetmeoutCase c;
    Outcome o = run_case(c, "rename:1@LETMEOUT.$$$ config.sys");
    ASSERT_FALSE(o.log.faults.empty()) << "the rename was never reached";
    check_survived(o);
    EXPECT_EQ(o.result.status, 1) << describe(o);
    c.check(o.result, o.log);
}

TEST(LetmeoutSweep, SweepsEveryKindOfCallItMakes)
{
    expect_only_kinds(factory(), LETMEOUT_KINDS);
}

}  // namespace
}  // namespace faults
