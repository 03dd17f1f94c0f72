// Nothing is read ahead: each file is checksummed when it is asked for, in
// the caller's buffer.
#include "verifier/ahead.h"
#include "verifier/crc.h"

void crc_ahead(const char *) {}

int crc_path(const char *path, unsigned char *buf, size_t size, uint16_t *crc)
{
    return crc_named_file(path, buf, size, crc);
}
