// Test support: temporary directory trees and running the real binaries.
#ifndef TESTS_SUPPORT_SUPPORT_H
#define TESTS_SUPPORT_SUPPORT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace support {

// A fresh temporary directory, removed with everything in it at the end.
class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const
    {
        return root_;
    }
    // Host path of RELATIVE below the root ("" for the root itself).
    std::string path(const std::string &relative = "") const;
    // Writes a file, making its parent directories.
    void write(const std::string &relative, const std::string &content) const;
    std::string read(const std::string &relative) const;
    bool exists(const std::string &relative) const;
    void mkdir(const std::string &relative) const;
    // Every file and directory below the root, as sorted relative paths
    // (directories end in '/').
    std::vector<std::string> list() const;

  private:
    std::string root_;
};

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
    std::vector<std::string> args;           // after argv[0]
    std::map<std::string, std::string> env;  // set (added to a clean environment)
    std::vector<std::string> unset;          // removed from the inherited environment
    bool inherit_env = true;
    std::string input;  // standard input
    std::string cwd;    // working directory ("" = unchanged)
    std::string argv0;  // argv[0] ("" = the program path)
};

// Removes every DOS_DRIVE_A ... DOS_DRIVE_Z from what OPTIONS inherit, so
// that only the drives a test maps exist.
void unset_drives(RunOptions &options);

// Runs PROGRAM (a host path) and waits for it, with a time limit.
RunResult run(const std::string &program, const RunOptions &options);

// A process to start: PROGRAM ("" for ARGV[0]) is looked up along PATH
// when it holds no '/'; ENV is its whole environment ("NAME=VALUE"); it starts in DIR (""
// for here) with the descriptors IN, OUT and ERR as its standard handles
// (-1 for /dev/null) and, with OWN_GROUP, in a process group of its own,
// so that a kill reaches whatever it starts. SIGPIPE has its default
// action, as a shell gives it. It ends with 126 when it cannot be set up
// and 127 when the program cannot be run.
struct Child {
    std::string program;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string dir;
    int in = -1, out = -1, err = -1;
    bool own_group = false;
};

// Starts CHILD; throws when no process can be made.
pid_t start(const Child &child);
// Waits for PID to end: its exit status, or 128 + the signal that ended it.
// With a TIMEOUT_SECONDS limit, it and its group are killed when it has
// not ended by then, and the result is -1.
int wait_for(pid_t pid, int timeout_seconds = 0);
// Runs CHILD with standard input from the file IN ("" for /dev/null) and
// standard output and error into the files OUT and ERR (one file when they
// are the same name); returns what wait_for does.
int run_with_files(Child child, const std::string &in, const std::string &out,
                   const std::string &err, int timeout_seconds = 0);
// The environment of this process, as Child::env takes it.
std::vector<std::string> environment();

// The directory of the host build's programs (build/bin).
std::string bin_dir();
std::string bin(const std::string &name);
// A host program found on PATH; "" when there is none.
std::string on_path(const std::string &name);

// The bytes of the file at PATH; read_file throws when there is none,
// slurp gives "".
std::string read_file(const std::string &path);
std::string slurp(const std::string &path);

// Upper case as DOS folds names: ASCII letters only.
inline char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline std::string upper(std::string s)
{
    for (char &c : s)
        c = upper(c);
    return s;
}

// The dots that deskprep's copy_file prints for a file of BYTES bytes: one
// for each 1 KB block read, and three of its own.
inline size_t copy_dots(size_t bytes)
{
    return bytes / 1024 + 3;
}

// A table row's title as a test name: every character a name cannot hold
// becomes '_'.
std::string test_name(const std::string &title);
// Writes a file, making its parent directories.
void write_file(const std::string &path, const std::string &content);

// CRC-32 as ZIP has it, bit by bit: the reference the programs' tables are
// held to.
inline uint32_t bitwise_crc32(const std::string &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

}  // namespace support

#endif
