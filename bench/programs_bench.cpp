// verifile against its peers on the same data, side by side.
//
//   programs_bench --verifile PATH [--dir DIR] [--big-mib N] [--small-files N]
//                  [--runs N]
//
// Makes, in DIR (or a temporary directory of its own, removed at the end):
//   big/    one file of N MiB (default 1024) and its crcfile.crc;
//   small/  N files of 4 KiB (default 10,000), their crcfile.crc and a
//           sha1sum list.
// Each file is read once before timing, so that every program reads from the
// page cache. Then, round by round, it runs verifile, cat and cksum on the
// big file, and verifile, cksum and sha1sum -c on the small ones, each with
// standard output on /dev/null, and prints the median time of each, its
// peak memory (resident set, from one more run) and the median of the
// per-round speed ratios (peer's time over verifile's). Then the same
// on two of the cores, verifile against itself on one thread (the path of
// a one-core machine, and of the program before it had threads). A
// verifile run that does not pass (exit status 0) stops the benchmark: a
// fast wrong answer measures nothing.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    std::string dir;
    long big_mib = 1024;
    long small_files = 10000;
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
            // The stop after exec.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT));
            options_set = true;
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

struct Program {
    std::string title;
    std::vector<std::string> args;
    bool must_pass;                     // exit status 0 expected
    std::vector<std::string> env = {};  // NAME=VALUE, added
};

struct Goal {
    std::string peer;
    double at_least;  // 0: no goal, shown for comparison
};

// Runs every program RUNS times, round by round (the order turning from
// round to round), and prints the medians and the ratios to the first.
void compare(const std::vector<Program> &programs, int runs, double bytes,
             const std::vector<Goal> &goals)
{
    int null = open("/dev/null", O_WRONLY);
    std::map<std::string, std::vector<double>> times;
    for (int round = -1; round < runs; round++) {  // round -1 warms up
        for (size_t i = 0; i < programs.size(); i++) {
            const Program &p = programs[(i + static_cast<size_t>(round + 1)) % programs.size()];
            int status;
            double t = run(p.args, null, &status, p.env);
            if (p.must_pass && status != 0)
                fail(p.title + " ended with status " + std::to_string(status));
            if (round >= 0)
                times[p.title].push_back(t);
        }
    }
    std::map<std::string, long> peaks;
    for (const Program &p : programs)
        peaks[p.title] = peak_kib(p.args, null, p.env);
    close(null);

    for (const Program &p : programs) {
        double t = median(times[p.title]);
        printf("  %-18s %8.3f s", p.title.c_str(), t);
        if (bytes > 0)
            printf("  %6.2f GB/s", bytes / t / 1e9);
        if (peaks[p.title] >= 0)
            printf("  peak %5.1f MiB", static_cast<double>(peaks[p.title]) / 1024);
        printf("\n");
    }
    const std::vector<double> &ours = times[programs[0].title];
    for (const Goal &g : goals) {
        std::vector<double> ratios;
        const std::vector<double> &theirs = times[g.peer];
        for (size_t r = 0; r < ours.size(); r++)
            ratios.push_back(theirs[r] / ours[r]);
        double ratio = median(ratios);
        printf("  %s vs %-18s %5.2f x as fast", programs[0].title.c_str(), g.peer.c_str(), ratio);
        if (g.at_least > 0)
            printf("   (goal >= %.2f: %s)", g.at_least, ratio >= g.at_least ? "met" : "NOT met");
        printf("\n");
    }
}

cpu_set_t all_cores;

// Lets this process, and so the programs it runs, use only the first two
// of its cores. False when it has fewer than three.
bool pin_to_two_cores()
{
    if (sched_getaffinity(0, sizeof all_cores, &all_cores) != 0 || CPU_COUNT(&all_cores) < 3)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; cpu++) {
        if (CPU_ISSET(cpu, &all_cores)) {
            CPU_SET(cpu, &two);
            n++;
        }
    }
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

