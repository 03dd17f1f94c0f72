// The tests' own ZIP writer, independent of mkpackage's, so that archives
// can be made wrong on purpose. Its CRC is the plain bitwise one.
#ifndef TESTS_TOOLS_ZIP_BUILDER_H
#define TESTS_TOOLS_ZIP_BUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace tools_test {

using support::bitwise_crc32;

struct ZipEntry {
    std::string name;
    std::string data;
    // Everything below defaults to a plain stored file made on DOS.
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t made_by = 20;
    uint32_t external = 0x20;
    uint16_t date = (1 << 5) | 1;  // DOS format: 1980-01-01
    uint16_t time = 0;
    bool bad_crc = false;
    std::string local_name;    // the local header's name, when it is to differ
    int64_t stated_size = -1;  // the size both headers claim, when it is to differ
    // The bytes in the archive when they are not DATA itself (deflated with
    // method 8); the headers then give their size as the compressed size.
    std::optional<std::string> packed;
};

// STUB, then the entries' local headers and data, the central directory
// and the end record, offsets counted from the start of the whole.
inline std::string build_zip(const std::string &stub, const std::vector<ZipEntry> &entries)
{
    auto put16 = [](std::string &s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string &s, uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    std::string out = stub;
    std::vector<uint32_t> offsets;
    auto common = [&](std::string &s, const ZipEntry &e, const std::string &name) {
        uint32_t crc = bitwise_crc32(e.data) ^ (e.bad_crc ? 1u : 0u);
        uint32_t size = e.stated_size >= 0 ? static_cast<uint32_t>(e.stated_size)
                                           : static_cast<uint32_t>(e.data.size());
        uint32_t packed_size = e.packed ? static_cast<uint32_t>(e.packed->size()) : size;
        put16(s, e.packed ? 20 : 10);
        put16(s, e.flags);
        put16(s, e.method);
        put16(s, e.time);
        put16(s, e.date);
        put32(s, crc);
        put32(s, packed_size);
        put32(s, size);
        put16(s, static_cast<uint32_t>(name.size()));
        put16(s, 0);
    };
    for (const ZipEntry &e : entries) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        put32(out, 0x04034B50);
        std::string name = e.local_name.empty() ? e.name : e.local_name;
        common(out, e, name);
        out += name;
        out += e.packed ? *e.packed : e.data;
    }
    uint32_t central = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const ZipEntry &e = entries[i];
        put32(out, 0x02014B50);
        put16(out, e.made_by);
        common(out, e, e.name);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, e.external);
        put32(out, offsets[i]);
        out += e.name;
    }
    uint32_t central_size = static_cast<uint32_t>(out.size()) - central;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, central_size);
    put32(out, central);
    put16(out, 0);
    return out;
}

}  // namespace tools_test

#endif
