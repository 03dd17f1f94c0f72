// The positional read of verifile's read-ahead on the host backend: the
// backend's os_file is the Linux descriptor, and pread moves no file
// position, so threads read a file's spans through it at once. Whether a
// file is in the page cache is cachestat's answer on that descriptor.
#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

#ifndef __NR_cachestat
#define __NR_cachestat 451  // Linux 6.5, the same number on every architecture
#endif

namespace {

struct cachestat_range {
    uint64_t off;
    uint64_t len;
};

struct cachestat {
    uint64_t nr_cache;
    uint64_t nr_dirty;
    uint64_t nr_writeback;
    uint64_t nr_evicted;
    uint64_t nr_recently_evicted;
};

}  // namespace

bool crc_cached(os_file file)
{
    struct stat st;
    cachestat_range range = {0, 0};  // to the end of the file
    cachestat pages = {};
    // An older kernel (ENOSYS) or a file system without a page cache: as if
    // cached, which is how the file was read before the question was asked.
    if (fstat(file, &st) != 0 || syscall(__NR_cachestat, file, &range, &pages, 0) != 0)
        return true;
    // The data the disk holds for it (a hole reads as zeros from nowhere)
    // against what of the file the page cache holds.
    uint64_t on_disk = static_cast<uint64_t>(st.st_blocks) * 512;
    long page = sysconf(_SC_PAGESIZE);
    uint64_t cached = pages.nr_cache * static_cast<uint64_t>(page > 0 ? page : 4096);
    return cached >= on_disk / 2;
}
