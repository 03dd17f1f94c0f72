// The host build's checksum kernels. Each has crc_block's contract (blocks
// of CRC_BLOCK_SIZE, each fed from its last byte to its first) and gives
// exactly crc_bytewise's value; they differ only in speed and in what the
// CPU must have. The binary is built for baseline x86-64, so the wide ones
// are compiled with target attributes and chosen at run time.
#ifndef VERIFIER_CRC_KERNELS_H
#define VERIFIER_CRC_KERNELS_H

#include <stddef.h>
#include <stdint.h>

struct crc_kernel {
    const char *name;
    bool (*supported)();  // whether this CPU can run it
    uint16_t (*run)(uint16_t crc, const unsigned char *data, size_t n);
};

// Slowest first; crc_block runs the last one the CPU supports.
extern const crc_kernel crc_kernels[];
extern const int crc_kernel_count;

// The kernel crc_block runs on this CPU.
const crc_kernel &crc_chosen_kernel();
// The last of LIST's COUNT kernels that this CPU supports and that gives
// crc_bytewise's value over a sample of whole blocks and a short one; the
// first (which must be crc_bytewise's) when none does. The widest kernels
// cannot be tested on every machine that builds them: one that would give a
// wrong checksum on this CPU is passed over rather than trusted.
const crc_kernel &crc_pick_kernel(const crc_kernel *list, int count);
bool crc_kernel_agrees(const crc_kernel &kernel);

// Slicing by 16: sixteen table look-ups per 16 bytes, no dependency between
// them but the XOR at the end. Portable.
uint16_t crc_slice16(uint16_t crc, const unsigned char *data, size_t n);

// Folding with carry-less multiplication, 128, 256 and 512 bits wide:
// PCLMULQDQ with SSE4.1; VPCLMULQDQ with AVX2; VPCLMULQDQ with AVX-512
// (F and BW).
uint16_t crc_clmul128(uint16_t crc, const unsigned char *data, size_t n);
uint16_t crc_clmul256(uint16_t crc, const unsigned char *data, size_t n);
uint16_t crc_clmul512(uint16_t crc, const unsigned char *data, size_t n);
bool crc_has_clmul128();
bool crc_has_clmul256();
bool crc_has_clmul512();

// CRC advanced over N zero bytes: what follows adds nothing to it but
// the shift.
uint16_t crc_advance(uint16_t crc, uint64_t n);

// The checksum of X followed by Y, from FIRST (X's checksum) and SECOND
// (Y's checksum from 0, Y being SECOND_LENGTH bytes). X must be a whole
// number of blocks, so that Y's blocks are cut where the whole file's are.
uint16_t crc_combine(uint16_t first, uint16_t second, uint64_t second_length);

#endif
