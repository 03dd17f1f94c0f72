// What the tests' product packages carry: the generic program files of both
// families, the start-up files and the tools the loader batch file runs.
#ifndef TESTS_SUPPORT_PRODUCT_PACKAGE_H
#define TESTS_SUPPORT_PRODUCT_PACKAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

namespace support {

inline const std::vector<std::string> PACKAGE_FILES = {
    "470os.exe",   "470os.pif",   "470os.vin",   "470au.vin",    "470vp.vin",    "479os.exe",
    "479os.pif",   "479os.vin",   "config.sys",  "autoexec.bat", "autoexec.pct", "autoexec.tst",
    "470code.rec", "470boot.rec", "hwprobe.exe", "introvue.exe",
};

// The content of FILE in a package of VERSION: each file of each version
// tells which it is.
inline std::string package_file_content(const std::string &file, const std::string &version = "1")
{
    return "package " + version + ": " + file + "\r\n";
}

// What a force run cut off in the middle of config.sys's swap leaves on C:
// besides the two files: the record that says they are its own, with the
// size and CRC-32 of the root file it put aside.
inline std::string swap_record(const std::string &aside)
{
    std::string r = "DPS1";
    r += '\0';  // config.sys
    r += '\1';  // there was a root file
    for (uint32_t value : {bitwise_crc32(aside), static_cast<uint32_t>(aside.size())})
        for (int i = 0; i < 4; i++)
            r += static_cast<char>(value >> (8 * i));
    return r;
}

}  // namespace support

#endif
