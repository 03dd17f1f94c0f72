// Command lines taken apart as the DOS interpreter does.
#ifndef TOOLS_COMMAND_PARSE_H
#define TOOLS_COMMAND_PARSE_H

#include <string>
#include <vector>

bool is_blank(char c);
// ASCII lower case, as DOS folds names.
std::string lower(std::string s);

enum redirect_kind { READ, WRITE, APPEND };

struct redirection {
    redirect_kind kind;
    std::string name;
};

struct command_line {
    std::string text;  // the line without its redirections, as written
    std::vector<std::string> words;
    std::vector<redirection> redirections;
};

// Splits LINE into CMD; false, after a message, when a redirection has no
// file name.
bool parse(const std::string &line, command_line &cmd);

#endif
