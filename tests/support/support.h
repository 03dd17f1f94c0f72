// Test support: temporary directory trees and running the real binaries.
#ifndef TESTS_SUPPORT_SUPPORT_H
#define TESTS_SUPPORT_SUPPORT_H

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

// The directory of the host build's programs (build/bin).
std::string bin_dir();
std::string bin(const std::string &name);
// A host program found on PATH; "" when there is none.
std::string on_path(const std::string &name);

std::string read_file(const std::string &path);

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
