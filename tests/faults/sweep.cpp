/*
 * Runs a program under test with one injected failure at a time and judges what it leaves behind.
 * sweep first runs a scenario without a fault, takes the call count of one kind from the log, then
 * builds a new Case for each position and mode and passes it to run_case. Settings reach the
 * program through environment variables, and its log file comes back as a Log; check_survived and
 * the Case's own check then judge the Outcome. snapshot gives those checks a comparable picture of
 * a directory tree.
 */
#include "sweep.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace faults {

namespace {

// Failing positions reported in full; the rest are only counted.
const int REPORTED_POSITIONS = 5;

// A missing or empty log gives a Log with no faults, no calls and ended false. Only a "calls" line
// sets ended, so a program that dies before writing its counts is told apart from one that made no
// calls.
Log read_log(const std::string &path)
{
    Log log;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, kind;
        long n = 0;
        words >> tag >> kind >> n;
        if (tag == "calls") {
            log.calls[kind] = n;
            log.ended = true;
        } else if (tag == "fault") {
            Fault f;
            f.kind = kind;
            f.position = n;
            // Takes the rest of the line, so a path or command containing spaces stays whole.
            std::getline(words >> std::ws, f.what);
            log.faults.push_back(f);
        }
    }
    return log;
}

}  // namespace

Outcome run_case(Case &c, const std::string &fault)
{
    // The log has a directory of its own, apart from the Case's tree, so it can't appear in a
    // snapshot of that tree.
    support::TempTree log_dir;
    std::string log_path = log_dir.path("fault.log");
    support::RunOptions options;
    options.inherit_env = false;
    if (!fault.empty())
        options.env["DESKPREP_FAULT"] = fault;
    options.env["DESKPREP_FAULT_LOG"] = log_path;
    sanitizer_env(options);
    Outcome o;
    o.result = c.run(options);
    o.log = read_log(log_path);
    return o;
}

std::string describe(const Outcome &o)
{
    std::string s = "exit status " + std::to_string(o.result.status);
    for (const Fault &f : o.log.faults)
        s += "\n  injected: " + f.kind + " #" + std::to_string(f.position) + " " + f.what;
    // Keeps the last 300 characters of stdout but the first 600 of stderr: with 450 characters of
    // stdout, the text starts at offset 150.
    s += "\n  stdout: " +
         o.result.out.substr(o.result.out.size() > 300 ? o.result.out.size() - 300 : 0);
    s += "\n  stderr: " + o.result.err.substr(0, 600);
    return s;
}

void check_survived(const Outcome &o)
{
    const support::RunResult &r = o.result;
    EXPECT_NE(r.status, SANITIZER_STATUS) << "a sanitizer report";
    // A status of 128 or more stands for a signal, so 137 is signal 9. SANITIZER_STATUS is 86,
    // below that limit, and needs the separate test above.
    EXPECT_LT(r.status, 128) << "killed by signal " << r.status - 128
                             << (r.status == 128 + 9 ? " (a hang: the run was stopped)" : "");
    EXPECT_TRUE(o.log.ended) << "the program did not end through its own exit";
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos);
}

std::string fault_program(const std::string &name)
{
    return std::string(FAULT_DIR) + "/" + name;
}

bool Log::any_fault(const std::function<bool(const Fault &)> &match) const
{
    for (const Fault &f : faults)
        if (match(f))
            return true;
    return false;
}

void sanitizer_env(support::RunOptions &options)
{
    std::string exit_status = "exitcode=" + std::to_string(SANITIZER_STATUS);
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char *inherited = std::getenv(name);
        // The exit code goes last because a later sanitizer option overrides an earlier one: an
        // inherited "detect_leaks=0" becomes "detect_leaks=0:exitcode=86".
        std::string value = inherited != nullptr && *inherited != '\0'
                                ? std::string(inherited) + ":" + exit_status
                                : exit_status;
        if (std::string(name) == "UBSAN_OPTIONS")
            value += ":print_stacktrace=1";
        options.env[name] = value;
    }
}

