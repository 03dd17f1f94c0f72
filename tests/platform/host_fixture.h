// A fresh drive tree per test for the host backend, with the process state
// the layer touches (working directory, DOS_DRIVE_X, COMSPEC, PATH, the
// system call table) put back afterwards.
#ifndef TESTS_PLATFORM_HOST_FIXTURE_H
#define TESTS_PLATFORM_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The real host path of RELATIVE below the tree ("" for the tree).
    std::string path(const std::string &relative = "") const;
    void write(const std::string &relative, const std::string &content = "") const;
    std::string read(const std::string &relative) const;
    void mkdir(const std::string &relative) const;
    bool exists(const std::string &relative) const;
    unsigned mode(const std::string &relative) const;  // permission bits
    void chmod(const std::string &relative, unsigned mode) const;

    // Sets DOS_DRIVE_X for each (letter, value) and clears the others; a value
    // starting with '@' is below the tree, anything else is used as written.
    void set_drive_env(const std::vector<std::pair<char, std::string>> &drives) const;
    // set_drive_env, then starts the layer with the host's current directory
    // at CWD (below the tree).
    void start(const std::vector<std::pair<char, std::string>> &drives, const std::string &cwd);
    // C: and D: on "c" and "d", starting in C:\.
    void start_cd();

    static std::string host_cwd();

  private:
    std::string root_;
    std::string saved_cwd_;
    unsigned saved_umask_ = 022;
    std::map<std::string, std::pair<bool, std::string>> saved_env_;
};

#endif
