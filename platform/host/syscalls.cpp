// The system call table of the host backend (see syscalls.h).
#include "platform/host/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

// open, ioctl and fcntl are variadic; the table holds fixed signatures.
int real_open(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int real_ioctl(int fd, unsigned long request, void *arg)
{
    return ::ioctl(fd, request, arg);
}

int real_fcntl(int fd, int command, int arg)
{
    return ::fcntl(fd, command, arg);
}

constexpr syscall_table real_table = {
    real_open,  ::close,  ::read,        ::write,    ::lseek,    ::ftruncate, ::fstat,
    ::stat,     ::lstat,  ::isatty,      real_ioctl, ::mkdir,    ::unlink,    ::renameat2,
    ::link,     ::chmod,  ::opendir,     ::readdir,  ::closedir, ::getcwd,    ::chdir,
    ::realpath, ::access, ::posix_spawn, ::waitpid,  ::readlink, real_fcntl,  ::futimens,
};

}  // namespace

const syscall_table real_syscalls = real_table;
syscall_table sys = real_table;

syscall_table set_syscalls(const syscall_table &table)
{
    syscall_table previous = sys;
    sys = table;
    return previous;
}

void reset_syscalls()
{
    sys = real_table;
}

}  // namespace host
