// The file checksum shared by verifile and crclist.
//
// The checksum is the reflected CRC-16 with polynomial 0x8005 (reflected
// 0xA001; initial value 0, no final XOR: the CRC-16/ARC parameters), but fed
// in an order of its own: a file is cut into blocks of 16,384 bytes by file
// position, and each block is fed from its last byte to its first. The
// lists shipped with the products hold values computed this way, so the
// block size and the order are part of the definition, not a tuning choice.
// Only files whose every block is a palindrome (a single byte, say) get the
// ordinary CRC-16/ARC.
#ifndef VERIFIER_CRC_H
#define VERIFIER_CRC_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum { CRC_BLOCK_SIZE = 16384 };

struct crc_table {
    uint16_t entry[256];
    constexpr uint16_t operator[](unsigned i) const { return entry[i]; }
};

// Entry i is the CRC of the single byte i: eight steps of shifting right,
// XOR-ing in 0xA001 whenever a 1 bit falls out.
constexpr crc_table make_crctable()
{
    crc_table table{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned value = i;
        for (int bit = 0; bit < 8; bit++)
            value = (value & 1) != 0 ? (value >> 1) ^ 0xA001u : value >> 1;
        table.entry[i] = static_cast<uint16_t>(value);
    }
    return table;
}

// Built by the compiler: constant data in the program image, nothing runs
// at start-up.
inline constexpr crc_table crctable = make_crctable();

// One byte into the running checksum.
inline uint16_t addcrc(uint16_t crc, unsigned char byte)
{
    return static_cast<uint16_t>((crc >> 8) ^ crctable[(crc ^ byte) & 0xFF]);
}

// Feeds DATA[N-1] down to DATA[0] into CRC and returns the new checksum.
// N is at most CRC_BLOCK_SIZE; the caller cuts the blocks.
uint16_t crc_block(uint16_t crc, const unsigned char *data, size_t n);

// Reads the next block of FILE into BLOCK (CRC_BLOCK_SIZE bytes). *N is
// CRC_BLOCK_SIZE except for the file's last block, and 0 at its end. A read
// may deliver fewer bytes than asked before the end (a device, a network
// drive): those are followed up, so that block boundaries stay fixed by file
// position. A failing read is returned at once and not retried.
int crc_read_block(os_file file, unsigned char *block, size_t *n);

#endif
