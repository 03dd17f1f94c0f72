// Which names a package entry may have: the one rule, shared by the stub
// that unpacks a package and by mkpackage that builds one, so that no
// package is built that its stub would refuse. Entries are plain DOS file
// names that land in the current directory: anything else could reach
// outside it or mean something else to DOS. Nor may an entry take a name
// the stub itself uses there: its working files, or the name it runs under.
#ifndef COMMON_ENTRY_NAME_H
#define COMMON_ENTRY_NAME_H

#include <stddef.h>

enum entry_name_fault {
    ENTRY_NAME_OK,
    ENTRY_NAME_EMPTY,
    ENTRY_NAME_DIRECTORY,  // holds '\' or '/', so it is absolute or has a directory part
    ENTRY_NAME_DRIVE,      // holds ':'
    ENTRY_NAME_DOTS,       // "." or ".."
    ENTRY_NAME_CHARACTER,  // a character that DOS names cannot hold
    ENTRY_NAME_NOT_8_3,    // not NAME.EXT with at most 8 and 3 characters
    ENTRY_NAME_DEVICE,     // a DOS device (CON, NUL, ...), with or without extension
    ENTRY_NAME_WORKING,    // one of the stub's working files below
    ENTRY_NAME_STUB,       // the name the stub runs under, STUB_NAME
};

// The stub's working files, in the directory it unpacks into. A file is
// written as LETMEOUT.$$$ before it takes its name; the file it replaces
// waits as LETMEOUT.OLD meanwhile, and LETMEOUT.JNL says whose name that
// is, so that a run cut short in between can be set right by the next.
constexpr char STUB_STAGING_NAME[] = "LETMEOUT.$$$";
constexpr char STUB_BACKUP_NAME[] = "LETMEOUT.OLD";
constexpr char STUB_JOURNAL_NAME[] = "LETMEOUT.JNL";
// The installer runs every package under this name, and deletes it after.
constexpr char STUB_NAME[] = "LETMEOUT.EXE";

// Checks the LENGTH bytes of NAME (which need not be NUL-terminated: ZIP
// names are counted and may hold a NUL byte).
entry_name_fault check_entry_name(const char *name, size_t length);

// Why a name is refused, for a message: "has a directory part" and so on.
const char *entry_name_fault_text(entry_name_fault fault);

#endif
