// The scan of one checksum list line, as C's sscanf(line, "%x %s", ...)
// does it.
#ifndef VERIFIER_SCAN_H
#define VERIFIER_SCAN_H

#include <stdint.h>

enum scan_result {
    SCAN_ENTRY,       // a number and a name
    SCAN_BLANK,       // nothing but white space
    SCAN_INCOMPLETE,  // no number, or a number and no name
};

// The number: optional white space, an optional sign, an optional 0x or
// 0X, hexadecimal digits of any count, taken modulo 65536 (a sign negates
// modulo 65536, as an unsigned conversion does). The name: after optional
// white space, the next run of characters that are not white space; it is
// terminated in place in LINE and *NAME points at it. VALUE and NAME are
// written only for SCAN_ENTRY.
scan_result scan_entry(char *line, uint16_t *value, char **name);

#endif
