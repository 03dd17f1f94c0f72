// Batch files, run line by line.
#ifndef TOOLS_COMMAND_BATCH_H
#define TOOLS_COMMAND_BATCH_H

#include <string>
#include <vector>

// Runs the batch file at host path PATH with ARGS as %0 to %9; returns the
// exit status of its last command.
int run_batch(const std::string &path, const std::vector<std::string> &args);

#endif
