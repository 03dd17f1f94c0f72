// Running verifile and crclist of this build in a temporary tree that is
// drive C:, with the tree's root as the current directory.
#ifndef TESTS_VERIFIER_PROGRAMS_H
#define TESTS_VERIFIER_PROGRAMS_H

#include <string>
#include <vector>

#include "support.h"

namespace programs {

inline support::RunResult run(const support::TempTree &tree, const std::string &program,
                              const std::vector<std::string> &args = {})
{
    support::RunOptions options;
    options.args = args;
    support::unset_drives(options);
    options.env["DOS_DRIVE_C"] = tree.root();
    options.cwd = tree.root();
    return support::run(support::bin(program), options);
}

}  // namespace programs

#endif
