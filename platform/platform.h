// The platform layer: every operating-system service the programs use.
//
// Program code (installer/, verifier/, common/, the DOS-side tools) calls
// nothing else. Each call mirrors one DOS service; the backend in
// platform/host/ maps it onto Linux, the one in platform/dos/ onto INT 21h.
// The semantics below are DOS's, and both backends keep them:
//
//  - Paths are DOS paths: an optional drive letter and colon, components
//    separated by '\' or '/', "." and "..". A path without a drive is on the
//    current drive; one without a leading separator is relative to that
//    drive's current directory. Names are not case-sensitive.
//  - Calls that can fail return 0 on success or a DOS error code (os_error).
//  - A path never leaves its drive. On the host, where a drive is a
//    directory, a symbolic link is followed only while it stays within that
//    directory; one that leads out is a missing file (or, on the way to one
//    or for a name to be created, a missing path) for every call here.
//  - File handles 0, 1 and 2 are standard input, output and error.
//
// Threads. DOS has one, and the program's own thread makes every call.
// The host build's verifile also reads files on worker threads, and every
// backend (the host's, the fault shim, the in-memory platform of the tests)
// allows what these rules allow, and callers keep to them:
//  - Worker threads call os_open_read, os_read, os_seek and os_close, and
//    nothing else, at the same time as each other and as the program's
//    thread. That one meanwhile writes to standard output and error, and
//    opens, reads and closes files too, but creates, changes, renames or
//    deletes nothing, and selects no drive or directory.
//  - A handle is the process's, not a thread's: one opened on one thread is
//    read, seeked in and closed on others. No thread keeps handles, or a
//    table of descriptors, of its own.
//  - A handle's file position is shared by every thread that uses it: the
//    caller sees to it that one thread at a time reads or seeks through a
//    handle.
//  - So the drives and their current directories stand still while worker
//    threads run: a backend reads them on every open without a lock.
//
// Text mode (CR LF, Ctrl-Z) and output buffering are not done here: common/
// does both, once, over these binary calls.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// DOS error codes (INT 21h, carry set, AX), the ones the programs can meet.
enum os_error {
    OS_OK = 0,
    OS_FILE_NOT_FOUND = 2,
    OS_PATH_NOT_FOUND = 3,
    OS_TOO_MANY_OPEN_FILES = 4,
    OS_ACCESS_DENIED = 5,
    OS_INVALID_HANDLE = 6,
    OS_INVALID_DRIVE = 15,
    OS_NO_MORE_FILES = 18,
    OS_WRITE_FAULT = 29,
    OS_READ_FAULT = 30,
    OS_GENERAL_FAILURE = 31,
};

// File attribute bits, as in the DOS directory entry.
enum os_attribute {
    OS_ATTR_READ_ONLY = 0x01,
    OS_ATTR_HIDDEN = 0x02,
    OS_ATTR_SYSTEM = 0x04,
    OS_ATTR_DIRECTORY = 0x10,
    OS_ATTR_ARCHIVE = 0x20,
};

typedef int os_file;  // a DOS file handle

enum { OS_STDIN = 0, OS_STDOUT = 1, OS_STDERR = 2 };

