// Drive and directory services of the host backend.
//
// System calls (through host::sys): chdir, mkdir, unlink, renameat2 (with
// RENAME_NOREPLACE), link, chmod, stat, lstat, realpath; open, ioctl and
// close for the FAT attribute ioctls; opendir, readdir, closedir and
// readlink to resolve names.
// Left out: removing directories (AH=3Ah), which the programs never do.
//
// As DOS has it: a drive's current directory changes without selecting the
// drive; making an existing name, renaming onto an existing name and
// deleting a read-only file or a directory fail with error 5; rename works
// only within one drive (DOS's error 17, "not same device", is reported as
// error 5). The process's working directory follows the current drive's
// current directory, so a child process starts where DOS would start it.
//
// Attributes: read-only is the owner-write bit (setting it clears every
// write bit, clearing it gives the owner one back). A directory is never
// read-only, which DOS does not enforce on directories: setting it on one
// changes nothing. Hidden, system and archive live only on FAT volumes,
// through the vfat ioctls, for directories and files alike; elsewhere a
// file always reports archive and a directory OS_ATTR_DIRECTORY alone, and
// setting those three is accepted and changes nothing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/path.h"
#include "platform/host/drives.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

using host::drives;
using host::sys;

namespace {

bool valid_drive(int drive)
{
    return drive >= 0 && drive < host::DRIVE_COUNT && drives.drive[drive].mapped;
}

void renamed(const host::resolved_path &from, const host::resolved_path &to)
{
    host::note_removed(from.parent, from.components.back());
    host::note_added(to.parent, to.components.back());
}

// stat, or lstat for a dangling symbolic link.
int status_of(const std::string &path, struct stat *st)
{
    if (sys.stat(path.c_str(), st) == 0)
        return 0;
    return sys.lstat(path.c_str(), st);
}

}  // namespace

int os_get_drive(void)
{
    return drives.current;
}

void os_select_drive(int drive)
{
    if (!valid_drive(drive))
        return;
    drives.current = drive;
    host::enter_current_dir(drives);
}

int os_get_current_dir(int drive, char *buf, size_t size)
{
    if (!valid_drive(drive))
        return OS_INVALID_DRIVE;
    std::string text;
    for (const std::string &c : drives.drive[drive].cwd) {
        if (!text.empty())
            text += '\\';
        text += c;
    }
    if (text.size() >= size)
        return OS_GENERAL_FAILURE;
    memcpy(buf, text.c_str(), text.size() + 1);
    return OS_OK;
}

int os_change_dir(const char *path)
{
    host::resolved_path r;
    int error = host::resolve(drives, path, host::resolve_mode::EXISTING, &r);
    if (error == OS_FILE_NOT_FOUND)
        return OS_PATH_NOT_FOUND;  // AH=3Bh has only error 3
    if (error)
        return error;
    struct stat st;
    if (r.nul || sys.stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return OS_PATH_NOT_FOUND;
    if (r.drive == drives.current && sys.chdir(r.host.c_str()) != 0)
        return host::dos_error(errno, OS_PATH_NOT_FOUND);
    drives.drive[r.drive].cwd = r.components;
    return OS_OK;
}

int os_make_dir(const char *path)
{
    // DOS makes no "C:\AURORA\": a name that ends in a backslash is a
    // missing path (a slash, though, passes on DOSBox and DOSBox-X alike).
    size_t length = strlen(path);
    size_t root = path_has_drive(path) ? 3 : 1;
    if (length > root && path[length - 1] == '\\')
        return OS_PATH_NOT_FOUND;
    host::resolved_path r;
    if (int error = host::resolve(drives, path, host::resolve_mode::PARENT, &r))
        return error;
    if (r.nul || r.exists)
        return OS_ACCESS_DENIED;
    if (sys.mkdir(r.host.c_str(), 0755) != 0) {
        if (errno == ENOENT)
            return OS_PATH_NOT_FOUND;
        return host::dos_error(errno, OS_ACCESS_DENIED);
    }
    host::note_added(r.parent, r.components.back());
    return OS_OK;
}

int os_delete(const char *path)
{
    host::resolved_path r;
    if (int error = host::resolve(drives, path, host::resolve_mode::EXISTING, &r))
        return error;
    if (r.nul || r.components.empty())
        return OS_ACCESS_DENIED;
    struct stat st;
    if (status_of(r.host, &st) != 0)
        return host::dos_error(errno, OS_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode))
        return OS_ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return OS_ACCESS_DENIED;
    if (sys.unlink(r.host.c_str()) != 0)
        return host::dos_error(errno, OS_ACCESS_DENIED);
    host::note_removed(r.parent, r.components.back());
    return OS_OK;
}

