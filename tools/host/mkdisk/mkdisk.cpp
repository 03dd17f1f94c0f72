// mkdisk: writes a 1.44 MB floppy disk image holding the given files.
//
// mkdisk -o IMAGE FILE...
//
// IMAGE becomes a standard 3.5-inch high-density floppy (1,474,560 bytes,
// FAT12, 512-byte clusters, 224 root directory entries) with each FILE in
// its root under its base name in upper case, with its modification time.
// Such an image is what DOSBox mounts as A: (imgmount a IMAGE -t floppy)
// and what a floppy writer puts on a disk.
//
// The file system is written by mtools (mformat, mcopy), the tools that
// people who handle DOS disk images on Linux use already, so the images are
// what those tools and DOS expect. mkdisk adds what the installation disks
// need: names that DOS opens as they are (8.3, no device names, each once,
// no long names), a clear refusal when the files do not fit, and an image
// that is either whole or not there: it is built under a temporary name and
// renamed into place only when everything went well. It never replaces a
// read-only file or one of its own inputs. Each FILE is a host file to
// mtools, whatever it looks like: "x:/FOO.TXT" is in a directory "x:",
// never on mtools' drive X:. The volume serial number is derived from the
// files, so the same files make the same image.
//
// Host-only tool: ordinary C++ and POSIX.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/entry_name.h"
#include "deskprep/version.h"
#include "tools/host/host_tool.h"

extern char **environ;