// The calls have C linkage, so that each symbol is the call's own name: the
// fault-injection tests wrap them by name at link time (platform/calls.h).
extern "C" {

// --- Process --------------------------------------------------------------

// Called first thing in main(): makes argc/argv DOS-shaped. argv[0] becomes
// the program's own full path as DOS gives it (drive, directory, name).
void os_start(int *argc, char ***argv);

// Ends the process with the given exit status. The caller flushes its
// output first (common/console does, in out_exit).
[[noreturn]] void os_exit(int status);

// Copies the value of environment variable NAME into buf (NUL-terminated).
// Returns 0, OS_FILE_NOT_FOUND when unset, or OS_GENERAL_FAILURE when the
// value does not fit.
int os_get_env(const char *name, char *buf, size_t size);

// Runs "COMSPEC /c text" and waits for it (INT 21h AX=4B00h). Nothing runs,
// and an error is returned, when COMSPEC is unset or text is longer than
// OS_COMMAND_MAX characters. The child's own status is not reported: through
// COMSPEC /c DOS loses it. The caller flushes standard output first.
enum { OS_COMMAND_MAX = 123 };
int os_run_command(const char *text);

// The local date and time (INT 21h AH=2Ah and AH=2Ch), for records that
// say when something was done.
struct os_date_time {
    uint16_t year;  // 1980 and later
    uint8_t month, day, hour, minute, second;
};
void os_get_date_time(struct os_date_time *now);

// --- Drives and directories -----------------------------------------------

// The current drive, 0 for A:.
int os_get_drive(void);
// Selects the current drive (0 for A:); a number that names no drive
// changes nothing.
void os_select_drive(int drive);
// Copies the current directory of DRIVE (0 for A:) into buf as AH=47h gives
// it: the path below the root, upper case on DOS, without a leading or
// trailing backslash (empty for the root). Fails with OS_INVALID_DRIVE.
int os_get_current_dir(int drive, char *buf, size_t size);
// Makes PATH the current directory of its drive (of the current drive when
// it names none).
int os_change_dir(const char *path);
// Makes one directory level; fails when it exists or its parent is missing.
int os_make_dir(const char *path);
// Deletes a file; OS_FILE_NOT_FOUND when absent, OS_ACCESS_DENIED when
// read-only.
int os_delete(const char *path);
// Renames a file; never replaces: fails when NEW_PATH exists.
int os_rename(const char *old_path, const char *new_path);
// The one canonical name of PATH (INT 21h AH=60h, "truename"): two names
// for the same file give the same text, whatever their spelling (relative or
// full, letter case, "." and "..", another drive letter for the same
// directory). The file itself need not exist, its directory must.
enum { OS_TRUE_NAME_MAX = 260 };
int os_true_name(const char *path, char *buf, size_t size);
// Whether FIRST and SECOND name one file or directory that exists: on DOS
// their true names are equal (os_true_name); on the host they are the same
// device and inode, which also holds for two hard links to one file and for
// a directory seen through two drives. False when either cannot be looked
// up.
bool os_same_file(const char *first, const char *second);
// Whether DRIVE (0 for A:) is there and holds no removable medium (INT 21h
// AX=4408h): its files can be looked at without DOS asking for a disk to be
// put in. False for a drive that is not there, a floppy or CD-ROM drive and
// a network drive. Every mapped drive of the host is one.
bool os_is_fixed_drive(int drive);
// Reads / sets the attribute bits of a file or directory. A successful
// os_get_attributes is also the existence test.
int os_get_attributes(const char *path, unsigned *attributes);
int os_set_attributes(const char *path, unsigned attributes);

// --- Files -----------------------------------------------------------------

// These two open plain files only: wherever a program means a file, a
// device (CON, PRN, AUX, LPT1... under any extension and in any directory)
// or, on the host, a FIFO, socket or device node could keep it waiting for
// good. Such a name is refused with OS_ACCESS_DENIED, and nothing is read
// from it or written to it. The one exception is the NUL device, which
// os_create opens (it takes every byte and never waits) and os_open_read
// refuses (its nothing would pass for an empty file). Redirections such as
// "> nul" are the command interpreter's business, not these calls'.

// Opens an existing file for reading (AH=3Dh, AL=0).
int os_open_read(const char *path, os_file *file);
// Creates a file, or truncates an existing one, for writing (AH=3Ch with
// attribute 0). A read-only file is refused with OS_ACCESS_DENIED; an
// existing file keeps its attributes.
int os_create(const char *path, os_file *file);
// Reads up to SIZE bytes; *done is the count read, 0 at the end of file.
int os_read(os_file file, void *buf, size_t size, size_t *done);
// Writes SIZE bytes; *done is the count written. Fewer than SIZE with no
// error means the disk is full, as on DOS.
int os_write(os_file file, const void *buf, size_t size, size_t *done);
int os_close(os_file file);
// Moves the file position (AH=42h); *position is the new one. POSITION may
// be null when the caller needs no answer.
enum os_seek_origin { OS_SEEK_SET = 0, OS_SEEK_CUR = 1, OS_SEEK_END = 2 };
int os_seek(os_file file, int32_t offset, int origin, uint32_t *position);
// Sets the date and time of the file open for writing as FILE (AX=5701h),
// in the format of the DOS directory entry, as local time:
//   date = (year - 1980) << 9 | month << 5 | day
//   time = hours << 11 | minutes << 5 | seconds / 2
// DOS writes the stamp into the directory entry when the file is closed and
// would put the time of a later write there instead: call it after the last
// write.
int os_set_file_time(os_file file, uint16_t date, uint16_t time);
// True when the handle is the console (input or output), not a file, a
// pipe or another device.
bool os_is_console(os_file file);

// Whether console output ends lines with CR LF (DOS) or LF alone (host):
// common/console writes each '\n' to standard output and error as this says.
extern const bool os_console_crlf;

// --- Directory search (AH=4Eh/4Fh) ----------------------------------------

struct os_find_data {
    char name[80];        // the entry's name, without directory
    unsigned attributes;  // OS_ATTR_* bits
    uint32_t size;
    unsigned char state[48];  // the backend's search state
};

// Starts a search for PATTERN (a DOS path whose last component may hold the
// wildcards * and ?). Finds plain files, plus those with any of the bits in
// ATTRIBUTES (OS_ATTR_HIDDEN, OS_ATTR_SYSTEM, OS_ATTR_DIRECTORY). Returns
// OS_NO_MORE_FILES (or OS_FILE_NOT_FOUND) when nothing matches.
int os_find_first(const char *pattern, unsigned attributes, os_find_data *found);
int os_find_next(os_find_data *found);
// Releases the search (a no-op on DOS; the host backend holds a directory).
void os_find_close(os_find_data *found);

}  // extern "C"

#endif
