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
//
// Each build links one definition of crc_block: the byte table loop on DOS
// (crc_plain.cpp), the fastest kernel the CPU supports on the host
// (crc_host.cpp).
#ifndef VERIFIER_CRC_H
#define VERIFIER_CRC_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum { CRC_BLOCK_SIZE = 16384 };

// How many blocks one read asks for. A tiny-model DOS program has 64 KB for
// everything, so it reads one block at a time. The host build sets more
// (VERIFIER_HOST_READ_BLOCKS): on Linux each read has a fixed cost of its
// own besides the copy (the page cache look-up, the access time), and a file
// read in 16 KB pieces takes a good deal longer than the same file read in
// 1 MB pieces, which leaves room for the checksum itself.
#ifndef CRC_READ_BLOCKS
#define CRC_READ_BLOCKS 1
#endif
enum { CRC_READ_SIZE = CRC_READ_BLOCKS * CRC_BLOCK_SIZE };

struct crc_table {
    uint16_t entry[256];
    constexpr uint16_t operator[](unsigned i) const
    {
        return entry[i];
    }
};

// One step of the checksum register: shifting right, XOR-ing in 0xA001
// when a 1 bit falls out. Eight take in a byte; on the register alone, one
// multiplies it by x modulo the polynomial (crc_combine.cpp, crc_clmul.cpp).
constexpr uint16_t crc_step(uint16_t value)
{
    return static_cast<uint16_t>((value & 1) != 0 ? (value >> 1) ^ 0xA001u : value >> 1);
}

// Entry i is the CRC of the single byte i: eight steps.
constexpr crc_table make_crctable()
{
    crc_table table{};
    for (unsigned i = 0; i < 256; i++) {
        uint16_t value = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; bit++)
            value = crc_step(value);
        table.entry[i] = value;
    }
    return table;
}

// Built by the compiler: constant data in the program image, nothing runs
// at start-up.
inline constexpr crc_table crctable = make_crctable();

// One byte into the running checksum.
constexpr uint16_t addcrc(uint16_t crc, unsigned char byte)
{
    return static_cast<uint16_t>((crc >> 8) ^ crctable[(crc ^ byte) & 0xFF]);
}

// Feeds the N bytes at DATA into CRC and returns the new checksum. DATA
// starts on a block boundary of the file: it is cut into blocks of
// CRC_BLOCK_SIZE (only the last may be shorter), each fed from its last
// byte to its first. Any N, 0 included.
uint16_t crc_block(uint16_t crc, const unsigned char *data, size_t n);

// The same, one addcrc per byte: the reference every faster kernel must
// equal, and the DOS build's crc_block.
uint16_t crc_bytewise(uint16_t crc, const unsigned char *data, size_t n);

// Reads the next SIZE bytes of FILE into BUF; SIZE is a whole number of
// blocks. *N is SIZE except at the file's end (0 once it is reached). A
// read may deliver fewer bytes than asked before the end (a device, a
// network drive): those are followed up, so that block boundaries stay
// fixed by file position. A failing read is returned at once and not
// retried.
int crc_read(os_file file, unsigned char *buf, size_t size, size_t *n);

// The checksum of FILE from its current position to its end, read through
// BUF (SIZE bytes, a whole number of blocks). Returns 0, or the error of a
// read that failed part-way, after which *CRC means nothing.
int crc_file(os_file file, unsigned char *buf, size_t size, uint16_t *crc);

// The checksum of the file PATH: opened, read whole through BUF as crc_file
// does, and closed. Returns 0, or the error of the open or of a read that
// failed part-way.
int crc_named_file(const char *path, unsigned char *buf, size_t size, uint16_t *crc);

#endif
