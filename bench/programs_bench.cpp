// verifile against its peers on the same data, side by side.
//
//   programs_bench --verifile PATH --peer PATH [--dir DIR] [--big-mib N]
//                  [--small-files N] [--tiny-files N] [--runs N]
//
// Makes, in DIR (or a temporary directory of its own, removed at the end):
//   big/    one file of N MiB (default 1024) and its crcfile.crc;
//   small/  N files of 4 KiB (default 10,000), their crcfile.crc, a list of
//           their names and a sha1sum list;
//   tiny/   N files of 1 KiB (default 100,000), their crcfile.crc and a list
//           of their names.
// Each file is read once before timing, so that every program reads from the
// page cache, but for the cold rows, where the large file is dropped from
// the page cache (posix_fadvise DONTNEED) before every run of every
// program; the rows on one and two cores are run again after the large
// file is dropped and read back in once. Then, round by round (the order
// turning from round to round), it runs verifile and its peers, each with
// standard output on /dev/null:
// cat, cksum, sha1sum -c, and read_peer (PATH: the plain reads of the same
// bytes on the same number of threads, no checksum). One core and two cores
// are taskset's. It prints the median time of each, its peak memory
// (resident set, from one more run) and the median of the per-round ratios
// verifile's time over the peer's, with the goal and whether it is met. A
// verifile run that does not pass (exit status 0) stops the benchmark: a
// fast wrong answer measures nothing.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string verifile;
    std::string peer;
    std::string dir;
    long big_mib = 1024;
    long small_files = 10000;
    long tiny_files = 100000;
    int runs = 7;
};

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "programs_bench: %s\n", what.c_str());
    exit(2);
}

// Reproducible bytes without structure (xorshift).
struct Noise {
    uint64_t state;
    void fill(unsigned char *p, size_t n)
    {
        for (size_t i = 0; i < n; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            memcpy(p + i, &state, std::min<size_t>(8, n - i));
        }
    }
};

std::string list_line(uint16_t crc, const std::string &name)
{
    char hex[8];
    snprintf(hex, sizeof hex, "%04X ", crc);
    return hex + name + "\r\n";
}

void write_text(const fs::path &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
        fail("cannot write " + path.string());
}

std::string read_text(const fs::path &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail("cannot read " + path.string());
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return text;
}

// Writes SIZE bytes of noise to PATH and returns their checksum. The chunks
// are whole blocks, so each starts on a block boundary.
uint16_t write_noise(const fs::path &path, size_t size, uint64_t seed)
{
    static std::vector<unsigned char> chunk(64 * CRC_BLOCK_SIZE);
    Noise noise{seed | 1};
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        fail("cannot create " + path.string());
    uint16_t crc = 0;
    for (size_t done = 0; done < size;) {
        size_t n = std::min(chunk.size(), size - done);
        noise.fill(chunk.data(), n);
        crc = crc_block(crc, chunk.data(), n);
        if (fwrite(chunk.data(), 1, n, f) != n)
            fail("cannot write " + path.string() + " (disk full?)");
        done += n;
    }
    if (fclose(f) != 0)
        fail("cannot write " + path.string());
    return crc;
}

void read_through(const fs::path &path)
{
    static std::vector<char> buf(1 << 20);
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        fail("cannot read " + path.string());
    while (fread(buf.data(), 1, buf.size(), f) > 0) {
    }
    fclose(f);
}

