// What the steps need to know about files' contents: whether two files hold
// the same bytes, and a file's size and CRC-32, to compare with what a
// package's directory says or with a file that will be gone by then.
#include "common/crc32.h"
#include "common/file_read.h"
#include "common/path.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

// The host build reads COPY_READ_BLOCKS blocks at a time, as copy_file
// does: the check of what a package unpacked reads every byte of it once
// more, and in 1 KB pieces the calls alone would take longer than the
// reading.
#ifndef COPY_READ_BLOCKS
#define COPY_READ_BLOCKS 1
#endif
enum { BUFFER_SIZE = COPY_READ_BLOCKS * 1024, CHUNK = BUFFER_SIZE / 2 };

// Static rather than on the stack: the DOS build's stack is small. A
// comparison reads the two files into its two halves.
unsigned char buffer[BUFFER_SIZE];
unsigned char *const first_chunk = buffer;
unsigned char *const second_chunk = buffer + CHUNK;

file_match compare_open(os_file first, os_file second)
{
    for (;;) {
        size_t first_got;
        size_t second_got;
        if (file_read_fully(first, first_chunk, CHUNK, &first_got) != OS_OK ||
            file_read_fully(second, second_chunk, CHUNK, &second_got) != OS_OK)
            return FILES_UNREADABLE;
        size_t common = first_got < second_got ? first_got : second_got;
        for (size_t i = 0; i < common; i++)
            if (first_chunk[i] != second_chunk[i])
                return FILES_DIFFER;
        if (first_got < second_got)
            return FIRST_IS_PREFIX;
        if (first_got > second_got)
            return FILES_DIFFER;
        if (first_got < CHUNK)
            return FILES_EQUAL;
    }
}

}  // namespace

file_match compare_files(const char *first, const char *second)
{
    os_file a;
    if (os_open_read(first, &a) != OS_OK)
        return FILES_UNREADABLE;
    os_file b;
    if (os_open_read(second, &b) != OS_OK) {
        os_close(a);
        return FILES_UNREADABLE;
    }
    file_match match = compare_open(a, b);
    os_close(a);
    os_close(b);
    return match;
}

bool fingerprint_file(const char *name, file_fingerprint *print)
{
    os_file file;
    if (os_open_read(name, &file) != OS_OK)
        return false;
    print->crc = 0;
    print->size = 0;
    bool whole = true;
    for (;;) {
        size_t got;
        if (file_read_fully(file, buffer, BUFFER_SIZE, &got) != OS_OK) {
            whole = false;
            break;
        }
        print->crc = crc32_update(print->crc, buffer, got);
        print->size += static_cast<uint32_t>(got);
        if (got < BUFFER_SIZE)
            break;
    }
    os_close(file);
    return whole;
}

bool clear_cut_copy(const char *temp, const char *source)
{
    if (path_absent(temp))
        return true;
    file_match match = compare_files(temp, source);
    return (match == FILES_EQUAL || match == FIRST_IS_PREFIX) && os_delete(temp) == OS_OK;
}
