/*
 * Translates between text lines and raw file bytes through a buffer in each reader and writer.
 * Reading takes one byte at a time and refills when the buffer runs out; once the end is reached
 * it stays reached until the reader is attached again. Writing collects bytes and flushes when the
 * buffer is full. Write errors are only remembered, so text_finish must come last to deliver the
 * remaining bytes and the verdict.
 */
#include "common/text_file.h"

namespace {

const unsigned char CTRL_Z = 26;

// Refills the buffer; false at the end of the text.
bool refill(text_reader *reader)
{
    if (reader->at_end)
        return false;
    size_t done = 0;
    if (os_read(reader->file, reader->buf, sizeof reader->buf, &done) != OS_OK) {
        reader->failed = true;
        reader->at_end = true;
        return false;
    }
    if (done == 0) {
        reader->at_end = true;
        return false;
    }
    reader->pos = 0;
    reader->len = done;
    return true;
}

// The next byte of the text, or -1 at its end (end of file, Ctrl-Z, failure).
int next_byte(text_reader *reader)
{
    for (;;) {
        if (reader->pos == reader->len && !refill(reader))
            return -1;
        unsigned char c = reader->buf[reader->pos++];
        if (c == CTRL_Z) {
            reader->at_end = true;
            // Discarding the rest of the buffer sends the next call to refill, which at_end stops,
            // so nothing after Ctrl-Z comes out.
            reader->pos = reader->len;
            return -1;
        }
        if (c != '\r')
            return c;
    }
}

bool flush_writer(text_writer *writer)
{
    size_t offset = 0;
    while (offset < writer->len) {
        size_t done = 0;
        // A write may take only some of the bytes; success with none counts as failure, or the
        // loop would never end.
        if (os_write(writer->file, writer->buf + offset, writer->len - offset, &done) != OS_OK ||
            done == 0) {
            writer->failed = true;
            break;
        }
        offset += done;
    }
    // Emptied even after a failure, so that put has room for its byte.
    writer->len = 0;
    return !writer->failed;
}

void put(text_writer *writer, char c)
{
    if (writer->len == sizeof writer->buf)
        flush_writer(writer);
    writer->buf[writer->len++] = c;
}

}  // namespace

void text_attach(text_reader *reader, os_file file)
{
    reader->file = file;
    reader->pos = 0;
    reader->len = 0;
    reader->at_end = false;
    reader->failed = false;
}

int text_open(text_reader *reader, const char *path)
{
    os_file file;
    int error = os_open_read(path, &file);
    if (error != OS_OK)
        return error;
    text_attach(reader, file);
    return OS_OK;
}

text_line_status text_read_line(text_reader *reader, char *line, size_t size)
{
    size_t n = 0;
    bool any = false;
    bool too_long = false;
    int c;
    while ((c = next_byte(reader)) != -1) {
        // Set before the newline test, so an empty line is not mistaken for the end.
        any = true;
        if (c == '\n')
            break;
        if (n + 1 < size)
            line[n++] = static_cast<char>(c);
        else
            too_long = true;
    }
    if (size > 0)
        line[n] = '\0';
    // A failed read outranks the characters already gathered.
    if (c == -1 && reader->failed)
        return TEXT_FAILED;
    if (!any)
        return TEXT_END;
    return too_long ? TEXT_LINE_LONG : TEXT_LINE;
}

void text_close(text_reader *reader)
{
    os_close(reader->file);
}

int text_create(text_writer *writer, const char *path)
{
    os_file file;
    int error = os_create(path, &file);
    if (error != OS_OK)
        return error;
    writer->file = file;
    writer->len = 0;
    writer->failed = false;
    return OS_OK;
}

void text_write(text_writer *writer, const char *text)
{
    for (; *text != '\0'; text++) {
        if (*text == '\n')
            put(writer, '\r');
        put(writer, *text);
    }
}

int text_finish(text_writer *writer)
{
    bool written = flush_writer(writer);
    bool closed = os_close(writer->file) == OS_OK;
    return written && closed ? OS_OK : OS_WRITE_FAULT;
}
