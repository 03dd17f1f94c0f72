// Bounded text operations on NUL-terminated buffers. Every function that
// makes a text longer takes the buffer's full size and never writes past
// it; the result says whether the whole text fitted. Lower-casing changes a
// text in place and needs no size.
#ifndef COMMON_TEXT_H
#define COMMON_TEXT_H

#include <stddef.h>

size_t text_length(const char *text);
bool text_equal(const char *a, const char *b);
// Equal but for ASCII letter case, as DOS compares file names.
bool text_equal_fold(const char *a, const char *b);

// Copies SOURCE into DEST (SIZE bytes). When it does not fit, DEST holds as
// much as fits and false is returned.
bool text_copy(char *dest, size_t size, const char *source);
// Appends SOURCE to the text in DEST; the same rules.
bool text_append(char *dest, size_t size, const char *source);

// ASCII lower case: A to Z become a to z, every other byte stays.
char ascii_lower(char c);
void text_lower(char *text);

// The last character, or 0 for an empty text.
char text_last(const char *text);

// The first LENGTH bytes of TEXT (no more than SIZE - 1 of them) copied into
// SHOWN, NUL-terminated, with '?' for every control character and every byte
// outside ASCII: a name from a package or the command line, made safe to
// print, since such a byte would reach the terminal. Returns SHOWN.
inline const char *text_printable(char *shown, size_t size, const char *text, size_t length)
{
    if (length >= size)
        length = size - 1;
    shown[length] = '\0';
    while (length-- > 0) {
        // Below 0x20 and from 0x7F on, the subtraction wraps past 0x5E.
        unsigned char c = static_cast<unsigned char>(text[length]);
        shown[length] = static_cast<unsigned char>(c - 0x20) > 0x5E ? '?' : static_cast<char>(c);
    }
    return shown;
}

#endif
