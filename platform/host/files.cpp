// File services of the host backend.
//
// System calls (through host::sys): open, close, read, write, lseek,
// fstat, ftruncate, isatty; stat, lstat, opendir, readdir and closedir to
// resolve names.
// Left out: sharing modes, DOS's 20-handle limit (the handles are the
// host's descriptors), and the truncation DOS performs on a write of zero
// bytes (the layer never asks for it).
//
// Read-only is the layer's own rule, not the kernel's: a file without its
// owner-write bit is refused for writing even to root, as DOS refuses
// everyone. The check is made on the opened descriptor, before the file is
// truncated, so a file that changes under the name cannot slip through.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/drives.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

using host::sys;

namespace {

int open_retry(const char *path, int flags, mode_t mode) {
    int fd;
    do fd = sys.open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_null(int flags, os_file *file) {
    int fd = open_retry("/dev/null", flags, 0);
    if (fd < 0) return host::dos_error(errno, OS_GENERAL_FAILURE);
    *file = fd;
    return OS_OK;
}

bool read_only(const struct stat &st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// The host path of PATH when it is a plain name relative to the current
// directory of the current drive (no drive, no root, no "." or "..", no
// wildcard or device) and so needs no lookup when it is spelled exactly as
// on disk: the case-insensitive lookup would pick that very spelling first.
// Empty for any other name. verifile opens every listed file; this spares
// each one a stat per component.
std::string plain_relative(const char *path) {
    const host::Drive &drive = host::drives.drive[host::drives.current];
    if (!drive.mapped || path[0] == '\\' || path[0] == '/' || path[0] == '\0') return "";
    std::string relative;
    std::string component;
    for (const char *p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (component.empty() || component == "." || component == "..") return "";
            relative += component;
            if (*p == '\0') break;
            relative += '/';
            component.clear();
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || strchr("\"<>|:*?", c) != nullptr) return "";
        component += *p;
    }
    if (host::is_nul_device(component)) return "";
    return host::join_host(host::host_path(drive.root, drive.cwd), relative);
}

// Refuses a directory opened for reading, as DOS does.
int finish_open_read(int fd, os_file *file) {
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        sys.close(fd);
        return OS_ACCESS_DENIED;
    }
    *file = fd;
    return OS_OK;
}

}  // namespace

int os_open_read(const char *path, os_file *file) {
    *file = -1;
    std::string direct = plain_relative(path);
    if (!direct.empty()) {
        int fd = open_retry(direct.c_str(), O_RDONLY, 0);
        if (fd >= 0) return finish_open_read(fd, file);
        if (errno != ENOENT && errno != ENOTDIR) return host::dos_error(errno, OS_GENERAL_FAILURE);
    }
    host::Resolved r;
    if (int error = host::resolve(host::drives, path, host::Want::EXISTING, &r)) return error;
    if (r.nul) return open_null(O_RDONLY, file);
    int fd = open_retry(r.host.c_str(), O_RDONLY, 0);
    if (fd < 0) return host::dos_error(errno, OS_GENERAL_FAILURE);
    return finish_open_read(fd, file);
}

int os_create(const char *path, os_file *file) {
    *file = -1;
    host::Resolved r;
    if (int error = host::resolve(host::drives, path, host::Want::PARENT, &r)) return error;
    if (r.nul) return open_null(O_WRONLY, file);
    if (r.components.empty()) return OS_ACCESS_DENIED;  // the root directory

    int fd = -1;
    if (!r.exists) {
        // An ordinary file: DOS gives a new file no attributes.
        fd = open_retry(r.host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            *file = fd;
            return OS_OK;
        }
        if (errno != EEXIST) return host::dos_error(errno, OS_GENERAL_FAILURE);
        // Made by someone else meanwhile: it is an existing file now.
    }
    fd = open_retry(r.host.c_str(), O_WRONLY, 0);
    if (fd < 0) return host::dos_error(errno, OS_GENERAL_FAILURE);
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || read_only(st)) {
        sys.close(fd);
        return OS_ACCESS_DENIED;
    }
    if (S_ISREG(st.st_mode)) {
        int result;
        do result = sys.ftruncate(fd, 0);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            int error = errno;
            sys.close(fd);
            return host::dos_error(error, OS_WRITE_FAULT);
        }
    }
    *file = fd;
    return OS_OK;
}

int os_read(os_file file, void *buf, size_t size, size_t *done) {
    *done = 0;
    ssize_t n;
    do n = sys.read(file, buf, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) return host::dos_error(errno, OS_READ_FAULT);
    *done = static_cast<size_t>(n);
    return OS_OK;
}

int os_write(os_file file, const void *buf, size_t size, size_t *done) {
    *done = 0;
    const char *p = static_cast<const char *>(buf);
    while (*done < size) {
        ssize_t n = sys.write(file, p + *done, size - *done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // DOS reports a full disk as a short count, not as an error.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return OS_OK;
            return host::dos_error(errno, OS_WRITE_FAULT);
        }
        if (n == 0) break;
        *done += static_cast<size_t>(n);
    }
    return OS_OK;
}

int os_close(os_file file) {
    // Linux releases the descriptor even when close is interrupted: no retry.
    if (sys.close(file) != 0 && errno != EINTR) return host::dos_error(errno, OS_GENERAL_FAILURE);
    return OS_OK;
}

int os_seek(os_file file, int32_t offset, int origin, uint32_t *position) {
    int whence;
    switch (origin) {
    case OS_SEEK_SET:
        whence = SEEK_SET;
        break;
    case OS_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case OS_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return OS_GENERAL_FAILURE;
    }
    off_t at = sys.lseek(file, offset, whence);
    if (at < 0) return host::dos_error(errno, OS_GENERAL_FAILURE);
    // DOS positions are 32-bit.
    if (static_cast<uint64_t>(at) > UINT32_MAX) return OS_GENERAL_FAILURE;
    if (position != nullptr) *position = static_cast<uint32_t>(at);
    return OS_OK;
}

bool os_is_console(os_file file) { return sys.isatty(file) == 1; }
