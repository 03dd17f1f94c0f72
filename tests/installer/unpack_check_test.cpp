// Whether the package really unpacked, through the real installer and its
// tools: a package that is cut, damaged, unsafe or never run stops the
// install with code 7 before a product file is touched; a whole package of
// any layout the stub unpacks installs exactly as before.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fixture.h"
#include "product_package.h"
#include "tests/tools/zip_builder.h"

namespace installer_test {
namespace {

using tools_test::build_zip;
using tools_test::ZipEntry;

using support::PACKAGE_FILES;

std::string content_of(const std::string &file, const std::string &version = "1")
{
    return support::package_file_content(file, version);
}

std::string cannot_be_read(const std::string &archive)
{
    return "The package cannot be read: " + archive + " is damaged.";
}

std::string did_not_unpack(const std::string &file)
{
    return "The package did not unpack: " + file + " is missing or damaged.";
}

std::string host_stub()
{
    return support::read_file(support::bin("letmeout"));
}

std::vector<ZipEntry> package_entries()
{
    std::vector<ZipEntry> entries;
    for (const std::string &f : PACKAGE_FILES) {
        ZipEntry e;
        e.name = f;
        e.data = content_of(f);
        entries.push_back(e);
    }
    return entries;
}

// What mkpackage makes of the package files of VERSION, with the contents
// in CHANGED instead where given.
std::string made_package(const std::string &version = "1",
                         const std::map<std::string, std::string> &changed = {})
{
    support::TempTree staging;
    std::vector<std::string> args = {"-o", staging.path("out.z")};
    for (const std::string &f : PACKAGE_FILES) {
        auto it = changed.find(f);
        staging.write("files/" + f, it != changed.end() ? it->second : content_of(f, version));
        args.push_back(staging.path("files/" + f));
    }
    auto result = support::run(support::bin("mkpackage"), {.args = args});
    EXPECT_EQ(result.status, 0) << result.err;
    return staging.read("out.z");
}

// PACKAGE with one bit of the first copy of TEXT flipped.
std::string flipped(std::string package, const std::string &text)
{
    size_t at = package.find(text);
    EXPECT_NE(at, std::string::npos) << text << " is not stored as it is";
    if (at != std::string::npos)
        package[at + text.size() / 2] ^= 0x01;
    return package;
}

// The floppy: A:\AUINSTAL.EXE, the show settings file and, for each run,
// a package.
class Floppy {
  public:
    Floppy()
    {
        d.put_installer("a/AUINSTAL.EXE");
        d.write("a/lumarc.ssf", std::string(2100, 's'));
    }

    support::RunResult update(const std::string &package, bool comspec = true)
    {
        d.write("a/auinstal.z", package);
        return d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}, .comspec = comspec});
    }

    // The dots of the deployment, up to the check.
    size_t deploy_dots() const
    {
        return 6 + copy_dots(file_size(d.host("a/AUINSTAL.EXE"))) +
               2 * copy_dots(file_size(d.host("a/auinstal.z")));
    }

    std::string stopped(const std::string &message) const
    {
        return BANNER + WAIT_LINES + dots(deploy_dots()) + "\n" + message + outcome(7);
    }

    std::string installed() const
    {
        return BANNER + WAIT_LINES + dots(deploy_dots() + arrange_dots(3) + copy_dots(2100) + 1) +
               "\nUse aurora.bat to run software.\n" + outcome(0);
    }

    Drives d;
};

struct Broken {
    std::string what;
    std::function<std::string()> package;
    std::string message;
    bool comspec = true;
    // In the program directory before the run: files (below the tree) and,
    // ending in '/', directories.
    std::map<std::string, std::string> before = {};
};

// The package's files as an earlier unpacking left them, but for CHANGED.
std::map<std::string, std::string> unpacked_before(const std::string &changed,
                                                   const std::string &content)
{
    std::map<std::string, std::string> files;
    for (const std::string &f : PACKAGE_FILES)
        files["c/aurora/" + f] = content_of(f);
    files.erase("c/aurora/" + changed);
    files["c/aurora/" + changed + (content.empty() ? "/" : "")] = content;
    return files;
}

std::vector<Broken> broken_packages()
{
    std::vector<Broken> rows = {
        {"cut by one byte",
         [] {
             std::string p = made_package();
             p.pop_back();
             return p;
         },
         cannot_be_read("auinstal.z")},
        {"nothing after the stub", [] { return host_stub(); }, cannot_be_read("auinstal.z")},
        {"the end record without its directory",
         [] {
             std::string p = made_package();
             return host_stub() + p.substr(p.size() - 22);
         },
         cannot_be_read("auinstal.z")},
        {"a directory of more records than its end record counts",
         [] {
             std::string p = build_zip(host_stub(), package_entries());
             p[p.size() - 14]--;  // entries on this disk
             p[p.size() - 12]--;  // entries in all
             return p;
         },
         cannot_be_read("auinstal.z")},
        {"a byte flipped in a file's data",
         [] { return flipped(made_package(), content_of("470os.pif")); },
         did_not_unpack("470os.pif")},
        {"never run: no command interpreter", [] { return made_package(); },
         did_not_unpack("470os.exe"), false},
        // Nothing unpacked over files that are there already: those that are
        // whole pass, by size and CRC, and only a plain file does.
        {"a file of other bytes of the same size, nothing unpacked", [] { return made_package(); },
         did_not_unpack("470os.vin"), false, unpacked_before("470os.vin", content_of("470os.vix"))},
        {"a directory of a file's name, nothing unpacked", [] { return made_package(); },
         did_not_unpack("autoexec.pct"), false, unpacked_before("autoexec.pct", "")},
    };
    // Names that are no plain DOS name in the program directory: the stub
    // refuses the package with them and unpacks none of it.
    for (const char *name :
         {"sub\\hwprobe.exe", "c:hwprobe.exe", "nul.txt", "hwprobe.exe.", "introvue.exe2", ".."}) {
        rows.push_back({std::string("an entry named ") + name,
                        [name] {
                            std::vector<ZipEntry> entries = package_entries();
                            ZipEntry bad;
                            bad.name = name;
                            bad.data = "hostile";
                            entries.push_back(bad);
                            return build_zip(host_stub(), entries);
                        },
                        cannot_be_read("auinstal.z")});
    }
    return rows;
}

