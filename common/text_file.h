// Text-mode files over the binary file calls, with the DOS rules: on
// reading, CR is dropped wherever it stands and byte 26 (Ctrl-Z) ends the
// text; on writing, each '\n' becomes CR LF.
#ifndef COMMON_TEXT_FILE_H
#define COMMON_TEXT_FILE_H

#include <stddef.h>

#include "platform/platform.h"

// How much a reader asks for at a time: a sector on DOS, where memory is
// short. The host build reads more at a time (common/CMakeLists.txt), so
// that a list of many thousand entries is not read in thousands of calls.
#ifndef TEXT_READ_SIZE
#define TEXT_READ_SIZE 512
#endif

struct text_reader {
    os_file file;
    unsigned char buf[TEXT_READ_SIZE];
    size_t pos;
    size_t len;
    bool at_end;  // end of file, Ctrl-Z, or a failed read
    bool failed;  // a read failed
};

enum text_line_status {
    TEXT_LINE,       // a whole line (the last one may lack its newline)
    TEXT_LINE_LONG,  // the line did not fit: LINE holds its start, the rest was skipped
    TEXT_END,        // end of the text before any character
    TEXT_FAILED,     // a read failed before the line was complete
};

// Opens a file for text reading.
int text_open(text_reader *reader, const char *path);
// Reads standard input (or any open handle) as text.
void text_attach(text_reader *reader, os_file file);
// Reads the next line into LINE (SIZE bytes, at most SIZE-1 characters),
// without its line end.
text_line_status text_read_line(text_reader *reader, char *line, size_t size);
void text_close(text_reader *reader);

struct text_writer {
    os_file file;
    char buf[512];
    size_t len;
    bool failed;  // a write failed or came up short (disk full)
};

// Creates (or truncates) a file for text writing.
int text_create(text_writer *writer, const char *path);
void text_write(text_writer *writer, const char *text);
// Writes what is buffered and closes. Returns 0 only when every byte was
// written and the close succeeded.
int text_finish(text_writer *writer);

#endif
