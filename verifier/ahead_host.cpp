// Files checksummed ahead of their turn, on worker threads: the host
// build's crc_ahead and crc_path.
//
// One core copies a cached file out of the page cache and checksums it at
// well under what the memory can deliver; several cores reading parts of a
// file, or several files, at once go past it. So each announced file is a
// job in a window, taken in the order announced by the first thread free:
//
//   - the thread that takes a job opens the file and reads its head (one
//     read's worth). A file that ends there is done: most files are small.
//     Where the open learnt the file's size (crc_opened_size: the host
//     backend checks every file it opens), a small file is one read of
//     exactly that size, with none after it to find the end.
//   - a longer file is measured (that size, or a seek to the end) and the
//     rest cut into spans on block boundaries, each a whole number of
//     blocks but the last, which reads on to the end of the file, however
//     far that is.
//     Each span is read by whichever thread is free, through the handle
//     the file was opened with and at the span's own position
//     (crc_read_at), and checksummed from zero; the pieces are joined by
//     crc_combine. The thread that reads the last of them closes the
//     handle. With a few workers (MAPPED_WORKERS_MOST), a file in the page
//     cache is mapped once, and each span checksummed where it lies
//     (crc_block_mapped) but for a piece that cannot be read there, which
//     is read; the spans done are unmapped in parts as they come (spans
//     after the first begin at multiples of the span size, so a part is
//     whole windows). A file mostly out of the page cache (crc_cached) is
//     cut into spans of one read each, taken in order by a few threads at
//     most (COLD_READERS): reads close together keep the kernel's
//     read-ahead going, and the disk reads on while they checksum. A file
//     the layer cannot measure (one of 4 GB and more: DOS positions are
//     32-bit) is read on to its end by the one thread.
//   - crc_path takes the jobs in the same order. The calling thread opens
//     its own job when no other has yet; while another has it, it takes
//     spans, or later jobs, and sleeps only when nothing is left to take.
//
// Small files come faster than threads can hand them to each other through
// a lock, so the window's hot path has none: the caller publishes a job by
// moving END, a thread takes the next one by moving NEXT_OPEN, and a job's
// outcome is published by its STATE. A lock guards only the spans and the
// sleeping and waking.
//
// One open file for all the spans, never one opened again by name: the
// name may be given to another file while this one is checked (replaced by
// a rename), and spans read from two files would make a checksum that
// neither has. As on one thread, the checksum is that of the one file that
// the name gave at the open.
//
// Every file access but the spans' reads goes through the platform layer,
// and those read through it too where the layer's handles are no host
// descriptors (read_at.h), so the checksum is the one the layer's reads
// give, and the fault-injecting layer of the tests reaches every read here
// as it does on one thread. The threads only
// read files: standard output and error, the count and every message stay
// with the program code on the calling thread, in list order.
//
// A file that is shorter than it was measured to be when its spans are read
// (truncated while it is checked) is a read failing part-way: half a file
// never passes as a checksum of its own.
//
// The number of threads follows the processors this process may run on
// (up to 64; on 15 cores 15 threads read a cached file faster than 8 do);
// one means no threads at all, every checksum computed when asked for, as
// ahead_plain.cpp does (but for a small file's one read, and a large file
// in memory checksummed where it lies: checksum_now).
// VERIFILE_THREADS sets the number and
// VERIFILE_SPAN the span size in bytes (a multiple of 16,384), for tests
// and measurements.
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "verifier/ahead.h"
#include "verifier/ahead_host.h"
#include "verifier/crc.h"
#include "verifier/crc_kernels.h"
#include "verifier/read_at.h"