// The inherited environment without DOS_DRIVE_*: verifile's drive C: is
// then its current directory.
std::vector<char *> clean_environment()
{
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; e++)
        if (strncmp(*e, "DOS_DRIVE_", 10) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// The inherited environment with ADDED (NAME=VALUE) in front.
std::vector<char *> environment(const std::vector<std::string> &added)
{
    static std::vector<char *> clean = clean_environment();
    std::vector<char *> env(added.size());
    for (size_t i = 0; i < added.size(); i++)
        env[i] = const_cast<char *>(added[i].c_str());
    env.insert(env.end(), clean.begin(), clean.end());
    return env;
}

std::vector<char *> arguments(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs ARGS in the current directory with ENV_ADDED in the environment,
// standard output to OUT (a file descriptor), and returns the wall time in
// seconds and the exit status.
double run(const std::vector<std::string> &args, int out, int *status,
           const std::vector<std::string> &env_added = {})
{
    std::vector<char *> env = environment(env_added);
    std::vector<char *> argv = arguments(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0)
        fail("cannot run " + args[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return std::chrono::duration<double>(end - start).count();
}

// The peak resident set of ARGS, in KiB, from one untimed run: read from
// /proc at the moment it exits, the process stopped there by ptrace. The
// rusage of a child would not do: a child of posix_spawn (or fork) counts
// the parent's own pages until it execs. -1 when it cannot be measured.
long peak_kib(const std::vector<std::string> &args, int out,
              const std::vector<std::string> &env_added)
{
    std::vector<char *> env = environment(env_added);
    std::vector<char *> argv = arguments(args);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(out, 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvpe(argv[0], argv.data(), env.data());
        _exit(127);
    }
    long peak = -1;
    int wstatus;
    bool options_set = false;
    while (waitpid(pid, &wstatus, 0) == pid && WIFSTOPPED(wstatus)) {
        int signal = 0;
        if (!options_set) {
            // The stop after exec. A later exec (taskset running the
            // program) is an event too, never a SIGTRAP delivered to it.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC));
            options_set = true;
        } else if (wstatus >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
        } else if (wstatus >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            FILE *status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
            char line[256];
            while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
                if (strncmp(line, "VmHWM:", 6) == 0)
                    peak = strtol(line + 6, nullptr, 10);
            if (status != nullptr)
                fclose(status);
        } else {
            signal = WSTOPSIG(wstatus);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
    }
    return peak;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Drops PATH from the page cache: its next read comes from the disk.
void evict(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        fail("cannot drop " + path + " from the page cache");
    close(fd);
}

struct Program {
    std::string title;
    std::vector<std::string> args;
    bool must_pass;                     // exit status 0 expected
    std::vector<std::string> env = {};  // NAME=VALUE, added
};

// A goal: verifile's time over PEER's at most MOST (0: no goal, shown for
// comparison). With OVER, that program's time over PEER's instead: what a
// peer alone costs against another, for the limits a goal meets.
struct Goal {
    std::string peer;
    double most;
    std::string over = "";
};

// The conditions of a comparison: the cores it runs on (a taskset list;
// empty: all of them), and the file dropped from the page cache before each
// run (empty: none).
struct Setting {
    std::string cores;
    std::string cold;
};

std::vector<std::string> on_cores(const Setting &s, const std::vector<std::string> &args)
{
    if (s.cores.empty())
        return args;
    std::vector<std::string> pinned = {"taskset", "-c", s.cores};
    pinned.insert(pinned.end(), args.begin(), args.end());
    return pinned;
}

// Runs every program RUNS times, round by round (the order turning from
// round to round), and prints the medians and the ratios to the first.
void compare(const std::vector<Program> &programs, int runs, double bytes,
             const std::vector<Goal> &goals, const Setting &setting = {})
{
    int null = open("/dev/null", O_WRONLY);
    std::map<std::string, std::vector<double>> times;
    for (int round = -1; round < runs; round++) {  // round -1 warms up
        for (size_t i = 0; i < programs.size(); i++) {
            const Program &p = programs[(i + static_cast<size_t>(round + 1)) % programs.size()];
            if (!setting.cold.empty())
                evict(setting.cold);
            int status;
            double t = run(on_cores(setting, p.args), null, &status, p.env);
            if (p.must_pass && status != 0)
                fail(p.title + " ended with status " + std::to_string(status));
            if (round >= 0)
                times[p.title].push_back(t);
        }
    }
    std::map<std::string, long> peaks;
    for (const Program &p : programs) {
        if (!setting.cold.empty())
            evict(setting.cold);
        peaks[p.title] = peak_kib(on_cores(setting, p.args), null, p.env);
    }
    close(null);

    for (const Program &p : programs) {
        double t = median(times[p.title]);
        printf("  %-20s %8.4f s", p.title.c_str(), t);
        if (bytes > 0)
            printf("  %6.2f GB/s", bytes / t / 1e9);
        if (peaks[p.title] >= 0)
            printf("  peak %6.1f MiB", static_cast<double>(peaks[p.title]) / 1024);
        printf("\n");
    }
    for (const Goal &g : goals) {
        const std::string &over = g.over.empty() ? programs[0].title : g.over;
        const std::vector<double> &ours = times[over];
        const std::vector<double> &theirs = times[g.peer];
        std::vector<double> ratios;
        for (size_t r = 0; r < ours.size(); r++)
            ratios.push_back(ours[r] / theirs[r]);
        double ratio = median(ratios);
        printf("  %s / %-20s %5.2f", over.c_str(), g.peer.c_str(), ratio);
        if (g.most > 0)
            printf("   (goal <= %.2f: %s)", g.most, ratio <= g.most ? "met" : "NOT met");
        printf("\n");
    }
}

// The first COUNT cores this process may run on, as a taskset list; empty
// when it has fewer than COUNT + 1 (then the row would be the all-cores one).
std::string first_cores(int count)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) <= count)
        return "";
    std::string list;
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < count; cpu++) {
        if (CPU_ISSET(cpu, &set)) {
            list += (n == 0 ? "" : ",") + std::to_string(cpu);
            n++;
        }
    }
    return list;
}

int available_cores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            fail("option " + a + " needs a value");
        std::string v = argv[++i];
        if (a == "--verifile")
            o.verifile = fs::absolute(v).string();
        else if (a == "--peer")
            o.peer = fs::absolute(v).string();
        else if (a == "--dir")
            o.dir = fs::absolute(v).string();
        else if (a == "--big-mib")
            o.big_mib = std::stol(v);
        else if (a == "--small-files")
            o.small_files = std::stol(v);
        else if (a == "--tiny-files")
            o.tiny_files = std::stol(v);
        else if (a == "--runs")
            o.runs = std::stoi(v);
        else
            fail("unknown option " + a);
    }
    if (o.verifile.empty() || o.peer.empty())
        fail("usage: programs_bench --verifile PATH --peer PATH [--dir DIR] [--big-mib N] "
             "[--small-files N] [--tiny-files N] [--runs N]");
    if (o.big_mib < 1 || o.small_files < 1 || o.small_files > 999999 || o.tiny_files < 0 ||
        o.tiny_files > 999999 || o.runs < 1)
        fail("--big-mib, --runs and --small-files must be positive, --tiny-files not negative, "
             "the file counts at most 999999");
    return o;
}

