// The interpreter's parts (command.cpp runs a line; parse.cpp takes it
// apart; lookup.cpp finds the program it names; batch.cpp runs batch
// files) and what they share.
#ifndef TOOLS_COMMAND_COMMAND_H
#define TOOLS_COMMAND_COMMAND_H

#include <string>
#include <vector>

// "command: TEXT" on standard error.
void message(const std::string &text);

// How a command line ended.
struct line_result {
    int status;
    // The batch file that ran the line ends here, with STATUS: the line
    // started another batch file (DOS does not come back from one), or it
    // named a command this interpreter does not provide (said already),
    // which stops the whole run.
    bool ends_batch;
};

// Runs one command line. BATCH_ARGS is the batch file's own arguments when
// a batch file runs the line, else null.
line_result run_line(const std::string &line, const std::vector<std::string> *batch_args);

#endif
