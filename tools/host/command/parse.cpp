#include "tools/host/command/parse.h"

#include "tools/host/command/command.h"

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The DOS interpreter takes < and > wherever they stand, with or without
// blanks around them; the file name ends at a blank or at the next < or >.
bool parse(const std::string &line, command_line &cmd)
{
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c != '<' && c != '>') {
            cmd.text += c;
            i++;
            continue;
        }
        redirection r;
        r.kind = c == '<' ? READ : WRITE;
        i++;
        if (c == '>' && i < line.size() && line[i] == '>') {
            r.kind = APPEND;
            i++;
        }
        while (i < line.size() && is_blank(line[i]))
            i++;
        while (i < line.size() && !is_blank(line[i]) && line[i] != '<' && line[i] != '>')
            r.name += line[i++];
        if (r.name.empty()) {
            message("syntax error: " + std::string(c == '<' ? "<" : ">") + " without a file name");
            return false;
        }
        cmd.redirections.push_back(r);
    }
    std::string word;
    for (char c : cmd.text + " ") {
        if (!is_blank(c)) {
            word += c;
        } else if (!word.empty()) {
            cmd.words.push_back(word);
            word.clear();
        }
    }
    return true;
}
