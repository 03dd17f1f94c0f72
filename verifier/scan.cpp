#include "verifier/scan.h"

namespace {

// White space as isspace() in the C locale has it.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

scan_result scan_entry(char *line, uint16_t *value, char **name)
{
    char *p = line;
    while (is_space(*p))
        p++;
    if (*p == '\0')
        return SCAN_BLANK;

    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    bool digits = false;
    // The C library takes "0x" without digits after it as the number 0 and
    // consumes the x: "0xg" reads 0 and leaves "g".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        digits = true;
        p += 2;
    }
    uint16_t number = 0;
    for (int d; (d = hex_digit(*p)) >= 0; p++) {
        number = static_cast<uint16_t>(number * 16 + d);
        digits = true;
    }
    if (!digits)
        return SCAN_INCOMPLETE;
    if (negative)
        number = static_cast<uint16_t>(0u - number);

    while (is_space(*p))
        p++;
    if (*p == '\0')
        return SCAN_INCOMPLETE;
    char *start = p;
    while (*p != '\0' && !is_space(*p))
        p++;
    *p = '\0';
    *value = number;
    *name = start;
    return SCAN_ENTRY;
}
