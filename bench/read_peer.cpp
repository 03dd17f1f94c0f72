// The plain reads that verifile is measured against: what any program that
// reads the same bytes on the same threads pays, with no checksum at all.
//
//   read_peer pread THREADS FILE
//       THREADS threads read FILE with pread, 256 KiB at a time (as
//       verifile's threads read; faster here than 1 MiB reads), each taking
//       the next piece not yet taken.
//   read_peer mmap THREADS FILE
//       THREADS threads map FILE 2 MiB at a time, each taking the next
//       piece not yet taken, touch a byte of every page and unmap it: what
//       reaching the page cache's bytes without a copy costs, before any
//       byte is read.
//   read_peer files THREADS LIST
//       THREADS threads read the files named in LIST (one name a line),
//       each taking the next name not yet taken: open, read until a read
//       returns nothing, close.
//
// Exit status 0, or 1 when a file cannot be opened or read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t READ_SIZE = 256 << 10;

std::atomic<bool> failed{false};

// A buffer on a page boundary: the kernel's copy into one that is not
// 32-byte aligned runs at a third of its speed on some CPUs (AMD's, with
// fast short REP MOVSB), as verifile's own buffers are aligned.
struct buffer {
    char *data;
    explicit buffer(size_t size) : data(static_cast<char *>(aligned_alloc(4096, size))) {}
    ~buffer()
    {
        free(data);
    }
    buffer(const buffer &) = delete;
    buffer &operator=(const buffer &) = delete;
};

void pread_worker(int fd, std::atomic<off_t> *next)
{
    buffer buf(READ_SIZE);
    for (;;) {
        off_t at = next->fetch_add(READ_SIZE);
        ssize_t n = pread(fd, buf.data, READ_SIZE, at);
        if (n < 0)
            failed = true;
        if (n <= 0)
            return;
    }
}

constexpr size_t MAP_SIZE = 2 << 20;

void mmap_worker(int fd, off_t size, std::atomic<off_t> *next)
{
    long page = sysconf(_SC_PAGESIZE);
    for (;;) {
        off_t at = next->fetch_add(MAP_SIZE);
        if (at >= size)
            break;
        size_t length = static_cast<size_t>(std::min<off_t>(MAP_SIZE, size - at));
        void *map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, at);
        if (map == MAP_FAILED) {
            failed = true;
            return;
        }
        // Volatile: each touch is a load the compiler keeps.
        const volatile unsigned char *bytes = static_cast<const unsigned char *>(map);
        for (size_t i = 0; i < length; i += static_cast<size_t>(page))
            (void)bytes[i];
        munmap(map, length);
    }
}

void files_worker(const std::vector<std::string> *names, std::atomic<size_t> *next)
{
    const size_t size = 64 * 1024;
    buffer buf(size);
    for (;;) {
        size_t i = next->fetch_add(1);
        if (i >= names->size())
            return;
        int fd = open((*names)[i].c_str(), O_RDONLY);
        if (fd < 0) {
            failed = true;
            continue;
        }
        ssize_t n;
        while ((n = read(fd, buf.data, size)) > 0) {
        }
        if (n < 0)
            failed = true;
        close(fd);
    }
}

std::vector<std::string> read_names(const char *list)
{
    std::vector<std::string> names;
    FILE *f = fopen(list, "r");
    if (f == nullptr)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, f) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] != '\0')
            names.push_back(line);
    }
    fclose(f);
    return names;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || atoi(argv[2]) < 1) {
        fprintf(stderr, "usage: read_peer pread|mmap|files THREADS FILE|LIST\n");
        return 2;
    }
    int threads = atoi(argv[2]);
    std::vector<std::thread> pool;
    if (strcmp(argv[1], "pread") == 0) {
        int fd = open(argv[3], O_RDONLY);
        if (fd < 0)
            return 1;
        std::atomic<off_t> next{0};
        for (int i = 0; i < threads; i++)
            pool.emplace_back(pread_worker, fd, &next);
        for (std::thread &t : pool)
            t.join();
        close(fd);
    } else if (strcmp(argv[1], "mmap") == 0) {
        int fd = open(argv[3], O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return 1;
        std::atomic<off_t> next{0};
        for (int i = 0; i < threads; i++)
            pool.emplace_back(mmap_worker, fd, st.st_size, &next);
        for (std::thread &t : pool)
            t.join();
        close(fd);
    } else {
        std::vector<std::string> names = read_names(argv[3]);
        if (names.empty())
            return 1;
        std::atomic<size_t> next{0};
        for (int i = 0; i < threads; i++)
            pool.emplace_back(files_worker, &names, &next);
        for (std::thread &t : pool)
            t.join();
    }
    return failed ? 1 : 0;
}
