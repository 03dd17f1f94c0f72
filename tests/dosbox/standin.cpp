// STANDIN.EXE: stands in for the programs that a loader batch file starts
// (the PC check tool, the display tool, the product program, the test
// program, MODE). One program, copied under each of those names.
//
// Every run appends one line to LOG.TXT:
//
//   NAME [TAIL]              or, while TNT is set,   NAME [TAIL] tnt=[VALUE]
//
// NAME is the base name it was started under (DOS gives it in upper case),
// TAIL its command tail as typed, without the leading blank. It then ends
// with the exit code that CODES.TXT gives for this run of NAME: a line
//
//   NAME CODE1 CODE2 ...
//
// means the first run ends with CODE1, the second with CODE2, and so on;
// later runs, names that have no line, and every run once the log holds 40
// lines end with 0, so a batch file that loops comes to an end.
//
// Both files are in the directory that the environment variable STANDIN
// names (with its trailing backslash, e.g. "Y:\"). The log is small, so it
// is read whole and written back with the new line: the platform layer has
// no append.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

enum { LOG_SIZE = 8192, MAX_LOG_LINES = 40 };

char log_text[LOG_SIZE];
size_t log_length;
char codes[2048];

size_t length(const char *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void append(char *buffer, size_t size, size_t *used, const char *text)
{
    while (*text && *used + 1 < size)
        buffer[(*used)++] = *text++;
    buffer[*used] = '\0';
}

// Reads FILE whole into BUF (NUL-terminated); 0 bytes when it is absent.
size_t read_whole(const char *path, char *buf, size_t size)
{
    os_file file;
    size_t total = 0;
    if (os_open_read(path, &file) == OS_OK) {
        size_t done = 0;
        while (total + 1 < size && os_read(file, buf + total, size - 1 - total, &done) == OS_OK &&
               done > 0)
            total += done;
        os_close(file);
    }
    buf[total] = '\0';
    return total;
}

// Does LINE (up to its end) start with the word WORD?
bool starts_with_word(const char *line, const char *word)
{
    while (*word && *line == *word)
        ++line, ++word;
    return *word == '\0' && (*line == ' ' || *line == '\r' || *line == '\n' || *line == '\0');
}

const char *next_line(const char *p)
{
    while (*p && *p != '\n')
        ++p;
    return *p ? p + 1 : p;
}

int log_lines_of(const char *name, int *all)
{
    int mine = 0;
    *all = 0;
    for (const char *p = log_text; *p; p = next_line(p)) {
        ++*all;
        if (starts_with_word(p, name))
            ++mine;
    }
    return mine;
}

// The code for run RUN (0 for the first) of NAME.
int code_for(const char *name, int run)
{
    for (const char *p = codes; *p; p = next_line(p)) {
        if (!starts_with_word(p, name))
            continue;
        p += length(name);
        for (int n = 0;; ++n) {
            while (*p == ' ' || *p == '\t')
                ++p;
            if (*p < '0' || *p > '9')
                return 0;
            int value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + (*p++ - '0');
            if (n == run)
                return value;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    char name[16];
    const char *base = argv[0];
    for (const char *p = argv[0]; *p; ++p)
        if (*p == '\\' || *p == ':')
            base = p + 1;
    size_t n = 0;
    while (base[n] && base[n] != '.' && n + 1 < sizeof name) {
        name[n] = base[n];
        ++n;
    }
    name[n] = '\0';

    char dir[80], path[96];
    if (os_get_env("STANDIN", dir, sizeof dir) != OS_OK)
        dir[0] = '\0';
    size_t used = 0;
    path[0] = '\0';
    append(path, sizeof path, &used, dir);
    append(path, sizeof path, &used, "CODES.TXT");
    read_whole(path, codes, sizeof codes);
    used = 0;
    path[0] = '\0';
    append(path, sizeof path, &used, dir);
    append(path, sizeof path, &used, "LOG.TXT");
    log_length = read_whole(path, log_text, sizeof log_text);

    int all = 0;
    int run = log_lines_of(name, &all);
    int code = all >= MAX_LOG_LINES ? 0 : code_for(name, run);

    const char *tail = dos::command_tail();
    while (*tail == ' ' || *tail == '\t')
        ++tail;
    append(log_text, sizeof log_text, &log_length, name);
    append(log_text, sizeof log_text, &log_length, " [");
    append(log_text, sizeof log_text, &log_length, tail);
    append(log_text, sizeof log_text, &log_length, "]");
    char tnt[80];
    if (os_get_env("TNT", tnt, sizeof tnt) == OS_OK) {
        append(log_text, sizeof log_text, &log_length, " tnt=[");
        append(log_text, sizeof log_text, &log_length, tnt);
        append(log_text, sizeof log_text, &log_length, "]");
    }
    append(log_text, sizeof log_text, &log_length, "\r\n");

    os_file file;
    if (os_create(path, &file) == OS_OK) {
        size_t done;
        os_write(file, log_text, log_length, &done);
        os_close(file);
    }
    return code;
}