int os_rename(const char *old_path, const char *new_path)
{
    host::resolved_path from, to;
    if (int error = host::resolve(drives, old_path, host::resolve_mode::EXISTING, &from))
        return error;
    if (int error = host::resolve(drives, new_path, host::resolve_mode::PARENT, &to))
        return error;
    if (from.nul || to.nul || from.components.empty() || to.components.empty())
        return OS_ACCESS_DENIED;
    if (from.drive != to.drive || to.exists)
        return OS_ACCESS_DENIED;

    if (sys.renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE) ==
        0) {
        renamed(from, to);
        return OS_OK;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return host::dos_error(errno, OS_ACCESS_DENIED);
    // A file system without RENAME_NOREPLACE: link fails on an existing name
    // just as atomically. Where there are no hard links either (or for a
    // directory) the rename is refused rather than risk replacing a file.
    if (sys.link(from.host.c_str(), to.host.c_str()) != 0)
        return host::dos_error(errno, OS_ACCESS_DENIED);
    if (sys.unlink(from.host.c_str()) != 0) {
        int error = errno;
        sys.unlink(to.host.c_str());
        return host::dos_error(error, OS_ACCESS_DENIED);
    }
    renamed(from, to);
    return OS_OK;
}

// DOS gives upper case. A file's name is taken from the real path, so a
// second drive letter for the same directory, or a symbolic link within the
// drive, gives the same text; it is expressed on the outermost drive that
// holds it, as DOS names a SUBST drive's file on the drive beneath. Two
// host files whose names differ only in letter case share one true name.
int os_true_name(const char *path, char *buf, size_t size)
{
    host::resolved_path r;
    if (int error = host::resolve(drives, path, host::resolve_mode::PARENT, &r))
        return error;
    int drive = r.drive;
    std::vector<std::string> rest = r.components;
    if (!r.nul) {
        const std::string &known = r.exists ? r.host : r.parent;
        if (char *resolved = sys.realpath(known.c_str(), nullptr)) {
            std::string real = resolved;
            free(resolved);
            if (!r.exists)
                real = host::join_host(real, r.components.back());
            std::vector<std::string> outer;
            int d = host::drive_holding(drives, real, &outer, true);
            // The lookup keeps every name on its drive, so some drive holds
            // it; if the tree changed since, the name stays as resolved.
            if (d >= 0) {
                drive = d;
                rest = outer;
            }
        }
    }
    std::string text(1, static_cast<char>('A' + drive));
    if (r.nul) {
        text += ":/NUL";  // DOS names the device so
    } else {
        text += ":\\";
        for (size_t i = 0; i < rest.size(); ++i) {
            if (i > 0)
                text += '\\';
            text += rest[i];
        }
    }
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (text.size() >= size)
        return OS_GENERAL_FAILURE;
    memcpy(buf, text.c_str(), text.size() + 1);
    return OS_OK;
}

bool os_same_file(const char *first, const char *second)
{
    host::resolved_path a, b;
    struct stat sa, sb;
    return host::resolve(drives, first, host::resolve_mode::EXISTING, &a) == OS_OK &&
           host::resolve(drives, second, host::resolve_mode::EXISTING, &b) == OS_OK && !a.nul &&
           !b.nul && sys.stat(a.host.c_str(), &sa) == 0 && sys.stat(b.host.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool os_is_fixed_drive(int drive)
{
    return valid_drive(drive);
}

int os_get_attributes(const char *path, unsigned *attributes)
{
    host::resolved_path r;
    if (int error = host::resolve(drives, path, host::resolve_mode::EXISTING, &r))
        return error;
    if (r.nul) {
        *attributes = 0;  // a device: it exists, with no attributes
        return OS_OK;
    }
    struct stat st;
    if (sys.stat(r.host.c_str(), &st) != 0)
        return host::dos_error(errno, OS_FILE_NOT_FOUND);
    *attributes = host::dos_attributes(r.host, st);
    return OS_OK;
}

int os_set_attributes(const char *path, unsigned attributes)
{
    host::resolved_path r;
    if (int error = host::resolve(drives, path, host::resolve_mode::EXISTING, &r))
        return error;
    if (r.nul || r.components.empty())
        return OS_ACCESS_DENIED;
    struct stat st;
    if (sys.stat(r.host.c_str(), &st) != 0)
        return host::dos_error(errno, OS_FILE_NOT_FOUND);
    bool is_dir = S_ISDIR(st.st_mode);
    // The directory and volume bits are the file system's, as on DOS.
    unsigned wanted =
        attributes & (OS_ATTR_READ_ONLY | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_ARCHIVE);

    int fat = -1;
    if (is_dir || S_ISREG(st.st_mode))
        fat = host::fat_set_attributes(
            r.host, is_dir, is_dir ? (wanted & ~OS_ATTR_READ_ONLY) | OS_ATTR_DIRECTORY : wanted);
    if (fat > 0)
        return host::dos_error(fat, OS_ACCESS_DENIED);
    if (fat == 0 || is_dir)
        return OS_OK;

    mode_t mode = st.st_mode & 07777;
    mode_t next =
        wanted & OS_ATTR_READ_ONLY ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (next != mode && sys.chmod(r.host.c_str(), next) != 0)
        return host::dos_error(errno, OS_ACCESS_DENIED);
    return OS_OK;
}
