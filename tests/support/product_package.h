// What the tests' product packages carry: the generic program files of both
// families, the start-up files and the tools the loader batch file runs.
#ifndef TESTS_SUPPORT_PRODUCT_PACKAGE_H
#define TESTS_SUPPORT_PRODUCT_PACKAGE_H

#include <string>
#include <vector>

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

}  // namespace support

#endif
