// What the host-only tools (mkpackage, mkdisk, command) share: ordinary
// Linux C++, never part of a DOS program.
#ifndef TOOLS_HOST_TOOL_H
#define TOOLS_HOST_TOOL_H

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

// The exit status of every tool for a bad command line (an unknown option,
// a missing argument); 1 is any other failure.
const int EXIT_USAGE = 2;

// Why a tool gives up; its main says so on standard error ("TOOL: MESSAGE")
// and ends with STATUS.
struct failure {
    std::string message;
    int status = 1;
};

[[noreturn]] void fail(const std::string &message);
// A failure of the command line, which ends with EXIT_USAGE.
[[noreturn]] void fail_usage(const std::string &message);

// Says F on standard error for TOOL; returns its exit status.
int report_failure(const char *tool, const failure &f);

// Help, version and what a tool lists are its output too: flushes standard
// output and returns 0, or says on standard error that it could not be
// written and returns 1.
int finish_output(const char *tool);

// After getopt_long (OPTSTRING starting with ':', opterr 0) returned
// RESULT, '?' or ':': fails (fail_usage) with what was wrong with ARGV's
// option, in the tools' own words ("unknown option -x", "-o needs a file
// name"). VALUE_NAMES names the value of each option (by its getopt value)
// that takes something else than a file name: {{'L', "a volume label"}}.
[[noreturn]] void fail_option(int result, char **argv,
                              const std::map<int, std::string> &value_names = {});

// PATH's last component, after its last '/'.
std::string base_name(const std::string &path);

// Whether PATH (its links followed) is a plain file.
bool is_plain_file(const std::string &path);

// Reads the plain file PATH to its end, handing each piece to TAKE; *INFO
// is what the file was when read. A FIFO or a device would make the open
// or the read wait for ever, or give other bytes each time: anything but a
// plain file fails, and the file is opened without waiting, in case it is
// swapped for one after the check. Fails with the reason otherwise.
void read_plain_file(const std::string &path, struct stat *info,
                     const std::function<void(const char *data, size_t size)> &take);

// Opens the plain file PATH for reading by the same rules, with *INFO what
// it is once open; returns the descriptor.
int open_plain_file(const std::string &path, struct stat *info);

// The whole plain file PATH, by the same rules.
std::string read_whole(const std::string &path, struct stat *info);

// The file that a tool writes under a temporary name and renames into
// place (a package, a disk image) replaces only a plain file that may be
// written, and never one of the tool's own inputs under whatever name: the
// input would be lost. WHAT names the output in messages ("the package").
//
// Whether PATH exists, with *INFO its identity (the name itself, not where
// a link leads: the rename replaces the name). Fails when PATH may not be
// replaced.
bool check_output(const std::string &path, const char *what, struct stat *info);

// Fails when the input INPUT, read as INPUT_INFO, is the file OUTPUT
// (OUTPUT_INFO): the same device and inode, whatever the names.
void check_not_output(const std::string &input, const struct stat &input_info,
                      const std::string &output, const struct stat &output_info, const char *what);

#endif