namespace {

const char usage[] = "Usage: mkdisk -o IMAGE [-L LABEL] FILE...\n"
                     "\n"
                     "Writes IMAGE, a 1.44 MB FAT12 floppy disk image holding each FILE in its\n"
                     "root under its base name, in upper case, with its modification time.\n"
                     "\n"
                     "  -o, --output=IMAGE  the image to write (replaced only when all went well)\n"
                     "  -L, --label=LABEL   give the disk the volume label LABEL: at most 11\n"
                     "                      characters, upper-cased, none of * ? . , ; : / \\\n"
                     "                      | + = < > [ ] \" (it takes one root entry)\n"
                     "  --help              show this text\n"
                     "  --version           show the version\n"
                     "\n"
                     "Names must be DOS 8.3 names, no device names, each given once; the files\n"
                     "must fit on the disk (1,457,664 bytes in 512-byte clusters, 224 files).\n"
                     "IMAGE is never one of the files nor a read-only file.\n"
                     "The file system is written with mformat and mcopy (mtools).\n"
                     "\n"
                     "Exit status: 0 when IMAGE was written; 1 when nothing was written (a name\n"
                     "or a file refused, the files too large, mtools failed); 2 a bad command\n"
                     "line (nothing written).\n";

// The standard 1.44 MB floppy, as mformat -f 1440 lays it out: 2,880
// sectors of 512 bytes, one reserved, two FATs of 9 sectors, a root
// directory of 14 sectors, and one sector per cluster for the rest.
const off_t IMAGE_SIZE = 1474560;
const uint64_t CLUSTER_SIZE = 512;
const uint64_t DATA_CLUSTERS = 2847;
const size_t ROOT_ENTRIES = 224;

// What the output is called in messages.
const char IMAGE[] = "the image";

// A DOS volume label: 11 characters, none of those that DOS refuses in one.
const size_t LABEL_SIZE = 11;
const char LABEL_REFUSED[] = "*?.,;:/\\|+=<>[]\"";

// The image under construction, removed if the run is cut short.
char temporary[4096];

void remove_temporary()
{
    if (temporary[0] != '\0')
        unlink(temporary);
    temporary[0] = '\0';
}

extern "C" void on_signal(int signal_number)
{
    if (temporary[0] != '\0')
        unlink(temporary);
    _exit(128 + signal_number);
}

struct disk_file {
    std::string path;  // as given
    std::string host;  // as mtools is given it: a host path in any case
    std::string name;  // on the disk: the base name in upper case
    uint64_t size = 0;
};

std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Reads FILE whole, for its size and its part of the serial number: the
// read also finds an unreadable file before anything is written. *INFO is
// what the file was when read.
uint64_t read_into_crc(const std::string &path, uint32_t &crc, struct stat *info)
{
    uint64_t size = 0;
    read_plain_file(path, info, [&](const char *data, size_t n) {
        crc = crc32_update(crc, data, n);
        size += n;
    });
    return size;
}

// Runs an mtools program and waits for it. Its own messages go to standard
// error as they are.
void run_tool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        fail("cannot run " + args[0] + ": " + std::strerror(error) + " (mkdisk needs mtools)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            fail("lost " + args[0] + ": " + std::strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(args[0] + " failed (" +
             (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             "); nothing was written");
}

// mtools reads "x:/FOO.TXT" as FOO.TXT on its drive X: when its
// configuration maps one; a name that starts with "/" or "./" is always a
// host file.
std::string host_name(const std::string &path)
{
    return path[0] == '/' ? path : "./" + path;
}

// The files as they go on the disk; OUTPUT, when it exists, is the image
// to be replaced, which none of them may be.
// A volume label takes one of the root directory's entries: ROOT_ENTRIES
// less LABELS is what the files may take.
std::vector<disk_file> check_files(const std::vector<std::string> &paths, uint32_t &serial,
                                   const std::string &image, const struct stat *output,
                                   size_t labels)
{
    std::vector<disk_file> files;
    for (const std::string &path : paths) {
        disk_file f;
        f.path = path;
        f.host = host_name(path);
        std::string name = base_name(path);
        if (name.empty())
            fail(path + ": names no file");
        entry_name_fault fault = check_entry_name(name.data(), name.size());
        if (fault != ENTRY_NAME_OK)
            fail(path + ": the name " + name + " " + entry_name_fault_text(fault));
        f.name = upper(name);
        for (const disk_file &other : files)
            if (other.name == f.name)
                fail(path + ": a file named " + f.name + " is on the disk already");
        serial = crc32_update(serial, f.name.c_str(), f.name.size() + 1);
        struct stat info;
        f.size = read_into_crc(path, serial, &info);
        if (output != nullptr)
            check_not_output(path, info, image, *output, IMAGE);
        files.push_back(f);
    }
    if (files.size() > ROOT_ENTRIES - labels)
        fail(std::to_string(files.size()) +
             " files do not fit: the root directory of a 1.44 MB "
             "floppy holds " +
             std::to_string(ROOT_ENTRIES) + (labels != 0 ? ", the volume label one of them" : ""));
    uint64_t clusters = 0;
    for (const disk_file &f : files)
        clusters += (f.size + CLUSTER_SIZE - 1) / CLUSTER_SIZE;
    if (clusters > DATA_CLUSTERS)
        fail("the files do not fit on a 1.44 MB floppy: they take " +
             std::to_string(clusters * CLUSTER_SIZE) +
             " bytes in 512-byte clusters, the disk "
             "holds " +
             std::to_string(DATA_CLUSTERS * CLUSTER_SIZE));
    return files;
}

// LABEL in upper case, as DOS keeps it; fails, as a bad command line, when
// DOS would refuse it.
std::string check_label(const std::string &label)
{
    if (label.empty())
        fail_usage("the volume label is empty (try --help)");
    if (label.size() > LABEL_SIZE)
        fail_usage("the volume label " + label + " is longer than " + std::to_string(LABEL_SIZE) +
                   " characters (try --help)");
    for (char c : label)
        if (c < ' ' || c > '~' || std::strchr(LABEL_REFUSED, c) != nullptr)
            fail_usage("the volume label " + label +
                       " holds a character that DOS volume labels cannot hold (try --help)");
    return upper(label);
}

// LABEL, when not empty, is the disk's volume label.
void write_image(const std::string &image, const std::vector<disk_file> &files, uint32_t serial,
                 const std::string &label)
{
    std::string pattern = image + ".XXXXXX";
    if (pattern.size() >= sizeof temporary)
        fail(image + ": name too long");
    std::memcpy(temporary, pattern.c_str(), pattern.size() + 1);
    int fd = mkstemp(temporary);
    if (fd < 0) {
        temporary[0] = '\0';
        fail(image + ": " + std::strerror(errno));
    }
    mode_t mask = umask(0);
    umask(mask);
    int error = fchmod(fd, 0666 & ~mask) != 0 ? errno : 0;
    close(fd);
    if (error != 0)
        fail(image + ": " + std::strerror(error));

    char serial_text[9];
    std::snprintf(serial_text, sizeof serial_text, "%08X", static_cast<unsigned>(serial));
    const std::string target = std::string("-i") + temporary;
    std::vector<std::string> format = {"mformat", "-C", target, "-f", "1440", "-N", serial_text};
    if (!label.empty())
        format.insert(format.end(), {"-v", label});
    format.push_back("::");
    run_tool(format);
    struct stat st;
    if (stat(temporary, &st) != 0 || st.st_size != IMAGE_SIZE)
        fail("mformat made no 1.44 MB floppy image; nothing was written");
    for (const disk_file &f : files)
        run_tool({"mcopy", target, "-m", "--", f.host, "::" + f.name});
    if (rename(temporary, image.c_str()) != 0)
        fail(image + ": " + std::strerror(errno));
    temporary[0] = '\0';
}

int run(int argc, char **argv)
{
    std::string image, label;
    std::vector<std::string> paths;
    enum { HELP = 256, VERSION };
    const option longs[] = {{"output", required_argument, nullptr, 'o'},
                            {"label", required_argument, nullptr, 'L'},
                            {"help", no_argument, nullptr, HELP},
                            {"version", no_argument, nullptr, VERSION},
                            {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":o:L:", longs, nullptr)) != -1;) {
        if (c == HELP) {
            std::fputs(usage, stdout);
            return finish_output("mkdisk");
        } else if (c == VERSION) {
            std::fputs(DESKPREP_VERSION_LINE("mkdisk"), stdout);
            return finish_output("mkdisk");
        } else if (c == 'o') {
            image = optarg;
        } else if (c == 'L') {
            label = check_label(optarg);
        } else {
            fail_option(c, argv, {{'L', "a volume label"}});
        }
    }
    for (int i = optind; i < argc; i++)
        paths.push_back(argv[i]);
    if (image.empty())
        fail_usage("no disk image named (-o IMAGE; try --help)");
    if (paths.empty())
        fail_usage("no files to put on the disk (try --help)");

    struct stat output;
    bool replaces = check_output(image, IMAGE, &output);
    uint32_t serial = 0;
    std::vector<disk_file> files =
        check_files(paths, serial, image, replaces ? &output : nullptr, label.empty() ? 0 : 1);

    // Only the classic 8.3 directory entries: DOS sees every name as it is,
    // and no setting of the user's can add long names or change the case.
    setenv("MTOOLS_NO_VFAT", "1", 1);
    setenv("MTOOLS_LOWER_CASE", "0", 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, on_signal);
    write_image(image, files, serial, label);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const failure &f) {
        remove_temporary();
        return report_failure("mkdisk", f);
    }
}
