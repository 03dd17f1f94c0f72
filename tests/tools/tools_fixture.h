// A drive tree for the tools' tests: drive C: is the directory "c" of a
// fresh temporary tree, the current directory is C:\WORK, and programs run
// with a PATH of the test's choosing.
#ifndef TESTS_TOOLS_TOOLS_FIXTURE_H
#define TESTS_TOOLS_TOOLS_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace tools_test {

// A program of this build's bin directory.
std::string tool(const std::string &name);

class DosTree : public ::testing::Test {
  protected:
    DosTree();

    // Writes a file below the tree's root with the given permission bits.
    void put(const std::string &relative, const std::string &content, mode_t mode = 0644);
    // A copy of the probe program, as an ordinary file without execute bits.
    void put_probe(const std::string &relative);
    mode_t mode_of(const std::string &relative) const;

    // Runs "command /c TEXT" in CWD (below the root) with PATH made of the
    // given directories (below the root, or absolute).
    support::RunResult command(const std::string &text, const std::vector<std::string> &path = {},
                               const std::string &cwd = "c/work");
    // Runs a program with the tree's drive table.
    support::RunResult run(const std::string &program, const std::vector<std::string> &args,
                           const std::string &cwd = "c/work",
                           const std::vector<std::string> &path = {});

    support::TempTree tree;
    std::map<std::string, std::string> extra_env;
};

}  // namespace tools_test

#endif
