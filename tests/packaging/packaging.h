// The programs as users get them: the build tree's bin/ and dos/, an
// install of it into a scratch prefix, the Debian package made of it, and
// what those programs write (floppy images, packages, checksum lists).
#ifndef TESTS_PACKAGING_PACKAGING_H
#define TESTS_PACKAGING_PACKAGING_H

#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace packaging {

// PROJECT_SOURCE_DIR/RELATIVE and CMAKE_BINARY_DIR/RELATIVE.
std::string source(const std::string &relative);
std::string build(const std::string &relative);
// Whether this build made the DOS programs (build/dos/).
bool dos_build();

// Runs PROGRAM (a path, or a name looked up on PATH) with ARGS in CWD.
support::RunResult run(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd = "",
                       const std::map<std::string, std::string> &env = {},
                       const std::string &input = "");

// The sample product's files (samples/product/), as host paths.
std::vector<std::string> sample_product();

// Every file and directory that an install puts below its prefix, sorted
// as TempTree::list gives them.
std::vector<std::string> installed_layout();

// Installs the build tree into PREFIX with cmake --install; "" on success,
// else what cmake said.
std::string install_into(const std::string &prefix);

// Why the ELF file at PATH is not stripped (its symbol table or debugging
// sections), or "" when it is.
std::string unstripped(const std::string &path);

// The root directory of a FAT12 floppy image: each entry's 8.3 name
// ("AUINSTAL.EXE"), "(long name)" for a long-name entry, in directory
// order. Checks the boot sector for the standard 1.44 MB layout first and
// returns {"(not a 1.44 MB floppy: ...)"} otherwise.
std::vector<std::string> floppy_root(const std::string &image);

// The fenced block of kind KIND ("sh", "bat") that follows the heading
// HEADING in the README (the first, or the one after NTH others), one
// string per line.
std::vector<std::string> readme_block(const std::string &heading, const std::string &kind,
                                      int nth = 0);

// An unattended install with the host deskprep (INSTALLER, copied onto the
// installation disk as NAME.exe) of PACKAGE in a fresh drive tree below
// ROOT: A: = ROOT/a, C: = ROOT/c; COMSPEC and PATH name HELPERS (the
// directory of command and attrib.exe).
support::RunResult host_install(const support::TempTree &tree, const std::string &installer,
                                const std::string &package, const std::string &helpers,
                                const std::vector<std::string> &args);

}  // namespace packaging

#endif