namespace {

constexpr size_t BLOCK_SIZE = CRC_BLOCK_SIZE;
constexpr int THREADS_MOST = 64;
// One read of a worker: a span is read in pieces that stay in the core's
// own cache between the copy and the checksum.
constexpr size_t READ_MOST = 256 * 1024;
constexpr size_t SPAN_DEFAULT = 2 * 1024 * 1024;
constexpr size_t SPANS_MOST = 4096;
// How many threads read a file out of the page cache at once (open_job).
constexpr int COLD_READERS = 4;
// With this many workers at most, a file in memory is checksummed where it
// lies (mapped) rather than read; with more, read. A few cores are busy
// with the checksum, and skip the copy; many are bound by the memory, and
// several threads taking page faults on one mapping wait for each other
// where the page cache holds the file in small pieces (on 15 cores: 1.4
// times as long as the reads over a file written 64 KB at a time, though
// 0.8 over one read in from the disk).
constexpr int MAPPED_WORKERS_MOST = 2;
// Spans checksummed where they lie are unmapped together, this many bytes
// at a time: each unmapping interrupts every core that runs a thread of
// the process (to drop the pages from its TLB), and until then the pages
// count in the process's resident memory.
constexpr uint64_t UNMAP_EVERY = 32 << 20;
// More than check ever holds ahead (CHECK_AHEAD): announcements beyond it
// are dropped and those files checksummed when asked for.
constexpr uint64_t WINDOW = 8192;
constexpr size_t PATH_MOST = 128;
// Sleeping workers are woken when this many jobs wait to be taken, not for
// each: a small file takes less time to checksum than a thread takes to
// wake, and the list is read far enough ahead that they still keep up.
constexpr uint64_t WAKE_BATCH = 16;
// Before it sleeps, a thread that finds nothing to take gives up its core
// this many times, looking again each time: fewer sleeps and wake-ups.
constexpr int YIELDS_BEFORE_SLEEP = 64;
constexpr uint64_t NOBODY = ~uint64_t{0};

enum job_state { QUEUED, SPLIT, DONE };

struct span {
    uint64_t start;
    uint16_t crc;     // from 0
    uint64_t length;  // bytes read
    bool done;        // read
    bool unmapped;    // its part of the file's mapping
};

struct job {
    // Written by the caller before the job is published.
    uint64_t number;
    char path[PATH_MOST];
    // The outcome, written by the thread that took the job and published
    // by STATE (DONE); with spans, under the pool's lock.
    std::atomic<int> state;
    int error;
    uint16_t crc;  // the whole file, or with spans the head before them
    // Set when the file is split, then under the pool's lock.
    os_file file;   // open until its last span is read, for every span
    uint64_t size;  // as measured
    uint64_t span_size;
    // The file mapped from its start, or null: the spans are read.
    const unsigned char *map;
    uint64_t mapped_done;  // bytes of spans done that are mapped still
    std::vector<span> spans;
    size_t next_span;   // the first not yet taken
    size_t spans_done;  // taken and read
    int readers;        // threads reading a span of it now
    int readers_most;   // how many may at once
};

struct pool {
    int threads = 1;  // the calling thread included
    size_t span_size = SPAN_DEFAULT;
    size_t read_size = READ_MOST;

    // The window's places, each made when it is first used (crc_ahead): a
    // place never used is never touched, and a list of a few entries does
    // not fault in the pages of eight thousand.
    alignas(job) unsigned char places[WINDOW * sizeof(job)];
    uint64_t first = 0;                  // the oldest job crc_path has not taken (the caller's)
    std::atomic<uint64_t> end{0};        // one past the newest; moved by the caller only
    std::atomic<uint64_t> next_open{0};  // the oldest job no thread has taken
    std::atomic<uint64_t> waited_for{NOBODY};  // the job crc_path sleeps on
    std::atomic<int> idle{0};                  // workers asleep on WORK
    std::atomic<size_t> split_count{0};        // size of SPLITS, for a look without the lock
    std::atomic<bool> stopping{false};

    std::mutex lock;
    std::condition_variable work;    // workers wait here for a job or a span
    std::condition_variable caller;  // crc_path waits here for its job
    std::vector<job *> splits;       // jobs with spans left to take, oldest first

    std::vector<std::thread> workers;
    // One read for each worker, on a page boundary: the kernel's copy into
    // a buffer that is not 32-byte aligned runs at a third of its speed on
    // some CPUs (AMD's, with fast short REP MOVSB).
    unsigned char *buffers = nullptr;

    job &at(uint64_t n)
    {
        return *std::launder(reinterpret_cast<job *>(places) + n % WINDOW);
    }
};

pool *the_pool;
bool configured;

long setting(const char *name, long least, long most, long fallback)
{
    char text[32];
    if (os_get_env(name, text, sizeof text) != OS_OK || *text == '\0')
        return fallback;
    char *end;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || value < least || value > most)
        return fallback;
    return value;
}

int available_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

