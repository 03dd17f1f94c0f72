/*
 * A small printf-style formatter that writes into a caller's buffer without allocating. format_v
 * walks the spec, copies plain characters and turns each conversion into text, which put_field
 * pads to its width. All output goes through one sink, which enforces the buffer's size and
 * remembers whether anything was dropped. format only wraps the argument list around format_v.
 */
#include "common/format.h"

#include "common/text.h"

namespace {

struct sink {
    char *out;
    size_t size;
    size_t len;
    bool cut;

    void put(char c)
    {
        // One byte is kept back for the terminator: with size 4, three characters are stored and a
        // fourth sets cut.
        if (len + 1 < size)
            out[len++] = c;
        else
            cut = true;
    }
    void put_repeated(char c, size_t count)
    {
        while (count-- > 0)
            put(c);
    }
};

// Digits of VALUE in BASE, most significant first, into DIGITS; returns the count.
size_t to_digits(unsigned value, unsigned base, bool upper, char *digits)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[12];
    size_t n = 0;
    // The body runs at least once, so zero gives "0".
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    for (size_t i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

// The width is a minimum: "42" in width 5 gets three spaces, while longer text is written whole.
void put_field(sink &s, const char *text, size_t len, size_t width, bool left)
{
    if (!left && len < width)
        s.put_repeated(' ', width - len);
    for (size_t i = 0; i < len; i++)
        s.put(text[i]);
    if (left && len < width)
        s.put_repeated(' ', width - len);
}

}  // namespace

bool format_v(char *out, size_t size, const char *spec, va_list args)
{
    sink s{out, size, 0, false};
    // With no room even for a terminator, nothing may be written.
    if (size == 0)
        return false;
    for (; *spec != '\0'; spec++) {
        if (*spec != '%') {
            s.put(*spec);
            continue;
        }
        spec++;
        bool left = false;
        if (*spec == '-') {
            left = true;
            spec++;
        }
        size_t width = 0;
        // A leading zero is just part of the number, so "%05d" pads with spaces, not zeros.
        while (*spec >= '0' && *spec <= '9')
            width = width * 10 + static_cast<size_t>(*spec++ - '0');
        char digits[12];
        switch (*spec) {
        case 's': {
            const char *text = va_arg(args, const char *);
            put_field(s, text, text_length(text), width, left);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            put_field(s, &c, 1, width, left);
            break;
        }
        case 'd': {
            int value = va_arg(args, int);
            // Negate as unsigned so the most negative value survives.
            unsigned magnitude =
                value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
            // Room for the sign and the 12 digits that to_digits can produce at most.
            char text[13];
            size_t n = 0;
            if (value < 0)
                text[n++] = '-';
            n += to_digits(magnitude, 10, false, text + n);
            put_field(s, text, n, width, left);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned value = va_arg(args, unsigned);
            size_t n = to_digits(value, *spec == 'u' ? 10 : 16, *spec == 'X', digits);
            put_field(s, digits, n, width, left);
            break;
        }
        case '%':
            s.put('%');
            break;
        case '\0':
            spec--;  // a lone '%' at the end: stop at the terminator
            break;
        // An unknown conversion is copied as it stands and takes no argument. There are no length
        // modifiers, so "%ld" prints literally and its argument is left for the next conversion.
        default:
            s.put('%');
            s.put(*spec);
            break;
        }
    }
    // len is at most size - 1 here, so cut output is terminated too.
    out[s.len] = '\0';
    return !s.cut;
}

bool format(char *out, size_t size, const char *spec, ...)
{
    va_list args;
    va_start(args, spec);
    bool fitted = format_v(out, size, spec, args);
    va_end(args);
    return fitted;
}