// COUNT files of SIZE bytes of noise in DIR, named f000000.dat on, with
// their crcfile.crc and a list of their names (names.txt); returns the
// names.
std::vector<std::string> make_files(const fs::path &dir, long count, size_t size, uint64_t seed)
{
    std::string list, names_text;
    std::vector<std::string> names;
    for (long i = 0; i < count; i++) {
        char name[32];
        snprintf(name, sizeof name, "f%06ld.dat", i);
        names.push_back(name);
        names_text += std::string(name) + "\n";
        list += list_line(write_noise(dir / name, size, seed + static_cast<uint64_t>(i)), name);
    }
    write_text(dir / "crcfile.crc", list);
    write_text(dir / "names.txt", names_text);
    return names;
}

// What every row below shares: the options, the cores, verifile on all of
// them and on one thread, and the plain-read peers.
struct Bench {
    Options o;
    int cores;
    std::string all;  // the core count, as threads for the peers
    std::string one;  // taskset lists of the first core and the first two
    std::string two;
    Program verifile;
    Program one_thread;

    Program pread(const std::string &threads) const
    {
        return {"pread " + threads + " threads", {o.peer, "pread", threads, "big.dat"}, true};
    }
    Program mmap(const std::string &threads) const
    {
        return {"mmap " + threads + " threads", {o.peer, "mmap", threads, "big.dat"}, true};
    }
    Program files(const std::string &threads) const
    {
        return {"read " + threads + " threads", {o.peer, "files", threads, "names.txt"}, true};
    }
};

