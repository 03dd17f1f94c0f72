/*
 * Plain byte loops over NUL-terminated text, without allocation. Copying is appending to an
 * emptied buffer, so one bounds check serves both.
 */
#include "common/text.h"

size_t text_length(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0')
        n++;
    return n;
}

bool text_equal(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    // True only if both stopped at their NUL; a mere prefix leaves NUL against a character.
    return *a == *b;
}

bool text_equal_fold(const char *a, const char *b)
{
    while (*a != '\0' && ascii_lower(*a) == ascii_lower(*b)) {
        a++;
        b++;
    }
    return ascii_lower(*a) == ascii_lower(*b);
}

bool text_copy(char *dest, size_t size, const char *source)
{
    if (size == 0)
        return false;
    dest[0] = '\0';
    return text_append(dest, size, source);
}

bool text_append(char *dest, size_t size, const char *source)
{
    if (size == 0)
        return false;
    size_t n = text_length(dest);
    while (*source != '\0') {
        // One byte stays reserved for the NUL: with size 4, "abc" fits, while "abcd" leaves "abc"
        // and returns false.
        if (n + 1 >= size) {
            dest[n] = '\0';
            return false;
        }
        dest[n++] = *source++;
    }
    dest[n] = '\0';
    return true;
}

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void text_lower(char *text)
{
    for (; *text != '\0'; text++)
        *text = ascii_lower(*text);
}

char text_last(const char *text)
{
    size_t n = text_length(text);
    return n == 0 ? '\0' : text[n - 1];
}
