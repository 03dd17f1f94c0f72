// The positional read of verifile's read-ahead on the host backend: the
// backend's os_file is the Linux descriptor, and pread moves no file
// position, so threads read a file's spans through it at once.
#include <errno.h>
#include <unistd.h>

#include "verifier/read_at.h"

int crc_read_at(os_file file, uint64_t position, unsigned char *buf, size_t size, size_t *n)
{
    size_t have = 0;
    while (have < size) {
        ssize_t done = pread(file, buf + have, size - have, static_cast<off_t>(position + have));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            *n = 0;
            return OS_READ_FAULT;
        }
        if (done == 0)
            break;
        have += static_cast<size_t>(done);
    }
    *n = have;
    return OS_OK;
}