// Reads up to LIMIT bytes (0: to the end) from FILE's position through BUF
// and feeds them into *CRC; *GOT is the count read.
int read_run(os_file file, uint64_t limit, unsigned char *buf, size_t size, uint16_t *crc,
             uint64_t *got)
{
    *got = 0;
    for (;;) {
        size_t want = size;
        if (limit != 0 && limit - *got < want)
            want = static_cast<size_t>(limit - *got);
        if (want == 0)
            return OS_OK;
        size_t n;
        int error = crc_read(file, buf, want, &n);
        if (error != OS_OK)
            return error;
        *crc = crc_block(*crc, buf, n);
        *got += n;
        if (n < want)
            return OS_OK;
    }
}

// Publishes J's outcome. After it no thread but the caller touches J: its
// place in the window is the caller's to use again.
void finish(pool &p, job &j, bool locked)
{
    uint64_t number = j.number;
    j.state.store(DONE);
    if (p.waited_for.load() != number)
        return;
    if (locked) {
        p.caller.notify_one();
    } else {
        std::lock_guard<std::mutex> held(p.lock);
        p.caller.notify_one();
    }
}

// Reads FILE from POSITION + *DONE on through BUF up to POSITION + END, or
// with END at UINT64_MAX to the file's end (however far that is), feeds
// it into *CRC and counts it in *DONE.
int read_at_on(os_file file, uint64_t position, uint64_t end, unsigned char *buf, size_t size,
               uint16_t *crc, uint64_t *done)
{
    for (;;) {
        size_t want = size;
        if (end - *done < want)
            want = static_cast<size_t>(end - *done);
        if (want == 0)
            return OS_OK;
        size_t n;
        int error = crc_read_at(file, position + *done, buf, want, &n);
        if (error != OS_OK)
            return error;
        *crc = crc_block(*crc, buf, n);
        *done += n;
        if (n < want)
            return OS_OK;
    }
}

// Where span K of J ends: where the next one begins, or for the last the
// file's end as measured (it reads on to the end, however far that is).
uint64_t span_end(const job &j, size_t k)
{
    return k + 1 < j.spans.size() ? j.spans[k + 1].start : j.size;
}

// Reads span K of J at its position through J's handle, which other
// threads read at the same time; with J mapped, checksums its whole blocks
// where they lie, and reads the rest (all of it, where a page cannot be
// read).
int read_span(job &j, size_t k, unsigned char *buf, size_t size)
{
    span &s = j.spans[k];
    bool last = k + 1 == j.spans.size();
    uint64_t expected = span_end(j, k) - s.start;
    uint64_t whole = expected - expected % BLOCK_SIZE;
    if (j.map != nullptr && crc_block_mapped(&s.crc, j.map + s.start, whole))
        s.length = whole;
    int error =
        read_at_on(j.file, s.start, last ? UINT64_MAX : expected, buf, size, &s.crc, &s.length);
    if (error != OS_OK)
        return error;
    return s.length < expected ? OS_READ_FAULT : OS_OK;
}

void no_more_spans(pool &p, job &j)
{
    auto it = std::find(p.splits.begin(), p.splits.end(), &j);
    if (it != p.splits.end()) {
        p.splits.erase(it);
        p.split_count--;
    }
}

// Part of a mapping that no span is read from any more.
struct unmapping {
    const unsigned char *map;
    uint64_t size;
};

// With the lock held: the parts of J's mapping that no span is read from,
// for the caller to unmap without the lock. Each run of spans done and
// mapped still, once they hold UNMAP_EVERY bytes, and all that is left
// once J is done. The first span's part holds the head.
std::vector<unmapping> to_unmap(job &j, size_t k)
{
    std::vector<unmapping> list;
    if (j.map == nullptr)
        return list;
    j.mapped_done += span_end(j, k) - j.spans[k].start;
    bool all = j.spans_done == j.spans.size();
    if (!all && j.mapped_done < UNMAP_EVERY)
        return list;
    for (size_t i = 0; i < j.spans.size(); i++) {
        span &s = j.spans[i];
        if (s.unmapped || !(all || s.done))
            continue;
        s.unmapped = true;
        const unsigned char *from = j.map + (i == 0 ? 0 : s.start);
        uint64_t size = span_end(j, i) - (i == 0 ? 0 : s.start);
        if (!list.empty() && list.back().map + list.back().size == from)
            list.back().size += size;
        else
            list.push_back({from, size});
    }
    j.mapped_done = 0;
    return list;
}

