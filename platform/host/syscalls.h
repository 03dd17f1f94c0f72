// The system calls of the host backend, all through one table.
//
// Every POSIX call the backend makes goes through `host::sys`, so that a
// test can put its own function in a slot (typically one that fails on the
// Nth call with ENOSPC, EIO or EMFILE) and prove that the layer reports the
// failure as DOS would. The table starts out holding the real calls;
// `reset_syscalls` puts them back.
#ifndef PLATFORM_HOST_SYSCALLS_H
#define PLATFORM_HOST_SYSCALLS_H

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace host {

struct syscall_table {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buf, size_t size);
    ssize_t (*write)(int fd, const void *buf, size_t size);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat *st);
    int (*stat)(const char *path, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*isatty)(int fd);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    int (*mkdir)(const char *path, mode_t mode);
    int (*unlink)(const char *path);
    int (*renameat2)(int old_dir, const char *old_path, int new_dir, const char *new_path,
                     unsigned flags);
    int (*link)(const char *old_path, const char *new_path);
    int (*chmod)(const char *path, mode_t mode);
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
    char *(*getcwd)(char *buf, size_t size);
    int (*chdir)(const char *path);
    char *(*realpath)(const char *path, char *resolved);
    int (*access)(const char *path, int mode);
    int (*posix_spawn)(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                       const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]);
    pid_t (*waitpid)(pid_t pid, int *status, int options);
    ssize_t (*readlink)(const char *path, char *buf, size_t size);
    int (*fcntl)(int fd, int command, int arg);
    int (*futimens)(int fd, const struct timespec times[2]);
};

// The calls in use.
extern syscall_table sys;
// The real calls.
extern const syscall_table real_syscalls;

// Installs TABLE and returns the one it replaces.
syscall_table set_syscalls(const syscall_table &table);
void reset_syscalls();

}  // namespace host

#endif