// One large file, cached on all cores, on one core and on two, and cold.
void large_file_rows(const Bench &b, const fs::path &dir)
{
    fs::create_directories(dir);
    size_t big_size = static_cast<size_t>(b.o.big_mib) << 20;
    uint16_t big_crc = write_noise(dir / "big.dat", big_size, 1);
    write_text(dir / "crcfile.crc", list_line(big_crc, "big.dat"));
    read_through(dir / "big.dat");
    fs::current_path(dir);
    double bytes = static_cast<double>(big_size);
    const Program cat = {"cat", {"cat", "big.dat"}, true};
    printf("\none cached file of %ld MiB (in the page cache as it was written), all %d cores:\n",
           b.o.big_mib, b.cores);
    compare({b.verifile, b.pread(b.all), cat, {"cksum", {"cksum", "big.dat"}, true}}, b.o.runs,
            bytes, {{b.pread(b.all).title, 1.0}, {"cat", 0.5}, {"cksum", 1 / 3.5}});
    if (!b.one.empty()) {
        printf("\nthe same file on one core (taskset -c %s):\n", b.one.c_str());
        // The floor under any checksum of the file on one core: pread is
        // what the reads alone cost, mmap what reaching the bytes without
        // a copy costs, each with no checksum.
        compare({b.verifile, cat, b.pread("1"), b.mmap("1")}, b.o.runs, bytes,
                {{"cat", 0.9},
                 {b.pread("1").title, 0},
                 {"cat", 0, b.pread("1").title},
                 {"cat", 0, b.mmap("1").title}},
                {b.one, ""});
    }
    if (!b.two.empty()) {
        printf("\nthe same file on 2 cores (taskset -c %s):\n", b.two.c_str());
        compare({b.verifile, b.pread("2"), b.one_thread, b.mmap("2")}, b.o.runs, bytes,
                {{b.pread("2").title, 1.0},
                 {b.one_thread.title, 1.0},
                 {b.pread("2").title, 0, b.mmap("2").title}},
                {b.two, ""});
    }
    if (!b.one.empty()) {
        // The page cache holds a file read in from the disk in the pieces
        // the kernel's read-ahead takes (on this kind of machine up to huge
        // pages), not in those it was written in: a mapping takes fewer
        // faults.
        evict((dir / "big.dat").string());
        read_through(dir / "big.dat");
        printf("\nthe same file on one core, read back from the disk into the page cache "
               "(taskset -c %s):\n",
               b.one.c_str());
        compare({b.verifile, cat, b.mmap("1")}, b.o.runs, bytes,
                {{"cat", 0.9}, {"cat", 0, b.mmap("1").title}}, {b.one, ""});
        if (!b.two.empty()) {
            printf("\nthe same, on 2 cores (taskset -c %s):\n", b.two.c_str());
            compare({b.verifile, b.pread("2"), b.mmap("2")}, b.o.runs, bytes,
                    {{b.pread("2").title, 1.0}, {b.pread("2").title, 0, b.mmap("2").title}},
                    {b.two, ""});
        }
    }
    printf("\nthe same file cold (dropped from the page cache before each run), all %d cores:\n",
           b.cores);
    compare({b.verifile, cat, b.one_thread}, b.o.runs, bytes,
            {{"cat", 1.0}, {b.one_thread.title, 0}}, {"", (dir / "big.dat").string()});
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);  // no need to keep the space taken
}