// With the lock held: span K of J is read, with ERROR its outcome. Returns
// the parts of J's mapping for the caller to unmap, without the lock.
std::vector<unmapping> span_read(pool &p, job &j, size_t k, int error)
{
    j.spans[k].done = true;
    j.spans_done++;
    bool was_full = j.readers-- == j.readers_most;
    if (error != OS_OK && j.error == OS_OK) {
        // The file fails: no further spans are read.
        j.error = error;
        j.spans_done += j.spans.size() - j.next_span;
        j.next_span = j.spans.size();
        no_more_spans(p, j);
    } else if (was_full && j.next_span < j.spans.size()) {
        // Out of the list while as many read it as may: back in its place.
        auto later = std::find_if(p.splits.begin(), p.splits.end(),
                                  [&](const job *o) { return o->number > j.number; });
        p.splits.insert(later, &j);
        p.split_count++;
    }
    std::vector<unmapping> unmap = to_unmap(j, k);
    if (j.spans_done == j.spans.size()) {
        // No span is being read: the handle is done with.
        os_close(j.file);
        finish(p, j, true);
    }
    return unmap;
}

void unmap_unlocked(const std::vector<unmapping> &list, std::unique_lock<std::mutex> &held)
{
    if (list.empty())
        return;
    held.unlock();
    for (const unmapping &u : list)
        crc_unmap(u.map, u.size);
    held.lock();
}

// With the lock held on entry and on return: takes the next span of J and
// reads it.
void take_span(pool &p, job &j, std::unique_lock<std::mutex> &held, unsigned char *buf, size_t size)
{
    size_t k = j.next_span++;
    j.readers++;
    if (j.next_span == j.spans.size() || j.readers == j.readers_most)
        no_more_spans(p, j);
    held.unlock();
    int error = read_span(j, k, buf, size);
    held.lock();
    unmap_unlocked(span_read(p, j, k, error), held);
}

// Opens J, taken by this thread, and reads its head; then either finishes
// it or cuts the rest into spans, of which it reads the first.
void open_job(pool &p, job &j, unsigned char *buf, size_t size)
{
    os_file file;
    uint16_t crc = 0;
    uint64_t head = 0;
    int error = os_open_read(j.path, &file);
    if (error != OS_OK) {
        j.error = error;
        finish(p, j, false);
        return;
    }
    // Where the open learnt the size, a file shorter than one read is read
    // in one read of that size: none more only to be told it ends there.
    // (It is checksummed as it was when opened.)
    uint64_t opened = 0;
    bool sized = crc_opened_size(file, &opened);
    uint64_t first = sized && opened < p.read_size ? opened : p.read_size;
    if (first > 0)
        error = read_run(file, first, buf, size, &crc, &head);
    uint64_t measured = opened;
    bool split = false;
    if (error == OS_OK && head == p.read_size) {
        // Otherwise measured through the layer: its size is what its reads
        // deliver. Positions stop short of 4 GB.
        uint32_t end = 0;
        bool known = sized;
        if (!known && os_seek(file, 0, OS_SEEK_END, &end) == OS_OK) {
            known = true;
            measured = end;
            error = os_seek(file, static_cast<int32_t>(head), OS_SEEK_SET, nullptr);
        }
        // Spans pay when there are two or more to hand out. A file that this
        // thread reads on alone goes on from the end of its head.
        split = error == OS_OK && known && measured > head + p.span_size;
        if (error == OS_OK && !split) {
            uint64_t rest;
            error = read_run(file, 0, buf, size, &crc, &rest);
        }
    }
    if (!split || error != OS_OK) {
        os_close(file);
        j.error = error;
        j.crc = crc;
        finish(p, j, false);
        return;
    }

    // A file in the page cache is read in spans by as many threads as take
    // them. From the disk, reads far apart defeat the kernel's read-ahead,
    // while a few threads reading the next pieces in order keep the disk
    // busy while each checksums what it read: a file mostly out of the
    // cache is cut into spans of one read, and read by a few threads at
    // most.
    bool cached = crc_cached(file);
    const unsigned char *map =
        cached && p.threads - 1 <= MAPPED_WORKERS_MOST ? crc_map(file, 0, measured) : nullptr;
    std::unique_lock<std::mutex> held(p.lock);
    j.crc = crc;
    j.file = file;
    j.size = measured;
    j.map = map;
    j.mapped_done = 0;
    j.span_size = cached ? p.span_size : p.read_size;
    j.readers = 1;
    j.readers_most = cached ? THREADS_MOST + 1 : COLD_READERS;
    uint64_t rest = measured - head;
    while ((rest + j.span_size - 1) / j.span_size > SPANS_MOST)
        j.span_size *= 2;
    // Spans after the first begin at multiples of the span size: mapped,
    // each span's part of the mapping is whole windows (CRC_MAP_WINDOW).
    j.spans.clear();
    for (uint64_t at = head; at < measured; at = (at / j.span_size + 1) * j.span_size)
        j.spans.push_back({at, 0, 0, false, false});
    size_t count = j.spans.size();
    j.next_span = 1;
    j.spans_done = 0;
    j.state.store(SPLIT);
    if (count > 1) {
        p.splits.push_back(&j);
        p.split_count++;
        if (p.idle.load() > 0)
            p.work.notify_all();
        if (p.waited_for.load() == j.number)
            p.caller.notify_one();
    }
    held.unlock();
    error = read_span(j, 0, buf, size);
    held.lock();
    unmap_unlocked(span_read(p, j, 0, error), held);
}

