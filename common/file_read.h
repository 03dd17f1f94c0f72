// Reading a file fully: os_read may give fewer bytes than asked for before
// the end (a pipe, a network drive, a device driver's own sizes), and 0 at
// the end of the file, so whatever is read whole is read in a loop. A short
// read taken for the end would cut a copy, a comparison or a record short.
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

// Reads SIZE bytes from the current position, or as many as are left:
// *GOT is less than SIZE only at the end of the file. Returns the layer's
// error, with *GOT the bytes read before it.
inline int file_read_fully(os_file file, void *dest, size_t size, size_t *got)
{
    unsigned char *p = static_cast<unsigned char *>(dest);
    *got = 0;
    while (*got < size) {
        size_t done;
        if (int error = os_read(file, p + *got, size - *got, &done))
            return error;
        if (done == 0)
            break;
        *got += done;
    }
    return OS_OK;
}

// Reads exactly SIZE bytes from the current position; false when the file
// fails or ends first.
inline bool file_read_exact(os_file file, void *dest, size_t size)
{
    size_t got;
    return file_read_fully(file, dest, size, &got) == OS_OK && got == size;
}

inline bool file_read_at(os_file file, uint32_t position, void *dest, size_t size)
{
    return file_seek_to(file, position) && file_read_exact(file, dest, size);
}

#endif
