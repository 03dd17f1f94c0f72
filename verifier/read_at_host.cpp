// The positional read of verifile's read-ahead on the host backend: the
// backend's os_file is the Linux descriptor, and pread moves no file
// position, so threads read a file's spans through it at once. Whether a
// file is in the page cache is cachestat's answer on that descriptor.
#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/host.h"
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

bool crc_opened_size(os_file file, uint64_t *size)
{
    return host_opened_size(file, size);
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

// The pages of LENGTH bytes of FILE from OFFSET on that the page cache
// holds; false when the kernel cannot tell.
bool cached_pages(os_file file, uint64_t offset, uint64_t length, uint64_t *pages)
{
    cachestat_range range = {offset, length};
    cachestat answer = {};
    if (syscall(__NR_cachestat, file, &range, &answer, 0) != 0)
        return false;
    *pages = answer.nr_cache;
    return true;
}

}  // namespace

bool crc_cached(os_file file)
{
    // The kernel walks every page of the range it is asked about: 3 ms for
    // a file of 1 GB, ahead of every read of it. Past a few MB, pieces
    // spread evenly over the file tell as well.
    constexpr int SAMPLES = 16;
    constexpr uint64_t SAMPLE = 256 * 1024;
    struct stat st;
    if (fstat(file, &st) != 0 || st.st_size <= 0)
        return true;
    long page_size = sysconf(_SC_PAGESIZE);
    uint64_t page = static_cast<uint64_t>(page_size > 0 ? page_size : 4096);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t asked = 0, pages = 0;
    if (size <= SAMPLES * SAMPLE) {
        // An older kernel (ENOSYS) or a file system without a page cache:
        // as if cached, which is how the file was read before the question
        // was asked.
        if (!cached_pages(file, 0, 0, &pages))
            return true;
        asked = size;
    } else {
        for (int i = 0; i < SAMPLES; i++) {
            uint64_t at = (size - SAMPLE) / (SAMPLES - 1) * static_cast<uint64_t>(i) / page * page;
            uint64_t here;
            if (!cached_pages(file, at, SAMPLE, &here))
                return true;
            pages += here;
        }
        asked = SAMPLES * SAMPLE;
    }
    // What of the asked part the disk holds data for (a hole reads as
    // zeros from nowhere, and is in no cache), in the file's own measure,
    // against what the page cache holds of it.
    uint64_t on_disk = static_cast<uint64_t>(st.st_blocks) * 512;
    double expected = static_cast<double>(asked);
    if (on_disk < size)
        expected = expected * static_cast<double>(on_disk) / static_cast<double>(size);
    return static_cast<double>(pages * page) >= expected / 2;
}
