// Drive and directory services of the DOS backend.
//
// INT 21h: AH=0Eh (select drive), AH=19h (current drive), AH=39h (make
// directory), AH=3Bh (change directory), AH=41h (delete), AX=4300h/4301h
// (get/set attributes), AH=47h (current directory), AH=56h (rename),
// AH=60h (truename, DOS 3+), AX=4408h (is the drive's medium removable).
// Left out: removing directories (AH=3Ah).
//
// DOS itself gives the semantics the layer promises: AH=3Bh with a drive
// letter changes that drive's directory without selecting it, AH=39h fails
// (error 5) on an existing name, AH=56h never replaces its target (error 5),
// AH=41h refuses a read-only file (error 5).
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

int path_call(uint16_t ax, const char *path, uint16_t cx = 0)
{
    dos::regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dos::near_ptr(path);
    return dos::int21(r);
}

}  // namespace

int os_get_drive(void)
{
    dos::regs r;
    r.ax = 0x1900;
    dos::int21(r);
    return r.ax & 0xFF;
}

// AH=0Eh ignores a number that names no drive, which is the promise.
void os_select_drive(int drive)
{
    if (drive < 0 || drive > 25)
        return;
    dos::regs r;
    r.ax = 0x0E00;
    r.dx = static_cast<uint16_t>(drive);
    dos::int21(r);
}

int os_get_current_dir(int drive, char *buf, size_t size)
{
    if (drive < 0 || drive > 25)
        return OS_INVALID_DRIVE;
    char path[64];  // AH=47h writes up to 64 bytes
    dos::regs r;
    r.ax = 0x4700;
    r.dx = static_cast<uint16_t>(drive + 1);  // 0 would be the current drive
    r.si = dos::near_ptr(path);
    if (int error = dos::int21_si_di(r))
        return error;
    size_t n = 0;
    while (path[n] != '\0')
        ++n;
    if (n >= size)
        return OS_GENERAL_FAILURE;
    for (size_t i = 0; i <= n; ++i)
        buf[i] = path[i];
    return OS_OK;
}

int os_change_dir(const char *path)
{
    return path_call(0x3B00, path);
}

int os_make_dir(const char *path)
{
    return path_call(0x3900, path);
}

int os_delete(const char *path)
{
    return path_call(0x4100, path);
}

int os_rename(const char *old_path, const char *new_path)
{
    dos::regs r;
    r.ax = 0x5600;
    r.dx = dos::near_ptr(old_path);
    r.di = dos::near_ptr(new_path);  // ES:DI; ES is DS
    return dos::int21_si_di(r);
}

// AH=60h resolves relative names, "." and "..", letter case and SUBST or
// JOIN drives into one full name of at most 128 bytes; it checks the drive
// and the name's form, not that the file exists.
int os_true_name(const char *path, char *buf, size_t size)
{
    char name[128];
    dos::regs r;
    r.ax = 0x6000;
    r.si = dos::near_ptr(path);
    r.di = dos::near_ptr(name);  // ES:DI; ES is DS
    if (int error = dos::int21_si_di(r))
        return error;
    size_t n = 0;
    while (n < sizeof name - 1 && name[n] != '\0')
        ++n;
    if (n >= size)
        return OS_GENERAL_FAILURE;
    for (size_t i = 0; i < n; ++i)
        buf[i] = name[i];
    buf[n] = '\0';
    return OS_OK;
}

// FAT keeps no second name for a file, so the true names tell.
bool os_same_file(const char *first, const char *second)
{
    static char first_name[OS_TRUE_NAME_MAX];
    static char second_name[OS_TRUE_NAME_MAX];
    if (os_true_name(first, first_name, sizeof first_name) != OS_OK ||
        os_true_name(second, second_name, sizeof second_name) != OS_OK)
        return false;
    size_t i = 0;
    while (first_name[i] != '\0' && first_name[i] == second_name[i])
        ++i;
    return first_name[i] == second_name[i];
}

// AX = 1 for a fixed medium, 0 for a removable one; a network drive fails
// with error 1, a drive that is not there with error 15.
bool os_is_fixed_drive(int drive)
{
    if (drive < 0 || drive > 25)
        return false;
    dos::regs r;
    r.ax = 0x4408;
    r.bx = static_cast<uint16_t>(drive + 1);
    return dos::int21(r) == 0 && r.ax == 1;
}

int os_get_attributes(const char *path, unsigned *attributes)
{
    dos::regs r;
    r.ax = 0x4300;
    r.dx = dos::near_ptr(path);
    int error = dos::int21(r);
    if (!error)
        *attributes = r.cx;
    return error;
}

int os_set_attributes(const char *path, unsigned attributes)
{
    // Only the bits a program may set; the directory and volume bits are
    // refused by DOS.
    return path_call(0x4301, path,
                     static_cast<uint16_t>(attributes & (OS_ATTR_READ_ONLY | OS_ATTR_HIDDEN |
                                                         OS_ATTR_SYSTEM | OS_ATTR_ARCHIVE)));
}
