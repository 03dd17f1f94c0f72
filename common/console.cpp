/*
 * Sends program text to the two standard streams. Standard output passes through out_write into
 * one shared buffer, which out_flush empties when it fills, after each write to a console, or on
 * exit through exit_process. Standard error goes straight to write_all. Write failures on standard
 * output are only remembered, and out_failed reports them later.
 */
#include "common/console.h"

#include "common/format.h"
#include "common/text.h"
#include "platform/platform.h"

namespace {

char out_buffer[1024];
size_t out_length;
// Whether standard output is the console, asked once on first use.
enum { UNKNOWN, CONSOLE, NOT_CONSOLE } out_kind = UNKNOWN;
// Set by out_flush and not cleared here, so one failed write stays visible until the end.
bool out_lost;
// Whether the last character written to standard output ended a line.
bool out_line_open;

// False when the stream failed; DOS reports a full disk as a short count.
bool write_all(os_file file, const char *data, size_t size)
{
    // A short count is not yet a failure: the rest is tried again, and only a write of zero bytes
    // ends the loop.
    while (size > 0) {
        size_t done = 0;
        if (os_write(file, data, size, &done) != OS_OK || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

void buffer_char(char c)
{
    // Making room before storing keeps the index below 1024.
    if (out_length == sizeof out_buffer)
        out_flush();
    out_buffer[out_length++] = c;
}

void out_write(const char *text, bool translate)
{
    if (out_kind == UNKNOWN)
        out_kind = os_is_console(OS_STDOUT) ? CONSOLE : NOT_CONSOLE;
    for (; *text != '\0'; text++) {
        if (*text == '\n' && translate && os_console_crlf)
            buffer_char('\r');
        buffer_char(*text);
        out_line_open = *text != '\n';
    }
    if (out_kind == CONSOLE)
        out_flush();
}

// Standard error is not buffered; only the line ends are translated.
void err_write(const char *text)
{
    const char *start = text;
    for (; *text != '\0'; text++) {
        if (*text == '\n' && os_console_crlf) {
            write_all(OS_STDERR, start, static_cast<size_t>(text - start));
            write_all(OS_STDERR, "\r", 1);
            // The '\n' stays at the head of the next piece: "a\nb" goes out as "a", "\r", "\nb".
            start = text;
        }
    }
    write_all(OS_STDERR, start, static_cast<size_t>(text - start));
}

}  // namespace

void out_flush()
{
    if (!write_all(OS_STDOUT, out_buffer, out_length))
        out_lost = true;
    // Emptied even after a failure, or buffer_char would have no room for its next character.
    out_length = 0;
}

void out_line_start()
{
    if (out_line_open)
        out_text("\n");
}

void out_line_ended()
{
    out_line_open = false;
}

bool out_failed()
{
    return out_lost;
}

void out_text(const char *text)
{
    out_write(text, true);
}

void out_raw(const char *text)
{
    out_write(text, false);
}

void out_char(char c)
{
    char text[2] = {c, '\0'};
    out_write(text, true);
}

void out_format(const char *spec, ...)
{
    char text[256];
    va_list args;
    va_start(args, spec);
    format_v(text, sizeof text, spec, args);
    va_end(args);
    out_write(text, true);
}

void err_text(const char *text)
{
    err_write(text);
}

void err_format(const char *spec, ...)
{
    // At most 255 characters go out; format_v cuts the rest.
    char text[256];
    va_list args;
    va_start(args, spec);
    format_v(text, sizeof text, spec, args);
    va_end(args);
    err_write(text);
}

void exit_process(int status)
{
    out_flush();
    os_exit(status);
}
