// What the package stub does with its package: unpack it into the current
// directory, list it or test it.
#ifndef TOOLS_LETMEOUT_UNPACK_H
#define TOOLS_LETMEOUT_UNPACK_H

enum { EXIT_ALL = 0, EXIT_SOME = 1, EXIT_NONE = 2 };

enum run_mode { UNPACK, LIST, TEST };

// Runs the package OWN_PATH (the stub's own file, as DOS names it) in MODE,
// in the current directory; in UNPACK, REPLACE replaces files of the same
// names. Returns the exit status: EXIT_ALL when every file was unpacked
// (listed, found whole), EXIT_SOME when some were not, EXIT_NONE when
// nothing was.
int run_package(run_mode mode, bool replace, const char *own_path);

#endif
