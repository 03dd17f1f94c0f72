// Standard output and standard error, as the programs see them.
//
// Standard output is buffered, except on the console, where everything
// written shows at once (progress dots and counters must). Standard error is
// never buffered. On DOS each '\n' goes out as CR LF (os_console_crlf).
#ifndef COMMON_CONSOLE_H
#define COMMON_CONSOLE_H

#include <stddef.h>

void out_text(const char *text);
void out_format(const char *spec, ...);
void out_char(char c);
// Writes TEXT as it stands, without line-end translation (for output that
// is a DOS text file in its own right, such as a checksum list).
void out_raw(const char *text);
void err_text(const char *text);
void err_format(const char *spec, ...);

// Ends the line that standard output is in the middle of (a row of
// progress dots, a prompt), so that what follows starts a line of its own.
void out_line_start();
// Tells that the line is ended by other means: the console's echo of an
// answer typed after a prompt.
void out_line_ended();

// Writes what standard output holds.
void out_flush();

// Whether writing standard output has failed since the start (a full disk
// or a closed pipe): what did not go out is lost. A program whose output
// is its product checks this before it ends.
bool out_failed();

// Flushes standard output and ends the process.
[[noreturn]] void exit_process(int status);

#endif
