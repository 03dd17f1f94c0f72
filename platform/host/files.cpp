// File services of the host backend.
//
// System calls (through host::sys): open, close, read, write, lseek,
// fstat, fcntl, ftruncate, futimens, isatty, readlink (of /proc/self/fd);
// stat, lstat, realpath, opendir, readdir and closedir to resolve names.
// Left out: sharing modes, DOS's 20-handle limit (the handles are the
// host's descriptors), and the truncation DOS performs on a write of zero
// bytes (the layer never asks for it).
//
// Read-only is the layer's own rule, not the kernel's: a file without its
// owner-write bit is refused for writing even to root, as DOS refuses
// everyone. The check is made on the opened descriptor, before the file is
// truncated, so a file that changes under the name cannot slip through.
//
// Only plain files are opened (see platform.h): a FIFO, socket or device
// could block the program for good at the open or at the first read.
// Every open is therefore made with O_NONBLOCK, the descriptor's type is
// checked with fstat, and O_NONBLOCK is cleared again on a plain file
// opened for writing.
// Where the kernel names the opened file (/proc/self/fd), that name is
// checked to lie on the drive as well, so that a link changed between the
// lookup and the open cannot lead out of it.
//
// A file's DOS date and time is its modification time, read as local time
// (mktime, which also settles daylight saving time for that day); the
// access time is left alone, DOS has none. DOS stores a stamp with fields
// out of range (month 13) as it is, mktime carries them over.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/drives.h"
#include "platform/host/host.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

using host::sys;

