// The hostile packages that both stubs, the host's and the DOS one, must
// refuse: rows the tools' own table (tests/tools/package_test.cpp) lacks.
// Every DOS device name with and without extension, more ways to reach
// outside the directory, names that are not what they seem, symbolic
// links, duplicate names, archives cut at other places, and damaged data.
#ifndef TESTS_FAULTS_HOSTILE_ROWS_H
#define TESTS_FAULTS_HOSTILE_ROWS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support.h"
#include "zip_builder.h"

namespace faults {

using tools_test::build_zip;
using tools_test::ZipEntry;

inline ZipEntry file(const std::string &name,
                     const std::string &data = "written by a hostile archive\n")
{
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Deflate data of 1 + 258 * MATCHES zero bytes, made by hand (no zlib on
// the DOS side of the tests): one block of the fixed code, a literal 0 and
// then matches of 258 bytes at distance 1, 13 bits each.
inline std::string deflated_zeros(size_t matches)
{
    std::string out;
    uint32_t bits = 0;
    unsigned count = 0;
    auto put = [&](uint32_t value, unsigned n) {  // N bits, least significant first
        bits |= value << count;
        count += n;
        while (count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    // A Huffman code goes out most significant bit first.
    auto code = [&](uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;)
            put((value >> i) & 1, 1);
    };
    put(1, 1);      // the last block
    put(1, 2);      // of the fixed code
    code(0x30, 8);  // literal 0
    for (size_t i = 0; i < matches; i++) {
        code(0xC5, 8);  // length 258 (symbol 285)
        code(0, 5);     // distance 1
    }
    code(0, 7);  // end of block (symbol 256)
    put(0, 7);   // to the byte
    return out;
}

struct Hostile {
    std::string what;
    std::vector<ZipEntry> entries;
    int status;                         // 2: refused whole, 1: entries refused one by one
    std::vector<std::string> unpacked;  // the files that must appear in C:\WORK
    std::function<void(std::string &, size_t)> damage =
        nullptr;  // to the package, given the stub's size
};

inline std::vector<Hostile> rows()
{
    std::vector<Hostile> r;
    // DOS opens the device whatever the extension: each is refused, and the
    // archive with it.
    for (const char *name :
         {"CON",  "con.txt",  "Aux",  "aux.dat",  "PRN",  "prn.lst",  "NUL",  "nul.txt",
          "COM1", "com1.bat", "COM2", "com2.txt", "Com3", "com3.exe", "COM4", "com4.z",
          "LPT1", "lpt1.txt", "LPT2", "lpt2.prn", "LPT3", "lpt3.dat"})
        r.push_back({std::string("device ") + name, {file(name), file("good.txt")}, 2, {}});
    // Ways out of the directory or onto another drive.
    for (const char *name : {"evil.txt\\", "\\\\host\\share\\evil.txt", ".\\evil.txt",
                             "...\\evil.txt", "sub/..\\..\\evil.txt", "c:\\..\\evil.txt",
                             "d:evil.txt", "\\..\\evil.txt", "/..", "..\\", "./.."})
        r.push_back({std::string("name ") + name, {file("good.txt"), file(name)}, 2, {}});
    // Names that are not what they seem to DOS.
    for (const char *name :
         {"evil.txt.", "evil.txt ", " evil.txt", "evil\x7f.txt", "\xe9vil.txt", "evil.t\x01t"})
        r.push_back({std::string("name ") + name, {file(name)}, 2, {}});
    {
        ZipEntry link = file("good.txt", "../outside.txt");
        link.made_by = 0x0314;
        link.external = 0120777u << 16;
        r.push_back({"a symbolic link among files", {file("a.txt"), link}, 2, {}});
        ZipEntry absolute_link = file("abs.txt", "/etc/passwd");
        absolute_link.made_by = 0x0314;
        absolute_link.external = (0120644u << 16) | 0x20;
        r.push_back({"a symbolic link with DOS attributes", {absolute_link}, 2, {}});
    }
    r.push_back({"the same name twice", {file("a.txt", "first"), file("a.txt", "second")}, 2, {}});
    r.push_back({"the same name in other case", {file("config.sys"), file("CONFIG.SYS")}, 2, {}});
    // The archive is cut, never the stub program in front of it.
    r.push_back({"cut in half",
                 {file("good.txt", std::string(3000, 'g'))},
                 2,
                 {},
                 [](std::string &p, size_t stub) { p.resize(stub + (p.size() - stub) / 2); }});
    r.push_back({"cut to its last byte", {file("good.txt")}, 2, {}, [](std::string &p, size_t) {
                     p.resize(p.size() - 1);
                 }});
    r.push_back(
        {"the end record without its directory",
         {file("good.txt")},
         2,
         {},
         [](std::string &p, size_t stub) { p = p.substr(0, stub) + p.substr(p.size() - 22); }});
    {
        // The CRC is checked over the whole file: damage of several blocks
        // must leave no file, and an older file in place.
        ZipEntry big = file("470os.exe", std::string(5000, 'x'));
        big.bad_crc = true;
        r.push_back(
            {"a CRC mismatch over several blocks", {big, file("good.txt")}, 1, {"good.txt"}});
        ZipEntry old_name = file("config.sys", "damaged in transit");
        old_name.bad_crc = true;
        r.push_back({"a CRC mismatch over an older file", {old_name}, 1, {}});
    }
    {
        // Right size and CRC in the central directory, other bytes in the data.
        r.push_back({"data changed after packing",
                     {file("good.txt", "the real content")},
                     1,
                     {},
                     [](std::string &p, size_t) {
                         size_t at = p.find("the real content");
                         p[at] = 'T';
                     }});
    }
    {
        // A kilobyte by its size, 64 MB when inflated: refused at the first
        // window, long before the disk could fill.
        ZipEntry bomb = file("bomb.dat", std::string(1024, '\0'));
        bomb.method = 8;
        static const std::string zeros = deflated_zeros(260000);
        bomb.packed = zeros;
        r.push_back({"inflates far past its size", {bomb, file("good.txt")}, 1, {"good.txt"}});
    }
    return r;
}

// A test name for row I.
inline std::string row_name(size_t i)
{
    return std::to_string(i) + "_" + support::test_name(rows()[i].what);
}

}  // namespace faults

#endif