void sweep(const std::string &title, const std::string &kind, const Factory &make)
{
    Outcome baseline;
    {
        std::unique_ptr<Case> c = make();
        baseline = run_case(*c, "");
        SCOPED_TRACE("the run without a fault");
        check_survived(baseline);
        c->check(baseline.result, baseline.log);
    }
    // Returns from sweep here, since positions counted in a failing run would mean nothing.
    // HasFailure covers the whole test, so an earlier failure in it stops the sweep too.
    ASSERT_FALSE(::testing::Test::HasFailure()) << describe(baseline);

    // A kind absent from the log counts as 0, and the loop then makes no runs.
    long positions = baseline.log.calls[kind];
    long runs = 0, survived = 0, failed = 0;
    for (long n = 1; n <= positions; n++) {
        for (const char *mode : {"once", "persist"}) {
            // Position 3 of "read" gives "read:3:once", then "read:3:persist".
            std::string fault = kind + ":" + std::to_string(n) + ":" + mode;
            std::unique_ptr<Case> c = make();
            Outcome o = run_case(*c, fault);
            runs++;
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures);
                check_survived(o);
                // Only the first fault is compared, because "persist" may inject more after it.
                if (o.log.faults.empty() || o.log.faults[0].kind != kind ||
                    o.log.faults[0].position != n)
                    ADD_FAILURE() << "the position was not reached: the scenario is not repeatable";
                c->check(o.result, o.log);
            }
            // The intercepting reporter is gone by now, so the ADD_FAILURE below fails the real
            // test, while the failures collected above did not.
            if (failures.size() == 0) {
                survived++;
                continue;
            }
            // Counts runs, not positions: one position failing in both modes uses two of the five
            // reports.
            if (++failed > REPORTED_POSITIONS)
                continue;
            std::string text;
            for (int i = 0; i < failures.size(); i++)
                text += std::string("\n") + failures.GetTestPartResult(i).file_name() + ":" +
                        std::to_string(failures.GetTestPartResult(i).line_number()) + ": " +
                        failures.GetTestPartResult(i).message();
            ADD_FAILURE() << title << ", " << fault << ": " << describe(o) << text;
        }
    }
    if (failed > REPORTED_POSITIONS)
        ADD_FAILURE() << failed - REPORTED_POSITIONS << " more failing runs not shown";
    std::cout << "[  figures ] " << title << " " << kind << ": " << positions << " positions, "
              << runs << " runs, " << survived << " survived" << std::endl;
    ::testing::Test::RecordProperty("positions", static_cast<int>(positions));
    ::testing::Test::RecordProperty("runs", static_cast<int>(runs));
    ::testing::Test::RecordProperty("survived", static_cast<int>(survived));
}

void expect_only_kinds(const Factory &make, const std::vector<std::string> &kinds)
{
    std::unique_ptr<Case> c = make();
    Outcome o = run_case(*c, "");
    // Without this, a run that logged no counts would pass the loop below with nothing to examine.
    ASSERT_TRUE(o.log.ended) << describe(o);
    for (const auto &[kind, n] : o.log.calls) {
        bool swept = false;
        for (const std::string &k : kinds)
            swept = swept || k == kind;
        if (!swept)
            EXPECT_EQ(n, 0) << "calls of kind " << kind << " are never failed by the sweeps";
    }
}

Snapshot snapshot(const std::string &host_dir)
{
    Snapshot s;
    // A directory that does not exist compares equal to an empty one.
    if (!fs::exists(host_dir))
        return s;
    for (auto &entry : fs::recursive_directory_iterator(host_dir)) {
        std::string name = entry.path().lexically_relative(host_dir).string();
        struct stat st;
        // lstat describes a symbolic link itself, not its target, so a dangling link is still
        // recorded.
        if (lstat(entry.path().c_str(), &st) != 0)
            continue;
        Entry e;
        e.directory = S_ISDIR(st.st_mode);
        // Drops the file type and keeps the permission, set-ID and sticky bits.
        e.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode))
            e.content = "-> " + fs::read_symlink(entry.path()).string();
        else if (!e.directory)
            e.content = support::read_file(entry.path().string());
        s[name] = e;
    }
    return s;
}

std::string lower(std::string s)
{
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace faults
