// Batch files, by the rules at the top of command.cpp.
#include "tools/host/command/batch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/host/command/command.h"
#include "tools/host/command/parse.h"

namespace {

// Reads a batch file as DOS does: lines end in CR LF or LF, Ctrl-Z ends the
// text.
std::vector<std::string> batch_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        message("cannot read " + path + ": " + std::strerror(errno));
        return lines;
    }
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != 26) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(f);
    return lines;
}

// %0..%9, %% and %NAME%; an unset variable is empty, as on DOS.
std::string expand(const std::string &line, const std::vector<std::string> &args)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '%' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        char next = line[i + 1];
        if (next == '%') {
            out += '%';
            i++;
        } else if (next >= '0' && next <= '9') {
            size_t n = static_cast<size_t>(next - '0');
            if (n < args.size())
                out += args[n];
            i++;
        } else {
            size_t end = line.find('%', i + 1);
            if (end == std::string::npos) {
                out += line[i];
                continue;
            }
            std::string name = line.substr(i + 1, end - i - 1);
            if (const char *value = std::getenv(name.c_str()))
                out += value;
            i = end;
        }
    }
    return out;
}

}  // namespace

int run_batch(const std::string &path, const std::vector<std::string> &args)
{
    int status = 0;
    for (std::string line : batch_lines(path)) {
        size_t start = 0;
        while (start < line.size() && (is_blank(line[start]) || line[start] == '@'))
            start++;
        line.erase(0, start);
        if (line.empty() || line[0] == ':')
            continue;  // a label, or a "::" comment
        line_result result = run_line(expand(line, args), &args);
        status = result.status;
        if (result.ends_batch)
            return status;
    }
    return status;
}
