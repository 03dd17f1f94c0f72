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

// The length of PATH's drive and directory part: up to its last separator,
// or up to the ':' of a drive without one ("a:name" gives 2). 0 for a bare
// name.
size_t path_directory_length(const char *path);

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
