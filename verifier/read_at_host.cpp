// The positional read of verifile's read-ahead on the host backend: the
// backend's os_file is the Linux descriptor, and pread moves no file
// position, so threads read a file's spans through it at once. Whether a
// file is in the page cache is cachestat's answer on that descriptor.
//
// A file in the page cache may be checksummed where it lies, mapped: a
// read copies every byte before the checksum reads it again, and on one
// core the copy alone takes longer than the checksum of the mapped bytes.
// Mappings are read-only and shared, from 2 MB file offsets, so that where
// the page cache holds the file in huge pages one fault maps each.
//
// A mapped page that cannot be read (the file cut short while it is
// checked, a disk error on a page dropped from memory meanwhile) raises
// SIGBUS in the thread that reads it. The handler takes that thread back
// to the piece it was checksumming, which is then left to the reads: they
// report what the file holds, as they would have without the mapping. A
// SIGBUS that no piece is reading goes to whatever handled it before.
#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "platform/host/host.h"
#include "verifier/crc.h"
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

namespace {

// Less than this is read: a read or two cost less than a mapping.
constexpr uint64_t MAPPED_LEAST = 1 << 20;

// Where this thread goes back to when the piece it checksums faults.
thread_local sigjmp_buf *piece_fault;
struct sigaction before;  // SIGBUS's handling before this one
bool handling;

void on_bus_error(int signal, siginfo_t *info, void *)
{
    if (piece_fault != nullptr)
        siglongjmp(*piece_fault, 1);
    // Not a piece's: handled as before. A fault comes again as its access
    // is retried; a signal sent by another process is raised again.
    sigaction(SIGBUS, &before, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

void handle_bus_errors()
{
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    // NODEFER: the jump back leaves SIGBUS unblocked, so sigsetjmp need not
    // save the signal mask (a system call a piece).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    handling = sigaction(SIGBUS, &action, &before) == 0;
}

}  // namespace

const unsigned char *crc_map(os_file file, uint64_t position, uint64_t size)
{
    static std::once_flag installed;
    std::call_once(installed, handle_bus_errors);
    if (!handling || size == 0)
        return nullptr;
    void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, file, static_cast<off_t>(position));
    return map == MAP_FAILED ? nullptr : static_cast<const unsigned char *>(map);
}

void crc_unmap(const unsigned char *map, uint64_t size)
{
    if (size > 0)
        munmap(const_cast<unsigned char *>(map), size);
}

bool crc_block_mapped(uint16_t *crc, const unsigned char *data, uint64_t n)
{
    sigjmp_buf back;
    if (sigsetjmp(back, 0) != 0) {
        piece_fault = nullptr;
        return false;
    }
    piece_fault = &back;
    uint16_t value = crc_block(*crc, data, static_cast<size_t>(n));
    piece_fault = nullptr;
    *crc = value;
    return true;
}

uint64_t crc_mapped(os_file file, uint64_t position, uint64_t size, uint16_t *crc)
{
    size -= size % CRC_BLOCK_SIZE;
    if (size < MAPPED_LEAST || position % CRC_BLOCK_SIZE != 0)
        return 0;
    uint64_t done = 0;
    while (done < size) {
        uint64_t at = position + done;
        uint64_t window = at / CRC_MAP_WINDOW * CRC_MAP_WINDOW;
        uint64_t length = window + CRC_MAP_WINDOW - at;
        if (length > size - done)
            length = size - done;
        const unsigned char *map = crc_map(file, window, CRC_MAP_WINDOW);
        if (map == nullptr)
            break;
        bool whole = crc_block_mapped(crc, map + (at - window), length);
        crc_unmap(map, CRC_MAP_WINDOW);
        if (!whole)
            break;
        done += length;
    }
    return done;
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
