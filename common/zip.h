// The ZIP records a package's payload is made of, all little-endian, and
// the reader of its central directory (the search for the end record and a
// walk over the records, with every bounds check): the one description of
// the format, shared by mkpackage that writes a package, the stub that
// unpacks it and the installer that checks what it unpacked.
#ifndef COMMON_ZIP_H
#define COMMON_ZIP_H

#include <stddef.h>
#include <stdint.h>

const uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
const uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
const uint32_t ZIP_END_SIGNATURE = 0x06054B50;
enum { ZIP_LOCAL_SIZE = 30, ZIP_CENTRAL_SIZE = 46, ZIP_END_SIZE = 22, ZIP_MAX_COMMENT = 65535 };

// Where each field lies in its record, after the 4-byte signature. The
// local header is followed by the name and the extra field, then the data.
// From "version needed" to the extra field's length, the central directory
// record holds the local header's fields in the same order, 2 bytes later.
enum zip_local_field {
    ZIP_LOCAL_NEEDED = 4,
    ZIP_LOCAL_FLAGS = 6,
    ZIP_LOCAL_METHOD = 8,
    ZIP_LOCAL_TIME = 10,  // DOS format, as in a directory entry
    ZIP_LOCAL_DATE = 12,
    ZIP_LOCAL_CRC = 14,
    ZIP_LOCAL_PACKED_SIZE = 18,
    ZIP_LOCAL_FILE_SIZE = 22,
    ZIP_LOCAL_NAME_LENGTH = 26,
    ZIP_LOCAL_EXTRA_LENGTH = 28,
};

// Followed by the name, the extra field and the comment.
enum zip_central_field {
    ZIP_CENTRAL_MADE_BY = 4,  // high byte: the host whose attributes EXTERNAL holds
    ZIP_CENTRAL_NEEDED = 6,
    ZIP_CENTRAL_FLAGS = 8,
    ZIP_CENTRAL_METHOD = 10,
    ZIP_CENTRAL_TIME = 12,
    ZIP_CENTRAL_DATE = 14,
    ZIP_CENTRAL_CRC = 16,
    ZIP_CENTRAL_PACKED_SIZE = 20,
    ZIP_CENTRAL_FILE_SIZE = 24,
    ZIP_CENTRAL_NAME_LENGTH = 28,
    ZIP_CENTRAL_EXTRA_LENGTH = 30,
    ZIP_CENTRAL_COMMENT_LENGTH = 32,
    ZIP_CENTRAL_DISK = 34,
    ZIP_CENTRAL_INTERNAL = 36,
    ZIP_CENTRAL_EXTERNAL = 38,
    ZIP_CENTRAL_LOCAL_OFFSET = 42,  // of the local header, from the archive's start
};

// Followed by the archive's comment, which ends the file.
enum zip_end_field {
    ZIP_END_DISK = 4,
    ZIP_END_CENTRAL_DISK = 6,  // the disk that holds the central directory
    ZIP_END_DISK_ENTRIES = 8,  // the entries on this disk
    ZIP_END_ENTRIES = 10,
    ZIP_END_CENTRAL_LENGTH = 12,
    ZIP_END_CENTRAL_OFFSET = 16,
    ZIP_END_COMMENT_LENGTH = 20,
};

enum { ZIP_METHOD_STORED = 0, ZIP_METHOD_DEFLATED = 8 };

// General purpose flags: bit 0, the data is encrypted; for deflated data,
// bits 1 and 2 tell the level it was compressed at, 01 being "maximum".
enum { ZIP_FLAG_ENCRYPTED = 0x0001, ZIP_FLAG_DEFLATE_MAXIMUM = 0x0002 };

// The hosts of "version made by". Made by DOS, the external attributes'
// low byte holds the DOS attributes; made by Unix, their upper 16 bits
// hold a Unix mode.
enum { ZIP_HOST_DOS = 0, ZIP_HOST_UNIX = 3 };
enum { ZIP_DOS_VOLUME_LABEL = 0x08, ZIP_DOS_DIRECTORY = 0x10, ZIP_DOS_ARCHIVE = 0x20 };
enum { ZIP_UNIX_TYPE_MASK = 0170000, ZIP_UNIX_REGULAR = 0100000, ZIP_UNIX_LINK = 0120000 };

inline uint16_t zip_get16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t zip_get32(const unsigned char *p)
{
    return static_cast<uint32_t>(zip_get16(p)) | static_cast<uint32_t>(zip_get16(p + 2)) << 16;
}

inline void zip_put16(unsigned char *p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline void zip_put32(unsigned char *p, uint32_t value)
{
    zip_put16(p, value & 0xFFFF);
    zip_put16(p + 2, value >> 16);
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

// A package's central directory, read through a block buffer: a record
// costs a read only when it leaves the block, so a walk over the records
// costs a read per block rather than several per record.
struct zip_directory {
    zip_read_at read_at;
    unsigned char *block;
    size_t block_size;
    zip_end end;         // where the archive lies, from its end record
    uint32_t held;       // file position of block[0]
    size_t held_length;  // bytes the block holds (0: none)
    uint32_t next;       // file position of the walk's next record
    unsigned left;       // entries the walk has still to read
};

// Sets D up for a file of FILE_SIZE bytes read with READ_AT through BLOCK
// (at least ZIP_CENTRAL_SIZE bytes), and finds its end record: the last
// "PK\5\6" whose comment ends exactly at the end of the file, since a
// stub's own code may hold the signature too. The block holds the end of
// the file while it is searched, and nothing afterwards; zip_walk_start
// starts a walk. Offsets count from the start of the file (a package made
// by mkpackage) or, for an archive simply appended to a stub, from the
// start of the archive: the end record's position tells which, as it does
// for other unzip programs.
zip_end_result zip_directory_open(zip_directory *d, zip_read_at read_at, uint32_t file_size,
                                  unsigned char *block, size_t block_size);

// Starts a walk from the first record.
inline void zip_walk_start(zip_directory *d)
{
    d->next = d->end.central;
    d->left = d->end.entries;
}

// What the block holds is gone (its memory was used for something else).
inline void zip_directory_forget(zip_directory *d)
{
    d->held_length = 0;
}

// One central directory record: its fixed part.
struct zip_central_record {
    unsigned char header[ZIP_CENTRAL_SIZE];
    unsigned name_length;
    uint32_t local_offset;  // as the record gives it, from the archive's start
};

enum zip_record_result {
    ZIP_RECORD_OK,
    ZIP_RECORD_NONE,        // no record there: the directory ends or is overwritten
    ZIP_RECORD_CUT,         // the record runs past the end of the directory
    ZIP_RECORD_UNREADABLE,  // its name cannot be read
    ZIP_RECORD_OUTSIDE,     // it places its local header outside the archive
    ZIP_RECORD_END,         // every entry was read, and the directory ends there
    ZIP_RECORD_SURPLUS,     // every entry was read, but the directory holds more
};

// Reads the walk's next record into R, and the first KEEP bytes of its name
// (fewer when it is shorter) into NAME (KEEP + 1 bytes), NUL-terminated. Once
// the end record's count of entries is read, tells whether the directory
// ends there. After a result other than ZIP_RECORD_OK the walk stays where
// it was.
zip_record_result zip_walk_next(zip_directory *d, zip_central_record *r, char *name, unsigned keep);

#endif
