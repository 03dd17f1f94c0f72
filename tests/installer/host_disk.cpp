/*
 * Stands between the host layer and the real system calls, so that a test can watch open files and
 * make the disk fail. SetUp builds the drive, then copies the real call table, replaces four
 * entries and installs it; from then on those calls share the faults, the tracked descriptors and
 * the captured output. TearDown undoes this, flushing pending output into memory first.
 */
#include "host_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>

#include "common/console.h"
#include "platform/host/host.h"
#include "platform/host/syscalls.h"

namespace fs = std::filesystem;

namespace host_disk {

Faults faults;
std::set<int> open_fds;

namespace {

int written_fd = -1;  // the file open for writing
std::string output;   // what reached standard output

int tracking_open(const char *path, int flags, mode_t mode)
{
    int fd = host::real_syscalls.open(path, flags, mode);
    if (fd >= 0) {
        open_fds.insert(fd);
        // The latest file opened with write access takes over the write and close faults.
        if (flags & (O_WRONLY | O_RDWR))
            written_fd = fd;
    }
    return fd;
}

int tracking_close(int fd)
{
    open_fds.erase(fd);
    int result = host::real_syscalls.close(fd);
    // The real close has run by now, so a failed close still releases the descriptor.
    if (fd == written_fd && faults.fail_close_of_written) {
        errno = EIO;
        return -1;
    }
    return result;
}

ssize_t disk_write(int fd, const void *buf, size_t size)
{
    if (fd == 1) {
        output.append(static_cast<const char *>(buf), size);
        return static_cast<ssize_t>(size);
    }
    if (fd != written_fd)
        return host::real_syscalls.write(fd, buf, size);
    if (faults.room == 0) {
        errno = ENOSPC;
        return -1;
    }
    // With room 10 a write of 16 stores 10 bytes and returns 10; the next one gets ENOSPC.
    size_t n = std::min(size, faults.room);
    faults.room -= n;
    return host::real_syscalls.write(fd, buf, n);
}

ssize_t disk_read(int fd, void *buf, size_t size)
{
    if (faults.read_errno != 0 && open_fds.count(fd) != 0 && fd != written_fd) {
        errno = faults.read_errno;
        return -1;
    }
    return host::real_syscalls.read(fd, buf, size);
}

}  // namespace

int dots()
{
    out_flush();
    return static_cast<int>(std::count(output.begin(), output.end(), '.'));
}

void forget_output()
{
    out_flush();
    output.clear();
}

}  // namespace host_disk

void HostDisk::SetUp()
{
    saved_cwd_ = fs::current_path();
    tree_.mkdir("c");
    for (const char *d = drives_; *d != '\0'; d++)
        setenv((std::string("DOS_DRIVE_") + *d).c_str(), tree_.path("c").c_str(), 1);
    fs::current_path(tree_.path("c"));
    host_load_drives();

    host_disk::faults = host_disk::Faults{};
    host_disk::open_fds.clear();
    host_disk::written_fd = -1;
    host::syscall_table table = host::real_syscalls;
    table.open = host_disk::tracking_open;
    table.close = host_disk::tracking_close;
    table.write = host_disk::disk_write;
    table.read = host_disk::disk_read;
    host::set_syscalls(table);
    host_disk::forget_output();
}

void HostDisk::TearDown()
{
    // Must come before the table is reset, or buffered text would reach the real standard output.
    host_disk::forget_output();
    host::reset_syscalls();
    fs::current_path(saved_cwd_);
    for (const char *d = drives_; *d != '\0'; d++)
        unsetenv((std::string("DOS_DRIVE_") + *d).c_str());
}
