// The package stub's payload reader: the input is the whole package file,
// unpacked with -o into C:\TARGET of an in-memory disk that already holds
// two files. Whatever the bytes, the stub writes only plain names inside
// C:\TARGET, leaves none of its own working files, never changes its own
// package, writes nothing when it ends with status 2, closes every file it
// opened, and every file it leaves under a name of the archive is that
// entry's whole data: its size and CRC-32 are those the archive records.
//
// Then once more where a run was cut short between its renames: CONFIG.SYS
// is aside as LETMEOUT.OLD, with the journal that names it. Whatever the
// bytes, the same holds, and CONFIG.SYS is back: the old one, or an
// entry's whole data.
//
// And listed and tested there (-l, -t): whatever the bytes, neither changes
// anything, not even what the cut-short run left.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "common/console.h"
#include "fake_platform.h"
#include "platform/platform.h"
#include "support.h"
#include "tools/letmeout/unpack.h"

namespace {

const std::string DIRECTORY = "C:\\TARGET";
const std::string PACKAGE = "C:\\TARGET\\LETMEOUT.EXE";

using support::bitwise_crc32;
using support::upper;

uint32_t le(const std::string &s, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Every central directory record anywhere in the input: what the file of
// that name may hold.
std::multimap<std::string, std::pair<uint32_t, uint32_t>> recorded(const std::string &package)
{
    std::multimap<std::string, std::pair<uint32_t, uint32_t>> records;
    for (size_t at = package.find("PK\1\2"); at != std::string::npos && at + 46 <= package.size();
         at = package.find("PK\1\2", at + 1)) {
        size_t length = le(package, at + 28, 2);
        if (at + 46 + length > package.size())
            continue;
        records.emplace(upper(package.substr(at + 46, length)),
                        std::make_pair(le(package, at + 16, 4), le(package, at + 24, 4)));
    }
    return records;
}

// A plain DOS file name directly in the target directory, no device.
void check_place(const std::string &full)
{
    if (full.compare(0, DIRECTORY.size() + 1, DIRECTORY + "\\") != 0)
        abort();
    std::string name = full.substr(DIRECTORY.size() + 1);
    if (name.empty() || name.size() > 12 || name.find('\\') != std::string::npos || name == "." ||
        name == "..")
        abort();
    std::string base = name.substr(0, name.find('.'));
    for (const char *device : {"CON", "NUL", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1",
                               "LPT2", "LPT3", "CLOCK$"})
        if (base == device)
            abort();
    if (full == PACKAGE)
        abort();
}

const std::string OLD_CONFIG = "the old config.sys";

// Unpacks PACKAGE; with CUT_SHORT, where an earlier run left CONFIG.SYS
// aside.
void unpack(const std::string &package, bool cut_short)
{
    fake::reset();
    fake::files[DIRECTORY].attributes = OS_ATTR_DIRECTORY;
    fake::files[PACKAGE].data = package;
    if (cut_short) {
        fake::files[DIRECTORY + "\\LETMEOUT.OLD"].data = OLD_CONFIG;
        fake::files[DIRECTORY + "\\LETMEOUT.JNL"].data = "CONFIG.SYS\r\n";
    } else {
        fake::files[DIRECTORY + "\\CONFIG.SYS"].data = OLD_CONFIG;
    }
    fake::files[DIRECTORY + "\\KEEP.TXT"] = {"read-only", OS_ATTR_READ_ONLY};
    fake::files["C:\\OUTSIDE.TXT"].data = "outside";
    fake::current_dir[2] = "TARGET";
    fake::on_change = check_place;
    std::map<std::string, fake::File> before = fake::files;
    if (cut_short) {
        // As the next run finds it once it has put the old file back.
        before.erase(DIRECTORY + "\\LETMEOUT.OLD");
        before.erase(DIRECTORY + "\\LETMEOUT.JNL");
        before[DIRECTORY + "\\CONFIG.SYS"].data = OLD_CONFIG;
    }

    int status = fake::run([] { exit_process(run_package(UNPACK, true, PACKAGE.c_str())); });

    if (status != 0 && status != 1 && status != 2)
        abort();
    if (fake::open_handles != 0)
        abort();
    if (fake::files[PACKAGE].data != package || fake::files["C:\\OUTSIDE.TXT"].data != "outside")
        abort();
    if (status == 2 && !cut_short && fake::changes.size() != 0)
        abort();
    auto same = [](const fake::File &a, const fake::File &b) {
        return a.data == b.data && a.attributes == b.attributes;
    };
    if (status == 2 && cut_short) {
        if (fake::files.size() != before.size())
            abort();
        for (const auto &[name, file] : before)
            if (fake::files.count(name) == 0 || !same(fake::files[name], file))
                abort();
    }
    auto records = recorded(package);
    for (const auto &[name, file] : fake::files) {
        auto old = before.find(name);
        if (old != before.end() && same(old->second, file))
            continue;
        if (name.compare(0, DIRECTORY.size() + 1, DIRECTORY + "\\") != 0)
            abort();
        std::string entry = name.substr(DIRECTORY.size() + 1);
        if (entry.rfind("LETMEOUT.", 0) == 0)
            abort();  // a working file left behind
        bool whole = false;
        auto range = records.equal_range(entry);
        for (auto it = range.first; it != range.second; ++it)
            whole = whole || (it->second.second == file.data.size() &&
                              it->second.first == bitwise_crc32(file.data));
        if (!whole)
            abort();
    }
    // A file that is replaced comes back under its name; none may go.
    for (const auto &[name, file] : before)
        if (fake::files.count(name) == 0)
            abort();
}

// Lists or tests PACKAGE (MODE LIST or TEST) where a run was cut short.
void look(const std::string &package, run_mode mode)
{
    fake::reset();
    fake::files[DIRECTORY].attributes = OS_ATTR_DIRECTORY;
    fake::files[PACKAGE].data = package;
    fake::files[DIRECTORY + "\\LETMEOUT.OLD"].data = OLD_CONFIG;
    fake::files[DIRECTORY + "\\LETMEOUT.JNL"].data = "CONFIG.SYS\r\n";
    fake::current_dir[2] = "TARGET";
    std::map<std::string, fake::File> before = fake::files;

    int status = fake::run([&] { exit_process(run_package(mode, false, PACKAGE.c_str())); });

    if (status != 0 && status != 1 && status != 2)
        abort();
    if (fake::open_handles != 0 || !fake::changes.empty() || fake::files.size() != before.size())
        abort();
    for (const auto &[name, file] : before)
        if (fake::files.count(name) == 0 || fake::files[name].data != file.data)
            abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string package(reinterpret_cast<const char *>(data), size);
    unpack(package, false);
    unpack(package, true);
    look(package, LIST);
    look(package, TEST);
    return 0;
}
