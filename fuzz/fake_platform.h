// An in-memory DOS for the fuzz targets that run program code: files on
// drive C: kept by their full upper-case name, a current directory, standard
// input from a string, standard output and error into strings, and an exit
// that jumps back into the target. Every call that would change the disk
// goes through a hook, so that a target can check where it writes.
#ifndef FUZZ_FAKE_PLATFORM_H
#define FUZZ_FAKE_PLATFORM_H

#include <setjmp.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct File {
    std::string data;
    unsigned attributes = 0;
};

// Files and directories by full name ("C:\TARGET\CONFIG.SYS"); a directory
// is an entry with OS_ATTR_DIRECTORY. The root "C:" always exists.
extern std::map<std::string, File> files;
extern int current_drive;                // 2 (C:)
extern std::string current_dir[26];      // below each root, as AH=47h gives it
extern bool mapped[26];
extern std::string input;                // standard input
extern std::string out, err;             // standard output and error
extern int open_handles;

// What the program asked to change: "create NAME", "delete NAME",
// "rename OLD NEW", "mkdir NAME", "filetime NAME", "command TEXT" (full
// names).
extern std::vector<std::string> changes;
// Called with the full name of every file or directory the program creates,
// deletes, renames or renames onto; may abort.
extern std::function<void(const std::string &)> on_change;

// Empties everything: no files, C: the only drive, at its root.
void reset();

// The full name of PATH ("" when it names no drive or is not valid), with
// "." and ".." applied as DOS does (".." at a root stays there).
std::string full_name(const char *path);

// Runs BODY; returns the status it exits with, or -1 when it returned.
int run(const std::function<void()> &body);

}  // namespace fake

#endif
