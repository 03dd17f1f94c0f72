// Moving one injected failure over every call position of a scenario.
//
// A scenario is run once without a fault to learn how many calls of each
// kind it makes; then, for every position N of the kind under test, in a
// fresh tree, once with only the Nth call failing and once with every call
// from the Nth on failing. Each run must end through the program's own exit
// (no crash, no sanitizer report, no hang) and pass the scenario's checks.
#ifndef TESTS_FAULTS_SWEEP_H
#define TESTS_FAULTS_SWEEP_H

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace faults {

// The exit status the fault programs' sanitizers end with.
const int SANITIZER_STATUS = 86;

// A fault program of this build (build/fault/NAME).
std::string fault_program(const std::string &name);

struct Fault {
    std::string kind;
    long position = 0;
    std::string what;  // the path, the file's path for a handle, or the command
};

// What the shim wrote: the failures it injected and, once the program ended
// through its own exit, the number of calls of every kind.
struct Log {
    std::vector<Fault> faults;
    std::map<std::string, long> calls;
    bool ended = false;

    bool any_fault(const std::function<bool(const Fault &)> &match) const;
};

// One run's world: a fresh tree made by the constructor, the program run in
// it, and the scenario's checks of what the run left (gtest assertions).
class Case {
  public:
    virtual ~Case() = default;
    // Runs the program with OPTIONS' environment completed by the caller.
    virtual support::RunResult run(support::RunOptions options) = 0;
    virtual void check(const support::RunResult &result, const Log &log) = 0;
};

using Factory = std::function<std::unique_ptr<Case>()>;

struct Outcome {
    support::RunResult result;
    Log log;
};

// Runs C once with FAULT ("" for none), and checks that the run ended
// through the program's own exit and, with a fault, that it was injected.
Outcome run_case(Case &c, const std::string &fault);
void check_survived(const Outcome &o);
std::string describe(const Outcome &o);

// Sweeps KIND over the scenario TITLE and prints its figures.
void sweep(const std::string &title, const std::string &kind, const Factory &make);

// Fails when the scenario makes calls of a kind outside KINDS, which the
// sweeps would then never reach.
void expect_only_kinds(const Factory &make, const std::vector<std::string> &kinds);

// Files and directories below a host directory, by relative path.
struct Entry {
    bool directory = false;
    std::string content;
    unsigned mode = 0;
};
inline bool operator==(const Entry &a, const Entry &b)
{
    return a.directory == b.directory && a.content == b.content && a.mode == b.mode;
}
using Snapshot = std::map<std::string, Entry>;
Snapshot snapshot(const std::string &host_dir);

// The environment a fault program runs with: the sanitizers' options with
// the exit status the sweep recognises.
void sanitizer_env(support::RunOptions &options);

std::string lower(std::string s);

// One test of a sweep: a scenario and the kind of call failed in it.
template <typename Scenario>
struct SweepParam {
    Scenario (*scenario)();
    std::string kind;
};

template <typename Scenario>
void PrintTo(const SweepParam<Scenario> &p, std::ostream *os)
{
    *os << p.scenario().title << " " << p.kind;
}

// Every scenario with every kind.
template <typename Scenario>
std::vector<SweepParam<Scenario>> sweep_params(std::initializer_list<Scenario (*)()> scenarios,
                                               const std::vector<std::string> &kinds)
{
    std::vector<SweepParam<Scenario>> params;
    for (Scenario (*s)() : scenarios)
        for (const std::string &kind : kinds)
            params.push_back({s, kind});
    return params;
}

// The test's name: title and kind, in the characters a test name allows.
template <typename Info>
std::string sweep_name(const Info &info)
{
    return support::test_name(std::string(info.param.scenario().title) + "_" + info.param.kind);
}

}  // namespace faults

#endif
