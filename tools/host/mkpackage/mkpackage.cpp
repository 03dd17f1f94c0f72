// mkpackage: writes a package, the stub program followed by a ZIP archive.
//
// mkpackage -o OUT [--dos] [--stub FILE] [-q] FILE...
//
// Each FILE becomes an entry under its base name, with its modification
// time as the entry's DOS date and time (local time, as DOS keeps it), which
// the stub gives the unpacked file. The archive's offsets
// count from the start of OUT, so OUT is an ordinary self-extracting ZIP:
// unzip lists and tests it, and the stub (letmeout) unpacks it when run.
// Entry names must be names the stub accepts (common/entry_name.h):
// DOS 8.3 names, no device names, none of the stub's own, each once (case
// does not count on DOS). Each file is deflated (method 8) when that makes
// it smaller, and stored (method 0) otherwise. Only plain files are
// packaged. OUT is written under a temporary name beside it and renamed
// into place; it never replaces a read-only file or one of the package's
// own inputs. Once OUT is in place, one line per file says what went in,
// unless -q.
//
// The stub is the host letmeout beside this program, or with --dos the DOS
// LETMEOUT.EXE of the build tree (../dos) or of the installed tree
// (../share/deskprep/dos); --stub names another one.
//
// Host-only tool: ordinary C++ and POSIX.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "common/crc32.h"
#include "common/entry_name.h"
#include "common/text.h"
#include "common/zip.h"
#include "deskprep/version.h"
#include "tools/host/host_tool.h"

namespace {

const char usage[] = "Usage: mkpackage -o OUT [--dos] [--stub FILE] [-q] FILE...\n"
                     "\n"
                     "Writes OUT: the package stub followed by a ZIP archive holding each FILE\n"
                     "under its base name and its modification time, deflated when that makes\n"
                     "it smaller. Run as \"letmeout.exe -o\" in a directory, the package unpacks\n"
                     "its files there.\n"
                     "\n"
                     "  -o, --output=OUT  the package to write (replaced only when all went well)\n"
                     "  --dos             use the DOS stub LETMEOUT.EXE instead of the host stub\n"
                     "  --stub=FILE       use FILE as the stub\n"
                     "  -q, --quiet       do not list the files added\n"
                     "  --help            show this text\n"
                     "  --version         show the version\n"
                     "\n"
                     "Each FILE must be a plain file. Names must be DOS 8.3 names, each given\n"
                     "once, and none of the stub's own: LETMEOUT.EXE and its working files\n"
                     "LETMEOUT.$$$, LETMEOUT.OLD and LETMEOUT.JNL. OUT is never one of the files\n"
                     "nor a read-only file. The DOS stub is looked for in ../dos and\n"
                     "../share/deskprep/dos beside this program, the host stub (letmeout) beside\n"
                     "it.\n"
                     "\n"
                     "Exit status: 0 the package is written, 1 it is not (or the list of files\n"
                     "added could not be shown), 2 a bad command line (nothing written); a\n"
                     "message on standard error says why.\n";

const char version[] = DESKPREP_VERSION_LINE("mkpackage");

// What the output is called in messages.
const char PACKAGE[] = "the package";

std::string own_directory()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        fail("cannot find my own directory");
    buf[n] = '\0';
    std::string path(buf);
    return path.substr(0, path.find_last_of('/'));
}

std::string default_stub(bool dos)
{
    std::string dir = own_directory();
    // Installed, the host stub is a helper in ../libexec/deskprep.
    if (!dos)
        return is_plain_file(dir + "/letmeout") ||
                       !is_plain_file(dir + "/../libexec/deskprep/letmeout")
                   ? dir + "/letmeout"
                   : dir + "/../libexec/deskprep/letmeout";
    for (const char *relative : {"/../dos/LETMEOUT.EXE", "/../share/deskprep/dos/LETMEOUT.EXE"})
        if (is_plain_file(dir + relative))
            return dir + relative;
    fail("no DOS stub LETMEOUT.EXE in ../dos or ../share/deskprep/dos beside " + dir +
         " (build the DOS programs, or name one with --stub)");
}

