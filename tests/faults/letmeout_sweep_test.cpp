// The package stub with a failure at every call position: whatever fails,
// each file of the package is afterwards either its whole new self or what
// was there before, never a damaged file under its real name; exit status 0
// only when every file was unpacked, and 2 only when nothing was written.
//
// And the stub run again where an earlier run was cut short at any point
// (tests/tools/interrupted_runs.h): it settles what it finds and unpacks
// everything, and when it cannot replace a file, the old one is back under
// its name; also with a failure at every call position of its own, after
// which the old file is never lost and a run after that settles all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "sweep.h"
#include "tests/tools/interrupted_runs.h"

namespace fs = std::filesystem;

namespace faults {
namespace {

const std::vector<std::string> LETMEOUT_KINDS = {"open",    "create", "read",    "write",
                                                 "close",   "seek",   "delete",  "rename",
                                                 "getattr", "getcwd", "filetime"};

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
        bool may_leave =
            renames_failed || log.any_fault([](const Fault &f) { return f.kind == "delete"; });
        for (const auto &[path, entry] : after) {
            bool known =
                before_.count(path) > 0 || is_entry(path) || (may_leave && is_leftover(path));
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

// --- Runs cut short ----------------------------------------------------------

using interrupted::Files;

// C:\WORK as an earlier run left it, with the package (of this build's
// fault stub) to run there again.
class InterruptedCase : public Case {
  public:
    InterruptedCase(const interrupted::State &state, bool damaged)
    {
        tree_.write("c/outside.txt", "sentinel");
        for (const auto &[name, content] : state.files)
            tree_.write("c/work/" + name, content);
        std::string stub = support::read_file(fault_program("letmeout"));
        tree_.write("c/work/LETMEOUT.EXE", interrupted::package(stub, damaged));
        chmod(tree_.path("c/work/LETMEOUT.EXE").c_str(), 0755);
    }

    support::RunResult run(support::RunOptions options) override
    {
        options.args = {"-o"};
        options.cwd = tree_.path("c/work");
        options.env["DOS_DRIVE_C"] = tree_.path("c");
        return support::run(tree_.path("c/work/LETMEOUT.EXE"), options);
    }

    // C:\WORK without the package.
    Files files() const
    {
        Files f;
        for (const auto &[path, entry] : snapshot(tree_.path("c/work")))
            if (path != "LETMEOUT.EXE")
                f[path] = entry.content;
        return f;
    }

    // After a run with faults: no file lost, and whatever the stub left
    // aside can be settled by the next run, which then unpacks everything.
    void check(const support::RunResult &r, const Log &) override
    {
        using namespace interrupted;
        Files after = files();
        EXPECT_EQ(support::read_file(tree_.path("c/outside.txt")), "sentinel");
        bool config_new = after.count("CONFIG.SYS") && after["CONFIG.SYS"] == NEW_CONFIG;
        bool config_old = after.count("CONFIG.SYS") && after["CONFIG.SYS"] == OLD_CONFIG;
        // A CONFIG.SYS kept aside, the old one or the one the earlier run
        // put in place, always with the journal that tells whose it is.
        if (after.count("LETMEOUT.OLD")) {
            EXPECT_TRUE(after["LETMEOUT.OLD"] == OLD_CONFIG || after["LETMEOUT.OLD"] == NEW_CONFIG);
            EXPECT_EQ(after["LETMEOUT.JNL"], "CONFIG.SYS\r\n")
                << "LETMEOUT.OLD without a journal that says whose it is";
        }
        if (!after.count("CONFIG.SYS"))
            EXPECT_NE(r.err.find("LETMEOUT.OLD"), std::string::npos) << "not reported: " << r.err;
        EXPECT_TRUE(config_new || config_old || after.count("LETMEOUT.OLD"))
            << "CONFIG.SYS is lost";
        for (const auto &[name, content] : after) {
            bool known = name == "CONFIG.SYS" || name == "KEEP.TXT" || name == "README.TXT" ||
                         name.rfind("LETMEOUT.", 0) == 0;
            EXPECT_TRUE(known) << name << " was made";
        }
        EXPECT_EQ(after["KEEP.TXT"], KEEP);
        if (after.count("README.TXT"))
            EXPECT_EQ(after["README.TXT"], README);
        if (r.status == 0)
            EXPECT_TRUE(config_new && after.count("README.TXT")) << "exit status 0, not unpacked";

        Outcome again = run_case(*this, "");
        check_survived(again);
        EXPECT_EQ(again.result.status, 0) << again.result.err;
        EXPECT_EQ(files(), unpacked()) << "the run after that";
    }

    static Files unpacked()
    {
        using namespace interrupted;
        return {{"CONFIG.SYS", NEW_CONFIG}, {"KEEP.TXT", KEEP}, {"README.TXT", README}};
    }

  private:
    support::TempTree tree_;
};

class InterruptedRun : public ::testing::TestWithParam<size_t> {};

TEST_P(InterruptedRun, TheNextRunSettlesWhatItLeft)
{
    const interrupted::State state = interrupted::states()[GetParam()];
    {
        SCOPED_TRACE("a sound package");
        InterruptedCase c(state, false);
        Outcome o = run_case(c, "");
        check_survived(o);
        EXPECT_EQ(o.result.status, 0) << o.result.err;
        EXPECT_EQ(o.result.err, "");
        EXPECT_EQ(o.result.out, "Unpacked CONFIG.SYS\nUnpacked README.TXT\n");
        EXPECT_EQ(c.files(), InterruptedCase::unpacked());
    }
    {
        // The old file is put back even when the new one fails its check.
        SCOPED_TRACE("CONFIG.SYS damaged in the package");
        InterruptedCase c(state, true);
        Outcome o = run_case(c, "");
        check_survived(o);
        EXPECT_EQ(o.result.status, 1) << o.result.err;
        EXPECT_EQ(o.result.err, "letmeout: not unpacked CONFIG.SYS: it is damaged in the package "
                                "(CRC mismatch)\n");
        EXPECT_EQ(o.result.out, "Unpacked README.TXT\n");
        Files expected = {{"CONFIG.SYS", interrupted::settled_config(state)},
                          {"KEEP.TXT", interrupted::KEEP},
                          {"README.TXT", interrupted::README}};
        EXPECT_EQ(c.files(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(States, InterruptedRun,
                         ::testing::Range<size_t>(0, interrupted::states().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return interrupted::state_name(info.param);
                         });

// The two states that leave the old file aside, settled with a failure at
// every call position of the run that settles them.
struct InterruptedSweepParam {
    const char *state;
    std::string kind;
};

void PrintTo(const InterruptedSweepParam &p, std::ostream *os)
{
    *os << p.state << " " << p.kind;
}

std::vector<InterruptedSweepParam> interrupted_sweep_params()
{
    std::vector<InterruptedSweepParam> params;
    for (const char *state : {"cut short after: the old file steps aside",
                              "cut short after: the new file takes its name"})
        for (const std::string &kind : LETMEOUT_KINDS)
            params.push_back({state, kind});
    return params;
}

class InterruptedSweep : public ::testing::TestWithParam<InterruptedSweepParam> {};

TEST_P(InterruptedSweep, NeverLosesTheOldFile)
{
    const std::vector<interrupted::State> all = interrupted::states();
    const interrupted::State *state = nullptr;
    for (const interrupted::State &s : all)
        if (s.what == GetParam().state)
            state = &s;
    ASSERT_NE(state, nullptr);
    sweep(GetParam().state, GetParam().kind,
          [=] { return std::unique_ptr<Case>(new InterruptedCase(*state, false)); });
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedSweep, ::testing::ValuesIn(interrupted_sweep_params()),
                         [](const ::testing::TestParamInfo<InterruptedSweepParam> &info) {
                             std::string state = info.param.state;
                             bool aside = state.find("steps aside") != std::string::npos;
                             return (aside ? "aside_" : "taken_") + info.param.kind;
                         });

}  // namespace
}  // namespace faults
