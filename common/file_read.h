// Reading a file by position, exactly: os_read may give fewer bytes than
// asked for, and 0 at the end of the file, so a record is read whole in a
// loop. For the readers of a package's archive (the stub, the installer).
//
// Inline, as the layer's own calls it makes: a test stand-in for the layer
// that lacks os_seek links whatever includes it but does not call it.
#ifndef COMMON_FILE_READ_H
#define COMMON_FILE_READ_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// Moves to POSITION; false unless the file is there.
inline bool file_seek_to(os_file file, uint32_t position)
{
    uint32_t reached;
    return os_seek(file, static_cast<int32_t>(position), OS_SEEK_SET, &reached) == OS_OK &&
           reached == position;
}

// Reads exactly SIZE bytes from the current position; false when the file
// fails or ends first.
inline bool file_read_exact(os_file file, void *dest, size_t size)
{
    unsigned char *p = static_cast<unsigned char *>(dest);
    while (size > 0) {
        size_t done;
        if (os_read(file, p, size, &done) != OS_OK || done == 0)
            return false;
        p += done;
        size -= done;
    }
    return true;
}

inline bool file_read_at(os_file file, uint32_t position, void *dest, size_t size)
{
    return file_seek_to(file, position) && file_read_exact(file, dest, size);
}

#endif