// The next job no thread has taken, now taken by this one; null when there
// is none.
job *take_job(pool &p)
{
    uint64_t n = p.next_open.load();
    while (n < p.end.load())
        if (p.next_open.compare_exchange_weak(n, n + 1))
            return &p.at(n);
    return nullptr;
}

// The same without the lock: no span waits, and every job is taken.
bool nothing_new(pool &p)
{
    return p.split_count.load() == 0 && p.next_open.load() == p.end.load();
}

bool nothing_to_take(pool &p)
{
    return p.splits.empty() && p.next_open.load() == p.end.load();
}

// Whether something came to take while this thread gave up its core a few
// times over, before it sleeps: the next small file is often announced
// sooner than a sleeping thread is woken.
bool waited_briefly(pool &p)
{
    for (int i = 0; i < YIELDS_BEFORE_SLEEP; i++) {
        if (!nothing_new(p))
            return true;
        std::this_thread::yield();
    }
    return false;
}

void worker(pool *p, unsigned char *buf)
{
    // Handles are the process's (platform.h): the handle of a split file is
    // opened by one thread and read and closed by others.
    while (!p->stopping.load()) {
        if (p->split_count.load() > 0) {
            std::unique_lock<std::mutex> held(p->lock);
            if (!p->splits.empty()) {
                take_span(*p, *p->splits.front(), held, buf, p->read_size);
                continue;
            }
        }
        if (job *j = take_job(*p)) {
            open_job(*p, *j, buf, p->read_size);
            continue;
        }
        if (waited_briefly(*p))
            continue;
        std::unique_lock<std::mutex> held(p->lock);
        p->idle++;
        while (!p->stopping.load() && nothing_to_take(*p))
            p->work.wait(held);
        p->idle--;
    }
}

void stop_pool()
{
    pool *p = the_pool;
    if (p == nullptr)
        return;
    {
        std::lock_guard<std::mutex> held(p->lock);
        p->stopping.store(true);
        p->work.notify_all();
    }
    for (std::thread &t : p->workers)
        t.join();
    the_pool = nullptr;
    free(p->buffers);
    for (uint64_t n = 0; n < p->end.load() && n < WINDOW; n++)
        p->at(n).~job();
    delete p;
}

// The pool, started on the first announcement; null on one thread.
pool *started()
{
    if (configured)
        return the_pool;
    configured = true;
    // A reader on every core the process may run on, besides this thread,
    // which hands the work out and reports: with as many threads as cores,
    // two cores checked no faster than one. One core gets no pool.
    int fallback = available_processors();
    if (fallback > 1)
        fallback++;
    if (fallback > THREADS_MOST)
        fallback = THREADS_MOST;
    int threads = static_cast<int>(setting("VERIFILE_THREADS", 1, THREADS_MOST, fallback));
    if (threads <= 1)
        return nullptr;
    pool *p = new pool;
    p->threads = threads;
    p->span_size = static_cast<size_t>(setting("VERIFILE_SPAN", 1, 1L << 30, SPAN_DEFAULT));
    if (p->span_size % BLOCK_SIZE != 0)
        p->span_size = SPAN_DEFAULT;
    p->read_size = p->span_size < READ_MOST ? p->span_size : READ_MOST;
    p->buffers = static_cast<unsigned char *>(
        aligned_alloc(4096, static_cast<size_t>(threads - 1) * p->read_size));
    the_pool = p;
    for (int i = 0; i < threads - 1; i++)
        p->workers.emplace_back(worker, p, p->buffers + static_cast<size_t>(i) * p->read_size);
    static bool registered;
    if (!registered)
        atexit(stop_pool);
    registered = true;
    return p;
}

