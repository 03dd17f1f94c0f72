// DOS path names as the programs take them apart, and whether a name
// exists. Both '\' and '/' separate components, as in DOS calls; "X:" at
// the start names a drive.
#ifndef COMMON_PATH_H
#define COMMON_PATH_H

#include <stddef.h>

#include "platform/platform.h"

inline bool path_is_separator(char c)
{
    return c == '\\' || c == '/';
}

// Whether PATH starts with a drive name "X:". DOS ends a drive name at the
// colon whatever stands before it.
inline bool path_has_drive(const char *path)
{
    return path[0] != '\0' && path[1] == ':';
}

// The drive that PATH's "X:" names, 0 for A: (in either case); -1 when it
// names none, or X is no letter.
inline int path_drive(const char *path)
{
    // Setting bit 5 makes an upper-case letter lower-case, and no other
    // character a letter.
    unsigned drive = (static_cast<unsigned char>(path[0]) | 0x20u) - 'a';
    return path_has_drive(path) && drive < 26 ? static_cast<int>(drive) : -1;
}

// Writes into OUT (SIZE bytes) the current directory of DRIVE (0 for A:) as
// a full path behind its drive, as AH=47h reports it: "C:\" for a root,
// "C:\DIR" else; SIZE is more than 3. False, with OUT empty, when DRIVE is
// none or its directory cannot be read or does not fit.
bool path_current_dir(int drive, char *out, size_t size);

// The length of PATH's drive and directory part: up to its last separator,
// or up to the ':' of a drive without one ("a:name" gives 2). 0 for a bare
// name.
size_t path_directory_length(const char *path);

// A path taken apart: the drive, the directory part (at most 65 characters,
// as DOS's 64-character directory limit plus its leading backslash allows)
// and the name.
enum { PATH_DIRECTORY_PART_MAX = 65 };
struct path_parts {
    char drive[3];                                // "x:" or empty
    char directory[PATH_DIRECTORY_PART_MAX + 1];  // up to and including the last separator
    const char *name;                             // what follows the directory, inside the path
    int name_length;                              // of it, within the part of the path looked at
};
// Splits PATH, after its leading blanks and within its first 80 characters
// (the longest DOS path with a drive and a name, and more).
void split_path(const char *path, path_parts *parts);

// Whether a file or directory of that name exists.
inline bool path_exists(const char *path)
{
    unsigned attributes;
    return os_get_attributes(path, &attributes) == OS_OK;
}

// Whether the layer's ERROR for a name says that nothing of that name
// exists. Any other failure says nothing about it: a file must never be
// taken for gone when it is not.
inline bool path_absent_error(int error)
{
    return error == OS_FILE_NOT_FOUND || error == OS_PATH_NOT_FOUND;
}

// Whether PATH is known to name nothing.
inline bool path_absent(const char *path)
{
    unsigned attributes;
    return path_absent_error(os_get_attributes(path, &attributes));
}

#endif
