// Which program a command name starts, and what kind of file it is.
#ifndef TOOLS_COMMAND_LOOKUP_H
#define TOOLS_COMMAND_LOOKUP_H

#include <string>

std::string current_directory();
// PATH made absolute from the current directory.
std::string absolute(const std::string &path);

// The host path of the program that NAME starts, or "" when there is none.
std::string find_program(const std::string &name);

// Whether DOS path DOS_PATH names the null device, which DOS opens whatever
// directory or extension the name carries.
bool is_nul(const std::string &dos_path);

enum program_kind { NOT_RUNNABLE, HOST_PROGRAM, DOS_PROGRAM };

// By the file's first bytes: an ELF program, an MZ executable, or neither.
program_kind kind_of(const std::string &path);

bool is_batch(const std::string &path);

#endif
