/*
 * Scans DOS paths for separators and a drive colon to take them apart, and has the platform layer
 * supply a drive's current directory.
 */
#include "common/path.h"

size_t path_directory_length(const char *path)
{
    size_t cut = 0;
    // Later matches overwrite earlier ones: for "c:\dir\f", cut goes 2, 3, 7.
    for (size_t i = 0; path[i] != '\0'; i++)
        if (path_is_separator(path[i]) || (i == 1 && path[i] == ':'))
            cut = i + 1;
    return cut;
}

bool path_current_dir(int drive, char *out, size_t size)
{
    out[0] = static_cast<char>('A' + drive);
    out[1] = ':';
    out[2] = '\\';
    // Drive -1 would be the current drive to AH=47h.
    if (static_cast<unsigned>(drive) < 26 && os_get_current_dir(drive, out + 3, size - 3) == OS_OK)
        return true;
    // The prefix is already in OUT by now, so a failure has to clear it.
    out[0] = '\0';
    return false;
}

void split_path(const char *path, path_parts *parts)
{
    enum { LOOKED_AT = 80 };
    while (*path == ' ')
        path++;
    int length = 0;
    while (length < LOOKED_AT && path[length] != '\0')
        length++;

    int start = 0;
    parts->drive[0] = '\0';
    if (path_has_drive(path)) {
        parts->drive[0] = path[0];
        parts->drive[1] = ':';
        parts->drive[2] = '\0';
        start = 2;
    }
    int end = start;  // just past the last separator
    for (int i = start; i < length; i++)
        if (path_is_separator(path[i]))
            end = i + 1;
    int kept = end - start;
    if (kept > PATH_DIRECTORY_PART_MAX)
        kept = PATH_DIRECTORY_PART_MAX;
    for (int i = 0; i < kept; i++)
        parts->directory[i] = path[start + i];
    parts->directory[kept] = '\0';
    // This points into the caller's string and ends by name_length, not necessarily by a NUL: a
    // path over 80 characters goes on behind it.
    parts->name = path + end;
    parts->name_length = length - end;
}
