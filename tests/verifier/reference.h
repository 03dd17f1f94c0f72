// The checksum computed the plain way, independently of the program code:
// reverse each 16,384-byte block, then a bitwise CRC-16/ARC over the result.
#ifndef TESTS_VERIFIER_REFERENCE_H
#define TESTS_VERIFIER_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <string>

namespace reference {

inline uint16_t crc16_arc(uint16_t crc, const std::string &bytes)
{
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

inline uint16_t checksum(const std::string &data)
{
    uint16_t crc = 0;
    for (size_t at = 0; at < data.size(); at += 16384) {
        std::string block = data.substr(at, 16384);
        std::reverse(block.begin(), block.end());
        crc = crc16_arc(crc, block);
    }
    return crc;
}

// Bytes i mod 256, the pattern of the documented values.
inline std::string counting(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++)
        data[i] = static_cast<char>(i & 0xFF);
    return data;
}

// Reproducible bytes without structure.
inline std::string noise(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<char>(seed >> 16);
    }
    return data;
}

}  // namespace reference

#endif