// DOS loads only the image that an MZ header declares, so the payload stays
// on disk only when the header declares no more than the stub itself. A
// .COM would be loaded whole, payload and all, and fail beyond 64 KB.
void check_dos_stub(const std::string &path, const std::string &stub)
{
    if (stub.size() < 28 || stub[0] != 'M' || stub[1] != 'Z')
        fail(path + ": not an MZ executable, so DOS would load the archive with it");
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(stub[at]) |
                                     static_cast<unsigned char>(stub[at + 1]) << 8);
    };
    uint32_t last_page = word(2), pages = word(4);
    uint32_t image = pages * 512 - (last_page != 0 ? 512 - last_page : 0);
    if (image > stub.size())
        fail(path + ": its MZ header declares more than the file holds");
}

// --- Deflating in blocks, on several threads -----------------------------
//
// A file is deflated in blocks of BLOCK_SIZE bytes, each a raw deflate
// stream of its own primed with the 32 KB of the file before it
// (deflateSetDictionary), so that its matches reach back across its start as
// those of one stream would. Every block but a file's last ends with a sync
// flush: an empty stored block, which leaves the output at a byte boundary
// without ending the stream. Laid end to end, a file's blocks are one
// deflate stream, which any inflater reads. A block's output depends on its
// own bytes and the 32 KB before them alone, so the package is the same
// whichever thread deflates which block, and however many threads there are.
// At most BLOCKS_AHEAD blocks a thread are held at once, read and waiting or
// deflated and waiting for their turn to be written: memory grows with the
// threads, never with the files.
//
// Each block is deflated at zlib's best settings: level 9 and the largest
// hash tables. The 32 KB window is deflate's largest, and letmeout inflates
// with one. (zlib's other strategies, filtered and the like, came out larger
// on every kind of file a package holds but a few bytes on some.) A file of
// one block comes out as one stream over it would.

enum : size_t { BLOCK_SIZE = 256 * 1024, DICTIONARY_SIZE = 32 * 1024 };
enum : unsigned { BLOCKS_AHEAD = 2, MAX_THREADS = 32 };

struct block {
    size_t entry = 0;                 // whose bytes these are
    std::vector<unsigned char> data;  // the dictionary, then the block's own bytes
    size_t dictionary = 0;
    bool first = false;
    bool last = false;
    // Set by the thread that deflates it.
    std::vector<unsigned char> packed;
    uint32_t crc = 0;  // of its own bytes
    bool failed = false;
    bool done = false;  // under the pool's lock

    size_t size() const
    {
        return data.size() - dictionary;
    }
};

bool deflate_block(z_stream &z, block &b)
{
    if (deflateReset(&z) != Z_OK ||
        (b.dictionary > 0 &&
         deflateSetDictionary(&z, b.data.data(), static_cast<uInt>(b.dictionary)) != Z_OK))
        return false;
    // Room for the flush's empty stored block besides deflateBound's; zlib
    // 1.2.13 falls short of its bound for tiny stored blocks, so more room
    // is given as needed.
    b.packed.resize(deflateBound(&z, b.size()) + 16);
    z.next_in = b.data.data() + b.dictionary;
    z.avail_in = static_cast<uInt>(b.size());
    z.next_out = b.packed.data();
    z.avail_out = static_cast<uInt>(b.packed.size());
    const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        int status = deflate(&z, flush);
        if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END)
            return false;
        // A sync flush is complete when it left room in the output.
        if (b.last ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0)
            break;
        b.packed.resize(b.packed.size() * 2 + 64);
        z.next_out = b.packed.data() + z.total_out;
        z.avail_out = static_cast<uInt>(b.packed.size() - z.total_out);
    }
    b.packed.resize(z.total_out);
    return true;
}

// The threads that deflate blocks, each with its own zlib state. Blocks are
// taken in the order they come; the caller writes them out in that order.
class deflaters {
  public:
    explicit deflaters(unsigned count)
    {
        for (unsigned i = 0; i < count; i++)
            threads_.emplace_back([this] { work(); });
    }