namespace {

int open_retry(const char *path, int flags, mode_t mode)
{
    int fd;
    do
        fd = sys.open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_null(int flags, os_file *file)
{
    int fd = open_retry("/dev/null", flags, 0);
    if (fd < 0)
        return host::dos_error(errno, OS_GENERAL_FAILURE);
    *file = fd;
    return OS_OK;
}

// The error of an open that failed. ENXIO is a FIFO without a reader or a
// socket opened for writing: no plain file either.
int open_error(int error)
{
    return error == ENXIO ? OS_ACCESS_DENIED : host::dos_error(error, OS_GENERAL_FAILURE);
}

enum file_place { OUTSIDE, INSIDE, UNKNOWN };

// Where the file open on FD lies with respect to the real directory ROOT,
// by the name the kernel keeps for the descriptor; UNKNOWN without /proc.
file_place place_of(int fd, const std::string &root)
{
    char link[32];
    // The process's table: no thread has one of its own (platform.h).
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char name[4096];
    ssize_t n = sys.readlink(link, name, sizeof name);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof name || name[0] != '/')
        return UNKNOWN;
    return host::within_root(root, std::string(name, static_cast<size_t>(n))) ? INSIDE : OUTSIDE;
}

// Keeps FD only when it is a plain file, then in blocking mode again
// (FLAGS are those it was opened with). Closes it otherwise. Reading a
// plain file never waits on O_NONBLOCK, so a file opened only for reading
// keeps it and is spared the call: verifile opens thousands.
int keep_plain(int fd, int flags, struct stat *st)
{
    bool reads_only = (flags & O_ACCMODE) == O_RDONLY;
    if (sys.fstat(fd, st) != 0 || !S_ISREG(st->st_mode) ||
        (!reads_only && sys.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        sys.close(fd);
        return OS_ACCESS_DENIED;
    }
    return OS_OK;
}

bool read_only(const struct stat &st)
{
    return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// The host path of PATH when it is a plain name relative to the current
// directory of the current drive (no drive, no root, no "." or "..", no
// wildcard or device) and so needs no lookup when it is spelled exactly as
// on disk: the case-insensitive lookup would pick that very spelling first.
// Empty for any other name. verifile opens every listed file; this spares
// each one a stat per component.
std::string plain_relative(const char *path)
{
    const host::mapped_drive &drive = host::drives.drive[host::drives.current];
    if (!drive.mapped || path[0] == '\\' || path[0] == '/' || path[0] == '\0')
        return "";
    std::string relative;
    std::string component;
    for (const char *p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (component.empty() || component == "." || component == "..")
                return "";
            relative += component;
            if (*p == '\0')
                break;
            relative += '/';
            component.clear();
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || strchr("\"<>|:*?", c) != nullptr)
            return "";
        component += *p;
    }
    if (host::is_nul_device(component))
        return "";
    return host::join_host(host::host_path(drive.root, drive.cwd), relative);
}

const int READ_FLAGS = O_RDONLY | O_NONBLOCK;

// The size of each file os_open_read opened, by descriptor, from the fstat
// that checked it, plus one (0: not known); cleared again by os_close. A
// descriptor is the opening thread's until it is closed, so its entry is
// too (host_opened_size).
constexpr int SIZES_MOST = 1024;
std::atomic<uint64_t> opened_sizes[SIZES_MOST];

void note_size(int fd, const struct stat &st)
{
    if (fd >= 0 && fd < SIZES_MOST)
        opened_sizes[fd].store(static_cast<uint64_t>(st.st_size) + 1, std::memory_order_relaxed);
}

// How many plain names in the current directory os_open_read has missed as
// spelt, and found by case, since it last found one as spelt.
std::atomic<int> misses_in_a_row;

void forget_size(int fd)
{
    if (fd >= 0 && fd < SIZES_MOST)
        opened_sizes[fd].store(0, std::memory_order_relaxed);
}

}  // namespace

int os_open_read(const char *path, os_file *file)
{
    *file = -1;
    std::string direct = plain_relative(path);
    bool nested = strpbrk(path, "\\/") != nullptr;
    bool missed = false;
    if (!direct.empty() && !nested && misses_in_a_row.load(std::memory_order_relaxed) >= 8) {
        // The last names were all missed as spelt: the current directory's
        // index goes first, one call where the missed open and the lookup
        // by case take two. A name the index spells as written puts the
        // open as spelt first again.
        const host::mapped_drive &drive = host::drives.drive[host::drives.current];
        std::string dir = host::host_path(drive.root, drive.cwd);
        std::string name;
        // A name the index lacks is looked for as ever, as spelt first.
        if (host::find_by_index(dir, path, &name) == host::index_answer::FOUND)
            direct = host::join_host(dir, name);
    }
    if (!direct.empty()) {
        // A link as the last name takes the full lookup below, which checks
        // where it leads before anything is opened. The current directory
        // was checked when it was entered; a directory named on the way may
        // be a link, so there the opened file's own name must be inside.
        int fd = open_retry(direct.c_str(), READ_FLAGS | O_NOFOLLOW, 0);
        if (fd >= 0 && nested &&
            place_of(fd, host::drives.drive[host::drives.current].root) != INSIDE) {
            sys.close(fd);
            fd = -1;
            errno = ENOENT;
        }
        if (fd >= 0) {
            if (!nested && strcmp(direct.c_str() + direct.size() - strlen(path), path) == 0)
                misses_in_a_row.store(0, std::memory_order_relaxed);
            struct stat st;
            if (int error = keep_plain(fd, READ_FLAGS, &st))
                return error;
            note_size(fd, st);
            *file = fd;
            return OS_OK;
        }
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            return open_error(errno);
        // A name in the current directory that is not there as spelt.
        missed = !nested && errno == ENOENT;
    }
    host::resolved_path r;
    if (int error = host::resolve(host::drives, path, host::resolve_mode::EXISTING, &r,
                                  missed ? host::LAST_MISSING_AS_WRITTEN : 0))
        return error;
    // The null device is no file to read: it would pass for an empty one.
    if (r.nul)
        return OS_ACCESS_DENIED;
    // That name as the look-up spelt it lies in the current directory too:
    // opened as above, unless it is a link, which takes the check below.
    int fd = -1;
    if (missed) {
        fd = open_retry(r.host.c_str(), READ_FLAGS | O_NOFOLLOW, 0);
        if (fd < 0 && errno != ELOOP)
            return open_error(errno);
        misses_in_a_row.fetch_add(1, std::memory_order_relaxed);
    }
    if (fd < 0) {
        fd = open_retry(r.host.c_str(), READ_FLAGS, 0);
        if (fd < 0)
            return open_error(errno);
        if (place_of(fd, host::drives.drive[r.drive].root) == OUTSIDE) {
            sys.close(fd);
            return OS_FILE_NOT_FOUND;
        }
    }
    struct stat st;
    if (int error = keep_plain(fd, READ_FLAGS, &st))
        return error;
    note_size(fd, st);
    *file = fd;
    return OS_OK;
}

int os_create(const char *path, os_file *file)
{
    *file = -1;
    host::resolved_path r;
    if (int error = host::resolve(host::drives, path, host::resolve_mode::PARENT, &r))
        return error;
    if (r.nul)
        return open_null(O_WRONLY, file);
    if (r.components.empty())
        return OS_ACCESS_DENIED;  // the root directory

    int fd = -1;
    if (!r.exists) {
        // An ordinary file: DOS gives a new file no attributes.
        fd = open_retry(r.host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            host::note_added(r.parent, r.components.back());
            *file = fd;
            return OS_OK;
        }
        if (errno != EEXIST)
            return host::dos_error(errno, OS_GENERAL_FAILURE);
        // Made by someone else meanwhile: it is an existing file now.
    }
    const int flags = O_WRONLY | O_NONBLOCK;
    fd = open_retry(r.host.c_str(), flags, 0);
    if (fd < 0)
        return open_error(errno);
    if (place_of(fd, host::drives.drive[r.drive].root) == OUTSIDE) {
        sys.close(fd);
        return OS_PATH_NOT_FOUND;
    }
    struct stat st;
    if (int error = keep_plain(fd, flags, &st))
        return error;
    if (read_only(st)) {
        sys.close(fd);
        return OS_ACCESS_DENIED;
    }
    int result;
    do
        result = sys.ftruncate(fd, 0);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        sys.close(fd);
        return host::dos_error(error, OS_WRITE_FAULT);
    }
    *file = fd;
    return OS_OK;
}

