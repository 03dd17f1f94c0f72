// write_loader_batch on its own: a batch file the disk cannot take whole is
// not reported as written, and no directory length overruns a line.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/host.h"
#include "platform/host/syscalls.h"
#include "support.h"
#include "unit_stubs.h"

namespace fs = std::filesystem;

namespace {

size_t disk_left;
int batch_fd = -1;

int tracking_open(const char *path, int flags, mode_t mode)
{
    int fd = host::real_syscalls.open(path, flags, mode);
    if (fd >= 0 && (flags & (O_WRONLY | O_RDWR)))
        batch_fd = fd;
    return fd;
}

ssize_t small_disk_write(int fd, const void *buf, size_t size)
{
    if (fd != batch_fd)
        return host::real_syscalls.write(fd, buf, size);
    if (disk_left == 0) {
        errno = ENOSPC;
        return -1;
    }
    size_t n = size < disk_left ? size : disk_left;
    disk_left -= n;
    return host::real_syscalls.write(fd, buf, n);
}

class LoaderBatchUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_cwd_ = fs::current_path();
        tree_.mkdir("c/prog");
        setenv("DOS_DRIVE_C", tree_.path("c").c_str(), 1);
        fs::current_path(tree_.path("c"));
        host_load_drives();
        state = InstallState{};
        strcpy(state.program_dir, "c:\\prog\\");
        strcpy(state.program_dir_bare, "c:\\prog");
        strcpy(state.show_dir, "c:\\shows\\");
        strcpy(state.program_name, "470au");
        strcpy(state.self_name, "auinstal");
        state.product_type = 3;
        state.force = 1;  // no hint on standard output
        dot_count = 0;
        batch_fd = -1;
        disk_left = static_cast<size_t>(-1);
        host::Syscalls table = host::real_syscalls;
        table.open = tracking_open;
        table.write = small_disk_write;
        host::set_syscalls(table);
    }
    void TearDown() override
    {
        host::reset_syscalls();
        fs::current_path(saved_cwd_);
        unsetenv("DOS_DRIVE_C");
    }

    int run_step()
    {
        try {
            write_loader_batch();
        } catch (const ExitCalled &e) {
            return e.code;
        }
        return 0;
    }

    support::TempTree tree_;
    fs::path saved_cwd_;
};

TEST_F(LoaderBatchUnit, FullDiskEndsWithCode8)
{
    // Cut in the first buffer, at a buffer's edge and near the end.
    for (size_t room : {0, 10, 512, 1300}) {
        SCOPED_TRACE(room);
        disk_left = room;
        dot_count = 0;
        EXPECT_EQ(run_step(), 8);
        EXPECT_EQ(dot_count, 0);
    }
    disk_left = static_cast<size_t>(-1);
    dot_count = 0;
    EXPECT_EQ(run_step(), 0);
    EXPECT_EQ(dot_count, 1);
    EXPECT_EQ(tree_.read("c/prog/aurora.bat").size(), 1320u);
}

TEST_F(LoaderBatchUnit, LongestDirectoriesStayWhole)
{
    std::string program = "c:\\" + std::string(63, 'p') + "\\";
    std::string show = "c:\\" + std::string(66, 's') + "\\";
    tree_.mkdir("c/" + std::string(63, 'p'));
    strcpy(state.program_dir, program.c_str());
    strcpy(state.program_dir_bare, program.substr(0, program.size() - 1).c_str());
    strcpy(state.show_dir, show.c_str());
    EXPECT_EQ(run_step(), 0);
    std::string batch = tree_.read("c/" + std::string(63, 'p') + "/aurora.bat");
    EXPECT_NE(batch.find("\r\n" + program + "470au " + show + "\r\n"), std::string::npos);
    EXPECT_NE(batch.find("\r\n" + program + "introvue 470au.vin\r\n"), std::string::npos);
}

}  // namespace
