// The package stub's reader of its own payload: the ZIP archive at the end
// of its file, read through the central directory (common/zip.h). It
// checks the whole directory before anything is unpacked, and decodes one
// entry's data at a time into a file of the caller's naming (or only to
// check it), against the size and CRC-32 the directory gives. Which names
// the files then take is the caller's business (unpack.cpp).
#ifndef TOOLS_LETMEOUT_ZIP_READER_H
#define TOOLS_LETMEOUT_ZIP_READER_H

#include <stdint.h>

#include "common/zip.h"
#include "platform/platform.h"

// A name as read from the archive: long enough for any valid entry name and
// for a recognisable start of an invalid one.
enum { NAME_KEPT = 64 };

struct package_entry {
    char name[NAME_KEPT + 1];  // the first NAME_KEPT bytes, NUL-terminated
    unsigned name_length;      // the full length in the archive
    unsigned made_by;
    unsigned flags;
    unsigned method;
    unsigned time;  // DOS format, as in the directory entry
    unsigned date;
    uint32_t crc;
    uint32_t packed_size;
    uint32_t size;
    uint32_t external;
    uint32_t local;  // file position of the local header
    uint32_t data;   // file position of the data, once the local header is read
};

// An open package, and its archive's central directory with a walk over
// it (common/zip.h): where the archive lies, in file positions, and how
// many entries it holds are in directory.end.
struct package_file {
    os_file file;
    uint32_t size;
    zip_directory directory;
};

// The package being read: one at a time, as the tiny model has room for.
extern package_file stub_package;

// Finds the archive in the open file stub_package.file. False, with a message, when
// there is none or it cannot be read.
bool package_find_archive();

// Checks the whole central directory before anything is written: every
// record where the directory says, every entry a plain DOS file name (or
// the stub's own name, which spoils only its own entry) and no name twice.
// False when the archive must be refused as a whole; every reason is
// reported.
bool package_survey();

// Reads the walk's next entry (zip_walk_start on stub_package.directory
// starts it from the first), with its local header. False, with a message,
// when it is not as the directory says. The survey reads every entry: a
// caller keeps to directory.end.entries of them.
bool package_next_entry(package_entry &e);

// Why E's data cannot be decoded at all (encrypted, an unknown method), or 0.
const char *package_undecodable(const package_entry &e);

// Decodes E's data and checks it against the size and CRC-32 the directory
// gives: into the new file INTO, or with INTO 0 only checked. The file
// takes the entry's date and time; after a failure it is gone again.
// Returns the reason for a failure, as the rest of a sentence about the
// file ("is damaged in the package (CRC mismatch)"), or 0.
const char *package_extract(const package_entry &e, const char *into);

#endif
