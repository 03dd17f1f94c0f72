// A step of the installer on its own over the host platform layer, in a
// fresh drive C: per test, with the layer's system call table in between:
// standard output is kept in memory (the progress dots are counted there),
// every file the layer opens is tracked until it is closed, and the disk can
// fill up under the file being written, fail its close, or fail the reads of
// the other files.
#ifndef TESTS_INSTALLER_HOST_DISK_H
#define TESTS_INSTALLER_HOST_DISK_H

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support.h"

namespace host_disk {

struct Faults {
    size_t room = static_cast<size_t>(-1);  // bytes the disk still takes
    int read_errno = 0;                     // reads of the other files fail with it
    bool fail_close_of_written = false;
};

// Reset to no faults for every test.
extern Faults faults;
// The host descriptors open now.
extern std::set<int> open_fds;

// Progress dots printed since the test began or the last forget_output.
int dots();
void forget_output();

}  // namespace host_disk

// Drive C: is the tree's c, also the current directory; DRIVES names more
// letters that map it.
class HostDisk : public ::testing::Test {
  protected:
    explicit HostDisk(const char *drives = "C") : drives_(drives) {}
    void SetUp() override;
    void TearDown() override;

    support::TempTree tree_;

  private:
    const char *drives_;
    std::filesystem::path saved_cwd_;
};

#endif