// The same files named in upper case, their names on disk in lower case:
// each name is found by the case-folded look-up, against the same list in
// the names' own case. A second directory holds hard links to the files
// and the upper-case list; env -C starts both in their directories.
void case_rows(const Bench &b, const fs::path &dir, const std::vector<std::string> &names)
{
    fs::path upper = dir.parent_path() / "upper";
    fs::create_directories(upper);
    std::string list = read_text(dir / "crcfile.crc");
    for (char &c : list)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    write_text(upper / "crcfile.crc", list);
    for (const std::string &name : names)
        fs::create_hard_link(dir / name, upper / name);
    printf("\nthe same %ld files listed in upper case, named in lower case, all %d cores:\n",
           b.o.small_files, b.cores);
    compare({{"verifile upper case", {"env", "-C", upper.string(), b.o.verifile}, true},
             {"verifile same case", {"env", "-C", dir.string(), b.o.verifile}, true}},
            b.o.runs, 0, {{"verifile same case", 2.0}});
    fs::remove_all(upper);
}

// COUNT cached files of 4 KiB: against the plain reads on all cores, cksum
// and sha1sum -c, and on two cores against one thread; then the case rows
// on the same files.
void small_file_rows(const Bench &b, const fs::path &dir)
{
    fs::create_directories(dir);
    std::vector<std::string> names = make_files(dir, b.o.small_files, 4096, 2);
    fs::current_path(dir);
    std::vector<std::string> sha1sum = {"sha1sum"}, cksum = {"cksum"};
    sha1sum.insert(sha1sum.end(), names.begin(), names.end());
    cksum.insert(cksum.end(), names.begin(), names.end());
    int sums = open("sums.sha1", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int status;
    run(sha1sum, sums, &status);
    close(sums);
    if (status != 0)
        fail("sha1sum could not make its list");
    printf("\n%ld cached files of 4 KiB, all %d cores:\n", b.o.small_files, b.cores);
    compare({b.verifile,
             b.files(b.all),
             {"cksum", cksum, true},
             {"sha1sum -c", {"sha1sum", "-c", "sums.sha1"}, true}},
            b.o.runs, 0, {{b.files(b.all).title, 1.1}, {"cksum", 1 / 3.0}, {"sha1sum -c", 0}});
    if (!b.two.empty()) {
        printf("\nthe same files on 2 cores (taskset -c %s):\n", b.two.c_str());
        compare({b.verifile, b.one_thread, {"cksum", cksum, true}}, b.o.runs, 0,
                {{b.one_thread.title, 1.0}, {"cksum", 0}}, {b.two, ""});
    }
    fs::current_path(dir.parent_path());
    case_rows(b, dir, names);
    fs::remove_all(dir);
}

// COUNT cached files of 1 KiB against the plain reads on all cores.
void tiny_file_rows(const Bench &b, const fs::path &dir)
{
    fs::create_directories(dir);
    make_files(dir, b.o.tiny_files, 1024, 1000003);
    fs::current_path(dir);
    printf("\n%ld cached files of 1 KiB, all %d cores:\n", b.o.tiny_files, b.cores);
    compare({b.verifile, b.files(b.all)}, b.o.runs, 0, {{b.files(b.all).title, 1.1}});
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = parse(argc, argv);
    fs::path start = fs::current_path();
    bool own_dir = o.dir.empty();
    if (own_dir) {
        std::string pattern = (fs::temp_directory_path() / "verifile-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            fail("cannot make a temporary directory");
        o.dir = pattern;
    }
    fs::create_directories(o.dir);

    Bench b = {o,
               available_cores(),
               "",
               first_cores(1),
               first_cores(2),
               {"verifile", {o.verifile}, true},
               {"verifile 1 thread", {o.verifile}, true, {"VERIFILE_THREADS=1"}}};
    b.all = std::to_string(b.cores);
    printf("%d cores; crc_block kernel: %s; %d rounds\n", b.cores, crc_chosen_kernel().name,
           o.runs);

    fs::path root = o.dir;
    large_file_rows(b, root / "big");
    small_file_rows(b, root / "small");
    if (o.tiny_files > 0)
        tiny_file_rows(b, root / "tiny");

    fs::current_path(start);
    if (own_dir)
        fs::remove_all(o.dir);
    return 0;
}