TEST(UnpackCheck, WhatDidNotUnpackEndsTheRunBeforeTheProductFiles)
{
    for (const Broken &b : broken_packages()) {
        SCOPED_TRACE(b.what);
        Floppy f;
        for (const auto &[path, content] : b.before) {
            if (path.back() == '/')
                f.d.tree.mkdir(path);
            else
                f.d.write(path, content);
        }
        auto result = f.update(b.package(), b.comspec);
        EXPECT_EQ(result.status, 7);
        EXPECT_EQ(result.out, f.stopped(b.message));
        EXPECT_FALSE(f.d.exists("c/aurora/letmeout.exe"));
        EXPECT_FALSE(f.d.exists("c/aurora/aurora.bat"));
        EXPECT_FALSE(f.d.exists("c/shows/lumarc.ssf"));
    }
}

// Over an earlier install, a package that does not unpack leaves that
// install as it was: before, its product program was deleted for one that
// never arrived, and the run still reported success.
TEST(UnpackCheck, AFailedUpdateKeepsTheEarlierInstall)
{
    const struct {
        const char *what;
        std::function<std::string()> package;
        bool comspec;
        std::string message;
    } updates[] = {
        {"no command interpreter", [] { return made_package("2"); }, false,
         did_not_unpack("470os.exe")},
        {"cut by one byte",
         [] {
             std::string p = made_package("2");
             p.pop_back();
             return p;
         },
         true, cannot_be_read("auinstal.z")},
        {"a byte flipped in the product program",
         [] { return flipped(made_package("2"), content_of("470os.exe", "2")); }, true,
         did_not_unpack("470os.exe")},
    };
    for (const auto &u : updates) {
        SCOPED_TRACE(u.what);
        Floppy f;
        ASSERT_EQ(f.update(made_package("1")).status, 0);
        std::string batch = f.d.read("c/aurora/aurora.bat");
        auto result = f.update(u.package(), u.comspec);
        EXPECT_EQ(result.status, 7);
        EXPECT_EQ(result.out, f.stopped(u.message));
        EXPECT_EQ(f.d.read("c/aurora/470au.exe"), content_of("470os.exe"));
        EXPECT_EQ(f.d.read("c/aurora/aurora.pif"), content_of("470os.pif"));
        EXPECT_EQ(f.d.read("c/aurora/aurora.bat"), batch);
    }
}

// Layouts the stub unpacks, each an install exactly as with mkpackage's.
TEST(UnpackCheck, WholePackagesInstallAsBefore)
{
    const struct {
        const char *what;
        std::function<std::string()> package;
    } layouts[] = {
        {"as mkpackage makes it", [] { return made_package(); }},
        {"files of several blocks, deflated",
         [] {
             return made_package("1", {{"470os.exe", std::string(5000, 'x')},
                                       {"479os.exe", std::string(3000, 'y')}});
         }},
        {"a file of several blocks, stored",
         [] {
             std::vector<ZipEntry> entries = package_entries();
             entries[0].data = std::string(5000, 'x');
             return build_zip(host_stub(), entries);
         }},
        {"an empty file",
         [] {
             return made_package("1", {{"470os.vin", ""}});
         }},
        {"an archive appended to the stub as it stands",
         [] { return host_stub() + build_zip("", package_entries()); }},
        {"a comment after the end record",
         [] {
             std::string p = build_zip(host_stub(), package_entries());
             std::string comment(3000, 'c');
             p[p.size() - 2] = static_cast<char>(comment.size() & 0xFF);
             p[p.size() - 1] = static_cast<char>(comment.size() >> 8);
             return p + comment;
         }},
        {"names in upper case",
         [] {
             std::vector<ZipEntry> entries = package_entries();
             for (ZipEntry &e : entries)
                 e.name = support::upper(e.name);
             return build_zip(host_stub(), entries);
         }},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.what);
        Floppy f;
        auto result = f.update(l.package());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, f.installed());
        EXPECT_TRUE(f.d.exists("c/aurora/470au.exe"));
        EXPECT_TRUE(f.d.exists("c/shows/lumarc.ssf"));
    }
}

// The installer's own name gives the archive's; a character in it that
// may act on the terminal (here CSI of the 8-bit control set) is shown as
// '?'.
TEST(UnpackCheck, TheArchiveNameIsPrintedSafely)
{
    Floppy f;
    f.d.put_installer("a/AU\x9b"
                      "1.EXE");
    std::string p = made_package();
    p.pop_back();
    f.d.write("a/au\x9b"
              "1.z",
              p);
    auto result = f.d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"},
                           .program = "a/AU\x9b"
                                      "1.EXE",
                           .comspec = true});
    EXPECT_EQ(result.status, 7);
    size_t copies = copy_dots(file_size(f.d.host("a/AU\x9b"
                                                 "1.EXE"))) +
                    2 * copy_dots(p.size());
    EXPECT_EQ(result.out, BANNER + WAIT_LINES + dots(6 + copies) + "\n" + cannot_be_read("au?1.z") +
                              outcome(7));
}

}  // namespace
}  // namespace installer_test
