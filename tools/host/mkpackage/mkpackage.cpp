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

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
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

// --- The ZIP writer --------------------------------------------------------

struct entry {
    std::string name;
    std::string data;
    uint16_t time = 0;  // DOS format
    uint16_t date = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    std::string packed;   // the data as stored under METHOD
    uint32_t offset = 0;  // of the local header, from the start of the package
};

// Raw deflate data, without zlib's own header and checksum (ZIP has its
// CRC-32), at zlib's best settings: level 9 and the largest hash tables.
// The 32 KB window is deflate's largest, and letmeout inflates with one.
// (zlib's other strategies, filtered and the like, came out larger on every
// kind of file a package holds but a few bytes on some.)
std::string deflate_raw(const std::string &data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        fail("zlib cannot start deflating");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // deflateBound's room should let one call finish; zlib 1.2.13 falls
    // short of it for tiny stored blocks, so more room is given as needed.
    int status;
    while ((status = deflate(&z, Z_FINISH)) != Z_STREAM_END) {
        if (status != Z_OK && status != Z_BUF_ERROR) {
            deflateEnd(&z);
            fail("zlib failed to deflate");
        }
        out.resize(out.size() * 2 + 64);
        z.next_out = reinterpret_cast<Bytef *>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The data as it goes into the archive: deflated when that comes out
// smaller, otherwise stored (an empty file, a tiny one, or data that is
// compressed already).
void encode(entry &e)
{
    e.method = ZIP_METHOD_STORED;
    e.packed = e.data;
    if (e.data.empty())
        return;
    std::string packed = deflate_raw(e.data);
    if (packed.size() < e.data.size()) {
        e.method = ZIP_METHOD_DEFLATED;
        e.packed = std::move(packed);
    }
}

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

void append(std::string &out, const unsigned char *record, size_t size)
{
    out.append(reinterpret_cast<const char *>(record), size);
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
    zip_put32(p + ZIP_LOCAL_PACKED_SIZE, static_cast<uint32_t>(e.packed.size()));
    zip_put32(p + ZIP_LOCAL_FILE_SIZE, static_cast<uint32_t>(e.data.size()));
    zip_put16(p + ZIP_LOCAL_NAME_LENGTH, static_cast<uint32_t>(e.name.size()));
}

// The stub, then each entry's local header and data, then the central
// directory and its end record. Fields not set are 0: no comments, one
// disk.
std::string build_package(const std::string &stub, std::vector<entry> &entries)
{
    std::string out = stub;
    for (entry &e : entries) {
        e.offset = static_cast<uint32_t>(out.size());
        unsigned char local[ZIP_LOCAL_SIZE] = {};
        zip_put32(local, ZIP_LOCAL_SIGNATURE);
        put_common(local, e);
        append(out, local, sizeof local);
        out += e.name;
        out += e.packed;
        // letmeout seeks with signed 32-bit offsets.
        if (out.size() > 0x7FFF0000u)
            fail("the package would exceed 2 GB");
    }
    uint32_t central = static_cast<uint32_t>(out.size());
    for (const entry &e : entries) {
        unsigned char record[ZIP_CENTRAL_SIZE] = {};
        zip_put32(record, ZIP_CENTRAL_SIGNATURE);
        zip_put16(record + ZIP_CENTRAL_MADE_BY, made_by);
        put_common(record + (ZIP_CENTRAL_NEEDED - ZIP_LOCAL_NEEDED), e);
        zip_put32(record + ZIP_CENTRAL_EXTERNAL, ZIP_DOS_ARCHIVE);
        zip_put32(record + ZIP_CENTRAL_LOCAL_OFFSET, e.offset);
        append(out, record, sizeof record);
        out += e.name;
    }
    unsigned char end[ZIP_END_SIZE] = {};
    zip_put32(end, ZIP_END_SIGNATURE);
    zip_put16(end + ZIP_END_DISK_ENTRIES, static_cast<uint32_t>(entries.size()));
    zip_put16(end + ZIP_END_ENTRIES, static_cast<uint32_t>(entries.size()));
    zip_put32(end + ZIP_END_CENTRAL_LENGTH, static_cast<uint32_t>(out.size()) - central);
    zip_put32(end + ZIP_END_CENTRAL_OFFSET, central);
    append(out, end, sizeof end);
    return out;
}

// Writes DATA to a temporary file beside PATH and renames it into place, so
// that a failure never leaves a partial package under PATH.
void write_package(const std::string &path, const std::string &data)
{
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        fail(path + ": " + std::strerror(errno));
    temp = name.data();
    mode_t mask = umask(0);
    umask(mask);
    const char *p = data.data();
    size_t left = data.size();
    int error = 0;
    while (left > 0 && error == 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Executable, as the stub it starts with. On the disk before it takes
    // the name, so that a crash cannot leave an empty file under it.
    if (error == 0 && fchmod(fd, 0777 & ~mask) != 0)
        error = errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        fail(path + ": " + std::strerror(error));
    }
}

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
    for (const std::string &file : files) {
        entry e;
        e.name = base_name(file);
        entry_name_fault fault = check_entry_name(e.name.data(), e.name.size());
        if (fault != ENTRY_NAME_OK)
            fail(file + ": the name " + e.name + " " + entry_name_fault_text(fault) +
                 ", so letmeout would refuse it");
        for (const entry &other : entries)
            if (text_equal_fold(e.name.c_str(), other.name.c_str()))
                fail(file + ": a file named " + other.name + " is in the package already");
        struct stat info;
        e.data = read_whole(file, &info);
        if (out_exists)
            check_not_output(file, info, out_path, out_info, PACKAGE);
        if (e.data.size() > 0xFFFFFFFFu)
            fail(file + ": too large for a ZIP entry");
        dos_time_stamp(info.st_mtime, e);
        e.crc = crc32_update(0, e.data.data(), e.data.size());
        encode(e);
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
    write_package(out_path, build_package(stub, entries));
    if (quiet)
        return 0;
    for (const entry &e : entries) {
        std::printf("Added %s (%zu bytes, ", e.name.c_str(), e.data.size());
        if (e.method == ZIP_METHOD_DEFLATED)
            std::printf("deflated by %d%%)\n",
                        static_cast<int>(100 - e.packed.size() * 100 / e.data.size()));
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
