// CRC-32 as ZIP stores it for every entry.
#ifndef COMMON_CRC32_H
#define COMMON_CRC32_H

#include <stddef.h>
#include <stdint.h>

// Continues CRC (0 for a fresh one) over SIZE more bytes and returns it.
// Blocks can be fed in any split: crc32_update(crc32_update(0, a), b) is
// the CRC of a followed by b.
uint32_t crc32_update(uint32_t crc, const void *data, size_t size);

#endif
