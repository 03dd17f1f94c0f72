// Files checksummed ahead of their turn.
//
// check reads the list ahead of the entry it reports and announces each
// name as it reads it (crc_ahead, through sumfile_ahead); sumfile then asks
// for the checksums in the same order (crc_path). The host build checksums
// announced files on worker threads, one per core, a large file in spans on
// several at once (ahead_host.cpp). The DOS build, and the host build on
// one core, computes each checksum when it is asked for (ahead_plain.cpp).
// Either way crc_path returns what crc_named_file would return for a file
// that does not change while it is checked.
#ifndef VERIFIER_AHEAD_H
#define VERIFIER_AHEAD_H

#include <stddef.h>
#include <stdint.h>

// PATH will be asked for by crc_path, after the paths announced before it.
void crc_ahead(const char *path);

// The checksum of the file PATH, as crc_named_file gives it; BUF (SIZE
// bytes, a whole number of blocks) is the caller's read buffer, for a file
// not checksummed ahead.
int crc_path(const char *path, unsigned char *buf, size_t size, uint16_t *crc);

#endif
