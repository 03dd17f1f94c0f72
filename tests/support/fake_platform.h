// An in-memory DOS behind the platform layer, for the unit tests and the
// fuzz targets that run program code without a backend: files and
// directories kept by their full upper-case name, drives with a current
// directory each, standard input from a string, standard output and error
// into strings, and an exit that throws back to the caller.
//
// Failures on demand: a file's reads can come in short pieces or fail from
// an offset on, and its end can be other than its data's. Opening, reading,
// seeking in and closing files may come from several threads at once, by
// platform.h's rules for threads; everything else from one. Every call that
// would change the disk is recorded and goes through a hook, so that a
// caller can check where the program writes.
//
// Left out: running a command
// (recorded, then refused), directory searches (nothing is found), file
// times (recorded, not kept), the console (no handle is one).
#ifndef TESTS_SUPPORT_FAKE_PLATFORM_H
#define TESTS_SUPPORT_FAKE_PLATFORM_H

#include <stddef.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exit_called.h"

namespace fake {

struct File {
    std::string data;
    unsigned attributes = 0;  // OS_ATTR_* bits
    size_t piece = 0;         // most bytes one read delivers (0: as many as asked)
    long fail_at = -1;        // a read at or beyond this offset fails (-1: never)
    long end = -1;            // where a seek finds the end (-1: after DATA): a
                              // file that changed since it was measured
};

// Files and directories by full name ("C:\TARGET\CONFIG.SYS"); a directory
// is an entry with OS_ATTR_DIRECTORY. The root "C:" always exists.
extern std::map<std::string, File> files;
extern int current_drive;            // 2 (C:)
extern std::string current_dir[26];  // below each root, as AH=47h gives it
extern bool mapped[26];
extern std::string input;     // standard input
extern std::string out, err;  // standard output and error
extern int open_handles;      // handles not yet closed
extern int reads;             // os_read calls so far
// What os_get_env finds: nothing after reset().
extern std::map<std::string, std::string> environment;

// What the program asked to change: "create NAME", "delete NAME",
// "rename OLD NEW", "mkdir NAME", "filetime NAME", "command TEXT" (full
// names).
extern std::vector<std::string> changes;
// Called with the full name of every file or directory the program creates,
// deletes, renames or renames onto; may abort.
extern std::function<void(const std::string &)> on_change;

// os_exit throws ExitCalled (exit_called.h).

// Empties everything: no files, C: the only drive, at its root. What the
// console code still holds is flushed first, into the output forgotten.
void reset();

// The full name of PATH ("" when it names no drive or is not valid), with
// "." and ".." applied as DOS does (".." at a root stays there).
std::string full_name(const char *path);

// The file that PATH names as the program would name it.
File &file(const std::string &path);

// What standard output received, after flushing the console buffer.
std::string output();

// Runs BODY; returns the status it exits with, or -1 when it returned.
int run(const std::function<void()> &body);

}  // namespace fake

#endif
