// What the package stub does with its package: unpack it into the current
// directory, list it or test it.
#ifndef TOOLS_LETMEOUT_UNPACK_H
#define TOOLS_LETMEOUT_UNPACK_H

enum { EXIT_ALL = 0, EXIT_SOME = 1, EXIT_NONE = 2 };

enum run_mode { UNPACK, LIST, TEST };

// How UNPACK goes: RUN_REPLACE replaces files of the same names, RUN_QUIET
// says nothing of each file unpacked.
enum run_flags { RUN_REPLACE = 1, RUN_QUIET = 2 };

// Runs the package OWN_PATH (the stub's own file, as DOS names it) in MODE,
// in the current directory, with FLAGS (run_flags). Returns the exit
// status: EXIT_ALL when every file was unpacked (listed, found whole),
// EXIT_SOME when some were not, EXIT_NONE when nothing was.
int run_package(run_mode mode, unsigned flags, const char *own_path);

#endif
