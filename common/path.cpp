/*
 * Keeps the position just past the last separator or drive colon.
 */
#include "common/path.h"

size_t path_directory_length(const char *path)
{
    size_t cut = 0;
    for (size_t i = 0; path[i] != '\0'; i++)
        if (path_is_separator(path[i]) || (i == 1 && path[i] == ':'))
            cut = i + 1;
    return cut;
}