    ~deflaters()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
            queue_.clear();
        }
        more_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }

    void submit(block *b)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(b);
        }
        more_.notify_one();
    }

    // Until B is deflated.
    void wait(const block *b)
    {
        std::unique_lock<std::mutex> hold(lock_);
        finished_.wait(hold, [b] { return b->done; });
    }

  private:
    void work()
    {
        z_stream z{};
        bool ready = deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY) == Z_OK;
        for (;;) {
            block *b;
            {
                std::unique_lock<std::mutex> hold(lock_);
                more_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    break;
                b = queue_.front();
                queue_.pop_front();
            }
            b->failed = !ready || !deflate_block(z, *b);
            b->crc = crc32_update(0, b->data.data() + b->dictionary, b->size());
            {
                std::lock_guard<std::mutex> hold(lock_);
                b->done = true;
            }
            finished_.notify_all();
        }
        if (ready)
            deflateEnd(&z);
    }

    std::mutex lock_;
    std::condition_variable more_;
    std::condition_variable finished_;
    std::deque<block *> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One per processor this program may run on, or MKPACKAGE_THREADS (1 to
// MAX_THREADS; any other value counts as unset).
unsigned deflate_threads()
{
    if (const char *value = std::getenv("MKPACKAGE_THREADS")) {
        char *end;
        errno = 0;
        unsigned long n = std::strtoul(value, &end, 10);
        if (errno == 0 && end != value && *end == '\0' && n >= 1 && n <= MAX_THREADS)
            return static_cast<unsigned>(n);
    }
    cpu_set_t set;
    unsigned n = sched_getaffinity(0, sizeof set, &set) == 0
                     ? static_cast<unsigned>(CPU_COUNT(&set))
                     : std::thread::hardware_concurrency();
    return n < 1 ? 1 : n > MAX_THREADS ? unsigned{MAX_THREADS} : n;
}

// --- The ZIP writer --------------------------------------------------------

struct entry {
    std::string path;  // as given
    std::string name;
    int fd = -1;        // open from its first block read to its last written
    uint16_t time = 0;  // DOS format
    uint16_t date = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint32_t size = 0;
    uint32_t packed_size = 0;  // the data as stored under METHOD
    uint32_t offset = 0;       // of the local header, from the start of the package
};

// Local time, as DOS keeps it.
void dos_time_stamp(time_t t, entry &e)
{
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
        e.date = (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
        e.time = 0;
        return;
    }
    if (tm.tm_year > 207) {  // the latest DOS time stamp: 2107-12-31 23:59:58
        tm.tm_year = 207;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 58;
    }
    e.date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    e.time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// Made by MS-DOS, format version 2.0: the external attributes are DOS
// attributes, and unzip reads them so.
const uint32_t made_by = ZIP_HOST_DOS << 8 | 20;

uint32_t version_needed(const entry &e)
{
    return e.method == ZIP_METHOD_STORED ? 10 : 20;
}

uint32_t flags(const entry &e)
{
    return e.method == ZIP_METHOD_DEFLATED ? ZIP_FLAG_DEFLATE_MAXIMUM : 0;
}

// The fields the local header and the central directory record share, at
// their places in the local header P; the central directory record holds
// them 2 bytes later. The extra field stays empty.
void put_common(unsigned char *p, const entry &e)
{
    zip_put16(p + ZIP_LOCAL_NEEDED, version_needed(e));
    zip_put16(p + ZIP_LOCAL_FLAGS, flags(e));
    zip_put16(p + ZIP_LOCAL_METHOD, e.method);
    zip_put16(p + ZIP_LOCAL_TIME, e.time);
    zip_put16(p + ZIP_LOCAL_DATE, e.date);
    zip_put32(p + ZIP_LOCAL_CRC, e.crc);
    zip_put32(p + ZIP_LOCAL_PACKED_SIZE, e.packed_size);
    zip_put32(p + ZIP_LOCAL_FILE_SIZE, e.size);
    zip_put16(p + ZIP_LOCAL_NAME_LENGTH, static_cast<uint32_t>(e.name.size()));
}

// The package as it is written: a temporary file beside PATH, renamed into
// place by commit(), so that a failure never leaves a partial package under
// PATH; deleted if it is never committed.
class package_writer {
  public:
    explicit package_writer(const std::string &path) : path_(path)
    {
        std::string temp = path + ".XXXXXX";
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0)
            fail(path + ": " + std::strerror(errno));
        temp_ = name.data();
        buffer_.reserve(BUFFER_SIZE);
    }

    ~package_writer()
    {
        if (fd_ >= 0) {
            close(fd_);
            unlink(temp_.c_str());
        }
    }

    uint64_t position() const
    {
        return written_ + buffer_.size();
    }

    void put(const void *data, size_t size)
    {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        if (buffer_.size() + size > BUFFER_SIZE)
            flush();
        if (size >= BUFFER_SIZE)
            write_all(p, size);
        else
            buffer_.insert(buffer_.end(), p, p + size);
    }

    void put(const std::string &text)
    {
        put(text.data(), text.size());
    }

    // Overwrites SIZE bytes at AT, which are written already.
    void patch(uint64_t at, const void *data, size_t size)
    {
        flush();
        if (pwrite(fd_, data, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size))
            fail_write(errno != 0 ? errno : EIO);
    }

    // Drops everything from AT on.
    void cut(uint64_t at)
    {
        flush();
        if (ftruncate(fd_, static_cast<off_t>(at)) != 0 ||
            lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0)
            fail_write(errno);
        written_ = at;
    }

    void commit()
    {
        flush();
        mode_t mask = umask(0);
        umask(mask);
        int error = 0;
        // Executable, as the stub it starts with. On the disk before it
        // takes the name, so that a crash cannot leave an empty file under
        // it.
        if (fchmod(fd_, 0777 & ~mask) != 0 || fsync(fd_) != 0)
            error = errno;
        if (close(fd_) != 0 && error == 0)
            error = errno;
        fd_ = -1;
        if (error == 0 && rename(temp_.c_str(), path_.c_str()) != 0)
            error = errno;
        if (error != 0) {
            unlink(temp_.c_str());
            fail(path_ + ": " + std::strerror(error));
        }
    }

  private:
    enum : size_t { BUFFER_SIZE = 1 << 20 };

    [[noreturn]] void fail_write(int error)
    {
        fail(path_ + ": " + std::strerror(error));
    }

    void write_all(const unsigned char *p, size_t size)
    {
        while (size > 0) {
            ssize_t n = write(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail_write(n < 0 ? errno : EIO);
            p += n;
            size -= static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
        }
    }

    void flush()
    {
        std::vector<unsigned char> pending;
        pending.swap(buffer_);
        write_all(pending.data(), pending.size());
        pending.clear();
        buffer_.swap(pending);
    }

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    std::vector<unsigned char> buffer_;
    uint64_t written_ = 0;  // bytes in the file
};

// Reads up to SIZE bytes at the current position of FD, as many as the file
// holds; fails with PATH's name when it cannot be read.
size_t read_up_to(int fd, const std::string &path, unsigned char *p, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path + ": " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The stub, then each entry's local header and data, then the central
// directory and its end record. Fields not set are 0: no comments, one
// disk.
class package_builder {
  public:
    package_builder(package_writer &out, std::vector<entry> &entries, unsigned threads)
        : out_(out), entries_(entries), ahead_(threads * BLOCKS_AHEAD + 2), pool_(threads)
    {
    }

    void add(size_t index, const struct stat *output)
    {
        entry &e = entries_[index];
        struct stat info;
        e.fd = open_plain_file(e.path, &info);
        if (output != nullptr)
            check_not_output(e.path, info, output_path_, *output, PACKAGE);
        dos_time_stamp(info.st_mtime, e);
        uint64_t size = 0;
        auto b = std::make_unique<block>();
        b->entry = index;
        b->first = true;
        read_block(e, *b, &size);
        for (;;) {
            // A short read is the end; after a whole block the next one
            // tells, and takes the end of this one as its dictionary.
            std::unique_ptr<block> next;
            if (b->size() == BLOCK_SIZE) {
                next = std::make_unique<block>();
                next->entry = index;
                next->dictionary = DICTIONARY_SIZE;
                next->data.assign(b->data.end() - DICTIONARY_SIZE, b->data.end());
                read_block(e, *next, &size);
                if (next->size() == 0)
                    next.reset();
            }
            b->last = next == nullptr;
            submit(std::move(b));
            if (next == nullptr)
                break;
            b = std::move(next);
        }
    }

    void set_output_path(const std::string &path)
    {
        output_path_ = path;
    }

    // Writes what is still deflating, then the central directory.
    void finish()
    {
        while (!held_.empty())
            write_next();
        uint64_t central = out_.position();
        for (const entry &e : entries_) {
            unsigned char record[ZIP_CENTRAL_SIZE] = {};
            zip_put32(record, ZIP_CENTRAL_SIGNATURE);
            zip_put16(record + ZIP_CENTRAL_MADE_BY, made_by);
            put_common(record + (ZIP_CENTRAL_NEEDED - ZIP_LOCAL_NEEDED), e);
            zip_put32(record + ZIP_CENTRAL_EXTERNAL, ZIP_DOS_ARCHIVE);
            zip_put32(record + ZIP_CENTRAL_LOCAL_OFFSET, e.offset);
            out_.put(record, sizeof record);
            out_.put(e.name);
        }
        unsigned char end[ZIP_END_SIZE] = {};
        zip_put32(end, ZIP_END_SIGNATURE);
        zip_put16(end + ZIP_END_DISK_ENTRIES, static_cast<uint32_t>(entries_.size()));
        zip_put16(end + ZIP_END_ENTRIES, static_cast<uint32_t>(entries_.size()));
        zip_put32(end + ZIP_END_CENTRAL_LENGTH, static_cast<uint32_t>(out_.position() - central));
        zip_put32(end + ZIP_END_CENTRAL_OFFSET, static_cast<uint32_t>(central));
        out_.put(end, sizeof end);
    }

  private:
    // Reads the next block of E's file into B, after its dictionary.
    void read_block(const entry &e, block &b, uint64_t *size)
    {
        size_t at = b.dictionary;
        b.data.resize(at + BLOCK_SIZE);
        b.data.resize(at + read_up_to(e.fd, e.path, b.data.data() + at, BLOCK_SIZE));
        *size += b.size();
        if (*size > 0xFFFFFFFFu)
            fail(e.path + ": too large for a ZIP entry");
    }

    void submit(std::unique_ptr<block> b)
    {
        pool_.submit(b.get());
        held_.push_back(std::move(b));
        while (held_.size() > ahead_)
            write_next();
    }

    // Writes the oldest block once it is deflated.
    void write_next()
    {
        std::unique_ptr<block> b = std::move(held_.front());
        held_.pop_front();
        pool_.wait(b.get());
        entry &e = entries_[b->entry];
        if (b->first) {
            e.offset = static_cast<uint32_t>(out_.position());
            unsigned char local[ZIP_LOCAL_SIZE] = {};  // completed with the last block
            out_.put(local, sizeof local);
            out_.put(e.name);
            data_start_ = out_.position();
        }
        if (b->failed)
            fail("zlib failed to deflate");
        out_.put(b->packed.data(), b->packed.size());
        e.crc =
            static_cast<uint32_t>(crc32_combine(e.crc, b->crc, static_cast<z_off_t>(b->size())));
        e.size += static_cast<uint32_t>(b->size());
        if (b->last)
            end_entry(e);
    }

    // The entry's data is written deflated: kept when that came out
    // smaller, otherwise replaced by the bytes themselves (an empty file, a
    // tiny one, or data that is compressed already), read once more.
    void end_entry(entry &e)
    {
        uint64_t packed = out_.position() - data_start_;
        e.method = ZIP_METHOD_DEFLATED;
        e.packed_size = static_cast<uint32_t>(packed);
        if (packed >= e.size) {
            out_.cut(data_start_);
            store(e);
        }
        close(e.fd);
        e.fd = -1;
        unsigned char local[ZIP_LOCAL_SIZE] = {};
        zip_put32(local, ZIP_LOCAL_SIGNATURE);
        put_common(local, e);
        out_.patch(e.offset, local, sizeof local);
        // letmeout seeks with signed 32-bit offsets.
        if (out_.position() > 0x7FFF0000u)
            fail("the package would exceed 2 GB");
    }

    void store(entry &e)
    {
        e.method = ZIP_METHOD_STORED;
        e.packed_size = e.size;
        if (lseek(e.fd, 0, SEEK_SET) != 0)
            fail(e.path + ": " + std::strerror(errno));
        std::vector<unsigned char> copy(BLOCK_SIZE);
        uint32_t crc = 0;
        uint32_t left = e.size;
        while (left > 0) {
            size_t n = read_up_to(e.fd, e.path, copy.data(),
                                  left < BLOCK_SIZE ? left : size_t{BLOCK_SIZE});
            if (n == 0)
                break;
            crc = crc32_update(crc, copy.data(), n);
            out_.put(copy.data(), n);
            left -= static_cast<uint32_t>(n);
        }
        if (left != 0 || crc != e.crc)
            fail(e.path + ": the file changed while it was packaged");
    }

    package_writer &out_;
    std::vector<entry> &entries_;
    std::string output_path_;
    const size_t ahead_;
    std::deque<std::unique_ptr<block>> held_;  // submitted, in file order
    uint64_t data_start_ = 0;                  // of the entry being written
    // Last, so that its threads are stopped before the blocks they may
    // still be deflating are freed.
    deflaters pool_;
};

int run(int argc, char **argv)
{
    std::string out_path, stub_path;
    bool dos = false;
    bool quiet = false;
    std::vector<std::string> files;
    enum { DOS = 256, STUB, HELP, VERSION };
    const option longs[] = {{"output", required_argument, nullptr, 'o'},
                            {"dos", no_argument, nullptr, DOS},
                            {"stub", required_argument, nullptr, STUB},
                            {"quiet", no_argument, nullptr, 'q'},
                            {"help", no_argument, nullptr, HELP},
                            {"version", no_argument, nullptr, VERSION},
                            {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":o:q", longs, nullptr)) != -1;) {
        if (c == HELP) {
            std::fputs(usage, stdout);
            return finish_output("mkpackage");
        } else if (c == VERSION) {
            std::fputs(version, stdout);
            return finish_output("mkpackage");
        } else if (c == 'o') {
            out_path = optarg;
        } else if (c == STUB) {
            stub_path = optarg;
        } else if (c == DOS) {
            dos = true;
        } else if (c == 'q') {
            quiet = true;
        } else {
            fail_option(c, argv);
        }
    }
    for (int i = optind; i < argc; i++)
        files.push_back(argv[i]);
    if (out_path.empty())
        fail_usage("no package named (-o OUT; try --help)");
    if (files.empty())
        fail_usage("no files to package (try --help)");
    if (files.size() > 0xFFFF)
        fail("too many files for one archive");

    struct stat out_info;
    bool out_exists = check_output(out_path, PACKAGE, &out_info);
    std::vector<entry> entries;
    // Each name folded as DOS takes it, and the name first given so.
    std::unordered_map<std::string, std::string> names;
    for (const std::string &file : files) {
        entry e;
        e.path = file;
        e.name = base_name(file);
        entry_name_fault fault = check_entry_name(e.name.data(), e.name.size());
        if (fault != ENTRY_NAME_OK)
            fail(file + ": the name " + e.name + " " + entry_name_fault_text(fault) +
                 ", so letmeout would refuse it");
        std::string folded = e.name;
        for (char &c : folded)
            c = ascii_lower(c);
        auto known = names.emplace(folded, e.name);
        if (!known.second)
            fail(file + ": a file named " + known.first->second + " is in the package already");
        // Each file is read when its turn comes; here it is only opened,
        // so that a file that cannot be is refused before anything is
        // written.
        struct stat info;
        close(open_plain_file(file, &info));
        if (out_exists)
            check_not_output(file, info, out_path, out_info, PACKAGE);
        entries.push_back(std::move(e));
    }

    if (stub_path.empty())
        stub_path = default_stub(dos);
    struct stat stub_info;
    std::string stub = read_whole(stub_path, &stub_info);
    if (out_exists)
        check_not_output(stub_path, stub_info, out_path, out_info, PACKAGE);
    if (dos)
        check_dos_stub(stub_path, stub);
    {
        package_writer out(out_path);
        out.put(stub);
        package_builder builder(out, entries, deflate_threads());
        builder.set_output_path(out_path);
        for (size_t i = 0; i < entries.size(); i++)
            builder.add(i, out_exists ? &out_info : nullptr);
        builder.finish();
        out.commit();
    }
    if (quiet)
        return 0;
    for (const entry &e : entries) {
        std::printf("Added %s (%u bytes, ", e.name.c_str(), static_cast<unsigned>(e.size));
        if (e.method == ZIP_METHOD_DEFLATED)
            std::printf("deflated by %d%%)\n",
                        static_cast<int>(100 - uint64_t{e.packed_size} * 100 / e.size));
        else
            std::printf("stored)\n");
    }
    return finish_output("mkpackage");
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const failure &f) {
        return report_failure("mkpackage", f);
    }
}