void unpin()
{
    sched_setaffinity(0, sizeof all_cores, &all_cores);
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
        else if (a == "--dir")
            o.dir = fs::absolute(v).string();
        else if (a == "--big-mib")
            o.big_mib = std::stol(v);
        else if (a == "--small-files")
            o.small_files = std::stol(v);
        else if (a == "--runs")
            o.runs = std::stoi(v);
        else
            fail("unknown option " + a);
    }
    if (o.verifile.empty())
        fail("usage: programs_bench --verifile PATH [--dir DIR] [--big-mib N] "
             "[--small-files N] [--runs N]");
    if (o.big_mib < 1 || o.small_files < 1 || o.small_files > 99999 || o.runs < 1)
        fail("--big-mib, --runs and --small-files (at most 99999) must be positive");
    return o;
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
    fs::path big = fs::path(o.dir) / "big";
    fs::path small = fs::path(o.dir) / "small";
    fs::create_directories(big);
    fs::create_directories(small);

    printf("%u cores; crc_block kernel: %s; %d rounds\n", std::thread::hardware_concurrency(),
           crc_chosen_kernel().name, o.runs);

    // One large file.
    size_t big_size = static_cast<size_t>(o.big_mib) << 20;
    uint16_t big_crc = write_noise(big / "big.dat", big_size, 1);
    write_text(big / "crcfile.crc", list_line(big_crc, "big.dat"));
    read_through(big / "big.dat");
    fs::current_path(big);
    printf("\none cached file of %ld MiB:\n", o.big_mib);
    compare({{"verifile", {o.verifile}, true},
             {"cat", {"cat", "big.dat"}, true},
             {"cksum", {"cksum", "big.dat"}, true}},
            o.runs, static_cast<double>(big_size), {{"cat", 2.0}, {"cksum", 3.5}});
    if (pin_to_two_cores()) {
        printf("\nthe same file on 2 cores:\n");
        compare({{"verifile", {o.verifile}, true},
                 {"verifile 1 thread", {o.verifile}, true, {"VERIFILE_THREADS=1"}},
                 {"cat", {"cat", "big.dat"}, true}},
                o.runs, static_cast<double>(big_size), {{"verifile 1 thread", 1.0}, {"cat", 0}});
        unpin();
    }
    fs::remove(big / "big.dat");  // no need to keep the space taken

    // Many small files.
    std::string list;
    std::vector<std::string> names;
    for (long i = 0; i < o.small_files; i++) {
        char name[32];
        snprintf(name, sizeof name, "f%05ld.dat", i);
        names.push_back(name);
        list += list_line(write_noise(small / name, 4096, static_cast<uint64_t>(i) + 2), name);
    }
    write_text(small / "crcfile.crc", list);
    fs::current_path(small);
    std::vector<std::string> sha1sum = {"sha1sum"}, cksum = {"cksum"};
    sha1sum.insert(sha1sum.end(), names.begin(), names.end());
    cksum.insert(cksum.end(), names.begin(), names.end());
    int sums = open("sums.sha1", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int status;
    run(sha1sum, sums, &status);
    close(sums);
    if (status != 0)
        fail("sha1sum could not make its list");
    printf("\n%ld files of 4 KiB:\n", o.small_files);
    compare({{"verifile", {o.verifile}, true},
             {"cksum", cksum, true},
             {"sha1sum -c", {"sha1sum", "-c", "sums.sha1"}, true}},
            o.runs, 0, {{"cksum", 3.0}, {"sha1sum -c", 0}});
    if (pin_to_two_cores()) {
        printf("\nthe same files on 2 cores:\n");
        compare({{"verifile", {o.verifile}, true},
                 {"verifile 1 thread", {o.verifile}, true, {"VERIFILE_THREADS=1"}},
                 {"cksum", cksum, true}},
                o.runs, 0, {{"verifile 1 thread", 1.0}, {"cksum", 0}});
        unpin();
    }

    fs::current_path(start);
    if (own_dir)
        fs::remove_all(o.dir);
    else {
        fs::remove_all(big);
        fs::remove_all(small);
    }
    return 0;
}
