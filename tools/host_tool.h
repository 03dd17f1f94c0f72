// What the host-only tools (mkpackage, mkdisk, command) share: ordinary
// Linux C++, never part of a DOS program.
#ifndef TOOLS_HOST_TOOL_H
#define TOOLS_HOST_TOOL_H

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

// Why a tool gives up; its main says so on standard error ("TOOL: MESSAGE")
// and ends with status 1.
struct failure {
    std::string message;
};

[[noreturn]] void fail(const std::string &message);

// Says F on standard error for TOOL; returns the exit status, 1.
int report_failure(const char *tool, const failure &f);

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

// The whole plain file PATH, by the same rules.
std::string read_whole(const std::string &path, struct stat *info);

#endif