// The checksum of PATH read here and now, as crc_named_file reads it, but
// a file that fits BUF in one read of the size its open found, and a file
// in memory checksummed where it lies as far as that maps, when ALONE
// (crc_mapped: no other thread of the process runs on the cores that its
// unmapping interrupts).
int checksum_now(const char *path, bool alone, unsigned char *buf, size_t size, uint16_t *crc)
{
    os_file file;
    int error = os_open_read(path, &file);
    if (error != OS_OK)
        return error;
    uint64_t opened;
    bool sized = crc_opened_size(file, &opened);
    if (sized && opened < size) {
        size_t n;
        error = crc_read(file, buf, static_cast<size_t>(opened), &n);
        *crc = crc_block(0, buf, n);
    } else {
        uint16_t value = 0;
        uint64_t mapped =
            alone && sized && crc_cached(file) ? crc_mapped(file, 0, opened, &value) : 0;
        if (mapped > 0) {
            // Read on from there: a short last block, and what the file has
            // grown by since it was opened.
            error = read_at_on(file, 0, UINT64_MAX, buf, size, &value, &mapped);
            *crc = value;
        } else {
            error = crc_file(file, buf, size, crc);
        }
    }
    os_close(file);
    return error;
}

}  // namespace

void crc_ahead(const char *path)
{
    pool *p = started();
    size_t length = strlen(path);
    if (p == nullptr || length >= PATH_MOST)
        return;
    uint64_t n = p->end.load();
    if (n - p->first == WINDOW)
        return;
    if (n < WINDOW)
        new (p->places + n * sizeof(job)) job;
    job &j = p->at(n);
    j.number = n;
    memcpy(j.path, path, length + 1);
    j.state.store(QUEUED, std::memory_order_relaxed);
    j.error = OS_OK;
    j.crc = 0;
    p->end.store(n + 1);
    if (p->idle.load() > 0 && n + 1 - p->next_open.load() >= WAKE_BATCH) {
        std::lock_guard<std::mutex> held(p->lock);
        p->work.notify_all();
    }
}

int crc_path(const char *path, unsigned char *buf, size_t size, uint16_t *crc)
{
    pool *p = the_pool;
    if (p == nullptr || p->first == p->end.load() || strcmp(p->at(p->first).path, path) != 0) {
        // Not announced, or not next: nothing was read ahead for it.
        return checksum_now(path, p == nullptr, buf, size, crc);
    }
    uint64_t n = p->first;
    job &j = p->at(n);
    if (size > p->read_size)
        size = p->read_size;
    // Its own job when no thread has taken it yet.
    uint64_t untaken = n;
    if (p->next_open.load() == n && p->next_open.compare_exchange_strong(untaken, n + 1))
        open_job(*p, j, buf, size);
    while (j.state.load() != DONE) {
        // While another thread has it, the caller works on what comes
        // after, or on the spans of its own file, and sleeps only when
        // there is nothing left to take.
        if (job *later = take_job(*p)) {
            open_job(*p, *later, buf, size);
            continue;
        }
        // Another thread reads it, and most files are small: soon done.
        for (int i = 0; i < YIELDS_BEFORE_SLEEP && j.state.load() == QUEUED && nothing_new(*p); i++)
            std::this_thread::yield();
        std::unique_lock<std::mutex> held(p->lock);
        int state = j.state.load();
        if (state == DONE)
            break;
        if (state == SPLIT && j.next_span < j.spans.size() && j.readers < j.readers_most) {
            take_span(*p, j, held, buf, size);
            continue;
        }
        if (!p->splits.empty()) {
            take_span(*p, *p->splits.front(), held, buf, size);
            continue;
        }
        p->waited_for.store(n);
        while (j.state.load() == state && nothing_to_take(*p))
            p->caller.wait(held);
        p->waited_for.store(NOBODY);
    }
    int error = j.error;
    uint16_t value = j.crc;
    for (const span &s : j.spans)
        value = crc_combine(value, s.crc, s.length);
    std::vector<span>().swap(j.spans);
    p->first++;
    if (error == OS_OK)
        *crc = value;
    return error;
}

void crc_ahead_restart()
{
    stop_pool();
    configured = false;
}
