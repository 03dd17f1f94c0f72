// The ZIP records a package's payload is made of, all little-endian, and
// the search for its end record, shared by the stub that unpacks a package
// and the installer that checks what it unpacked.
#ifndef COMMON_ZIP_H
#define COMMON_ZIP_H

#include <stddef.h>
#include <stdint.h>

const uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
const uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
const uint32_t ZIP_END_SIGNATURE = 0x06054B50;
enum { ZIP_LOCAL_SIZE = 30, ZIP_CENTRAL_SIZE = 46, ZIP_END_SIZE = 22, ZIP_MAX_COMMENT = 65535 };

inline uint16_t zip_get16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t zip_get32(const unsigned char *p)
{
    return static_cast<uint32_t>(zip_get16(p)) | static_cast<uint32_t>(zip_get16(p + 2)) << 16;
}

// Where the archive's central directory lies, in file positions.
struct zip_end {
    uint32_t base;         // the position the archive's offsets count from
    uint32_t central;      // of the first central directory record
    uint32_t central_end;  // just past the last one: the end record
    unsigned entries;
};

enum zip_end_result {
    ZIP_END_FOUND,
    ZIP_END_NONE,        // no end record: not a package, or cut short
    ZIP_END_UNREADABLE,  // the file could not be read
    ZIP_END_SPANNED,     // an archive on several disks
    ZIP_END_MISPLACED,   // the central directory is not where the end record says
};

// Reads SIZE bytes at POSITION of the file searched; false when it cannot.
typedef bool (*zip_read_at)(uint32_t position, void *dest, size_t size);

// Finds the end record of a file of FILE_SIZE bytes: the last "PK\5\6"
// whose comment ends exactly at the end of the file, since a stub's own
// code may hold the signature too. BUFFER (at least ZIP_END_SIZE bytes)
// holds the end of the file while it is searched. Offsets count from the
// start of the file (a package made by mkpackage) or, for an archive simply
// appended to a stub, from the start of the archive: the end record's
// position tells which, as it does for other unzip programs.
zip_end_result zip_find_end(zip_read_at read_at, uint32_t file_size, unsigned char *buffer,
                            size_t buffer_size, zip_end *end);

#endif
