// What the start-up file steps need to know about files' contents: whether
// two files hold the same bytes, and a file's size and CRC-32 for a file
// that will be gone by the time it is compared.
#include "common/crc32.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

enum { CHUNK = 256 };

// Static rather than on the stack: the DOS build's stack is small.
unsigned char first_chunk[CHUNK];
unsigned char second_chunk[CHUNK];

// Fills BUF from FILE as far as it goes; *GOT is less than CHUNK only at the
// end of the file.
bool read_chunk(os_file file, unsigned char *buf, size_t *got)
{
    *got = 0;
    while (*got < CHUNK) {
        size_t done;
        if (os_read(file, buf + *got, CHUNK - *got, &done) != OS_OK)
            return false;
        if (done == 0)
            break;
        *got += done;
    }
    return true;
}

file_match compare_open(os_file first, os_file second)
{
    for (;;) {
        size_t first_got;
        size_t second_got;
        if (!read_chunk(first, first_chunk, &first_got) ||
            !read_chunk(second, second_chunk, &second_got))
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
        if (!read_chunk(file, first_chunk, &got)) {
            whole = false;
            break;
        }
        print->crc = crc32_update(print->crc, first_chunk, got);
        print->size += static_cast<uint32_t>(got);
        if (got < CHUNK)
            break;
    }
    os_close(file);
    return whole;
}
