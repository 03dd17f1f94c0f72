// Reads at a position, for a file that several threads read at once, and a
// file checksummed where it lies in memory.
//
// The host build's read-ahead (ahead_host.cpp) reads the spans of a large
// file through the one handle it opened the file with, on whichever threads
// take them. The file position is the handle's, shared by them all, so no
// span is read through it: each read says where it reads. And only a file
// in memory is read in spans at all (crc_cached).
//
// Each build links one definition: read_at_host.cpp, a pread on the host
// backend's descriptor (an os_file is one), for verifile itself; and
// read_at_layer.cpp, a seek and reads through the layer under one lock, for
// the in-memory platform of the unit tests, whose handles are no
// descriptors, and for the fault programs, where every read must pass the
// layer to be failed.
#ifndef VERIFIER_READ_AT_H
#define VERIFIER_READ_AT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// Reads the SIZE bytes of FILE from POSITION on into BUF, as crc_read does
// from the file position: *N is SIZE except at the file's end, a short read
// before it is followed up, a failing read is returned at once. The
// handle's file position means nothing afterwards: whatever reads through
// this function gives its own.
int crc_read_at(os_file file, uint64_t position, unsigned char *buf, size_t size, size_t *n);

// A file in memory (crc_cached) read where it lies: maps SIZE bytes of
// FILE from POSITION on, read-only, from the page cache, or returns null
// where that cannot be done (the layer maps nothing; only the host does).
// POSITION is a multiple of CRC_MAP_WINDOW, so that where the page cache
// holds huge pages a whole one maps in one fault.
enum : uint64_t { CRC_MAP_WINDOW = 2 << 20 };
const unsigned char *crc_map(os_file file, uint64_t position, uint64_t size);
// Unmaps SIZE bytes of a mapping from MAP (a page boundary) on.
void crc_unmap(const unsigned char *map, uint64_t size);
// Feeds N mapped bytes into *CRC, as crc_block does; false, *CRC as it was,
// when a page of them cannot be read (the file cut short while it is
// checked, a disk error): those are then for the reads, which say what the
// file holds.
bool crc_block_mapped(uint16_t *crc, const unsigned char *data, uint64_t n);

// Checksums, from *CRC on, as much as it can of the SIZE bytes of FILE from
// POSITION on (a block boundary) straight from the page cache, with no copy
// of them; returns the count done, a whole number of blocks. The rest is
// for crc_read_at: all of it where the layer cannot map (the host maps a
// file's pieces), what is not a whole block, and from the first piece that
// fails (a file cut short while it is checked, a disk error: its reads
// then say what the file holds). Meant for a file in memory (crc_cached)
// checksummed by a process's one thread: unmapping a piece interrupts
// every core that runs a thread of the process.
uint64_t crc_mapped(os_file file, uint64_t position, uint64_t size, uint16_t *crc);

// The size FILE had when it was opened, where the open learnt it and no
// further call is needed (the host backend's check that it is a plain
// file); false when it is not known.
bool crc_opened_size(os_file file, uint64_t *size);

// Whether most of FILE's data is in memory (the host's page cache), where
// several threads read it faster than one; false when most of it would
// come from the disk. True when that cannot be told.
bool crc_cached(os_file file);

#endif
