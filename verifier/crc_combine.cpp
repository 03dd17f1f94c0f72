// The checksum of two pieces from the checksums of each.
//
// With no initial value and no final XOR the CRC is linear: the checksum of
// X followed by Y is the checksum of X advanced over |Y| zero bytes, XOR the
// checksum of Y from zero. Advancing over n bytes is multiplying by x^(8n)
// modulo P, the powers taken from a table of x^(8·2^k) by the bits of n, so
// it costs the same for a byte and for 4 GB. Blocks being fed from their
// last byte changes nothing here as long as X is a whole number of blocks:
// the message is then X's blocks, reversed, followed by Y's.
#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

// Polynomials modulo P reflected in 16 bits, as the checksum register holds
// them: bit 15 is x^0, bit 0 is x^15. A step of the register multiplies by
// x (crc_step).
constexpr uint16_t multiply(uint16_t a, uint16_t b)
{
    uint16_t product = 0;
    for (int d = 0; d < 16; d++, a = crc_step(a))
        if ((b & (0x8000u >> d)) != 0)
            product = static_cast<uint16_t>(product ^ a);
    return product;
}

struct power_table {
    uint16_t entry[64];  // x^(8·2^k) mod P
};

constexpr power_table make_powers()
{
    power_table table{};
    uint16_t power = 0x0080;  // x^8
    for (int k = 0; k < 64; k++) {
        table.entry[k] = power;
        power = multiply(power, power);
    }
    return table;
}

constexpr power_table powers = make_powers();

}  // namespace

uint16_t crc_advance(uint16_t crc, uint64_t n)
{
    for (int k = 0; n != 0; k++, n >>= 1)
        if ((n & 1) != 0)
            crc = multiply(crc, powers.entry[k]);
    return crc;
}

uint16_t crc_combine(uint16_t first, uint16_t second, uint64_t second_length)
{
    return static_cast<uint16_t>(crc_advance(first, second_length) ^ second);
}
