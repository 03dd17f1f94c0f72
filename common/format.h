// A small printf for the programs' own formats: %s, %Ns (right-aligned in a
// field of N, a longer text written whole), %-Ns (left-aligned), %d, %u,
// %x, %X, %c and %%. Integers are int-sized.
#ifndef COMMON_FORMAT_H
#define COMMON_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

// Writes the formatted text into OUT (SIZE bytes, always NUL-terminated).
// Returns false when it had to be cut short.
bool format(char *out, size_t size, const char *spec, ...);
bool format_v(char *out, size_t size, const char *spec, va_list args);

#endif