int os_read(os_file file, void *buf, size_t size, size_t *done)
{
    *done = 0;
    ssize_t n;
    do
        n = sys.read(file, buf, size);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return host::dos_error(errno, OS_READ_FAULT);
    *done = static_cast<size_t>(n);
    return OS_OK;
}

int os_write(os_file file, const void *buf, size_t size, size_t *done)
{
    *done = 0;
    const char *p = static_cast<const char *>(buf);
    while (*done < size) {
        ssize_t n = sys.write(file, p + *done, size - *done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // DOS reports a full disk as a short count, not as an error.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                return OS_OK;
            return host::dos_error(errno, OS_WRITE_FAULT);
        }
        if (n == 0)
            break;
        *done += static_cast<size_t>(n);
    }
    return OS_OK;
}

bool host_opened_size(int fd, uint64_t *size)
{
    if (fd < 0 || fd >= SIZES_MOST)
        return false;
    uint64_t noted = opened_sizes[fd].load(std::memory_order_relaxed);
    *size = noted - 1;
    return noted != 0;
}

int os_close(os_file file)
{
    forget_size(file);
    // Linux releases the descriptor even when close is interrupted: no retry.
    if (sys.close(file) != 0 && errno != EINTR)
        return host::dos_error(errno, OS_GENERAL_FAILURE);
    return OS_OK;
}

int os_seek(os_file file, int32_t offset, int origin, uint32_t *position)
{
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
    if (at < 0)
        return host::dos_error(errno, OS_GENERAL_FAILURE);
    // DOS positions are 32-bit.
    if (static_cast<uint64_t>(at) > UINT32_MAX)
        return OS_GENERAL_FAILURE;
    if (position != nullptr)
        *position = static_cast<uint32_t>(at);
    return OS_OK;
}

int os_set_file_time(os_file file, uint16_t date, uint16_t time)
{
    struct tm local = {};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
    if (sys.futimens(file, times) != 0)
        return host::dos_error(errno, OS_GENERAL_FAILURE);
    return OS_OK;
}

bool os_is_console(os_file file)
{
    return sys.isatty(file) == 1;
}
