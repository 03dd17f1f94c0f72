// The package stub's reader over the in-memory DOS: what it writes while a
// file inflates far past its size, and its survey of names in packages of
// thousands of entries, more than one pass over the directory takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "tests/faults/hostile_rows.h"
#include "tools/letmeout/unpack.h"

namespace tools_test {
namespace {

const char PACKAGE[] = "C:\\LETMEOUT.EXE";

struct Outcome {
    int status;
    std::string err;
};

// Runs the package of ENTRIES in MODE in C:\ of a fresh in-memory disk.
Outcome run_package_of(const std::vector<ZipEntry> &entries, run_mode mode)
{
    fake::reset();
    fake::files[PACKAGE].data = build_zip("", entries);
    int status = -1;
    fake::run([&status, mode] { status = run_package(mode, true, PACKAGE); });
    return {status, fake::err};
}

ZipEntry file(const std::string &name, const std::string &data = "x")
{
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Deflate data can expand a thousandfold: a file is held to the size the
// directory gives before a byte of more reaches the disk.
TEST(StubReader, AFileInflatingPastItsSizeWritesNoMoreThanItsSize)
{
    ZipEntry bomb = file("BOMB.DAT", std::string(1024, '\0'));
    bomb.method = 8;
    bomb.packed = faults::deflated_zeros(4000);  // about a megabyte
    size_t staged = 0;                           // the most the staged file held
    fake::reset();
    fake::files[PACKAGE].data = build_zip("", {bomb, file("GOOD.TXT")});
    fake::on_change = [&staged](const std::string &name) {
        auto it = fake::files.find(name);
        if (name == "C:\\LETMEOUT.$$$" && it != fake::files.end())
            staged = std::max(staged, it->second.data.size());
    };
    int status = -1;
    fake::run([&status] { status = run_package(UNPACK, true, PACKAGE); });
    EXPECT_EQ(status, EXIT_SOME);
    EXPECT_NE(fake::err.find("not unpacked BOMB.DAT: it is damaged in the package (more data "
                             "than its size says)"),
              std::string::npos)
        << fake::err;
    EXPECT_LE(staged, 1024u);
    EXPECT_EQ(fake::files.count("C:\\BOMB.DAT"), 0u);
    EXPECT_EQ(fake::files.count("C:\\GOOD.TXT"), 1u);
}

std::string folded(std::string name)
{
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Every name of a package of thousands, some repeated far from where they
// first stand, in another case: each repeat is refused, in the order of
// the directory, and no name that stands once.
TEST(StubReader, ARepeatedNameAmongThousandsIsFoundWhereverItStands)
{
    struct Row {
        const char *what;
        unsigned count;
        std::vector<unsigned> repeats;  // positions that take the name of an earlier entry
    };
    const Row rows[] = {
        {"none repeated", 7000, {}},
        {"the first name last", 7000, {6999}},
        {"repeats all along", 9000, {1, 2047, 2048, 4000, 6001, 8999}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<ZipEntry> entries;
        std::string refused;
        std::set<std::string> seen;
        for (unsigned i = 0; i < row.count; i++) {
            char name[16];
            snprintf(name, sizeof name, "F%06u.%c", i, "TXDA"[i % 4]);
            std::string n = name;
            for (unsigned r : row.repeats)
                if (r == i)
                    n = folded(entries[(i * 7919u + 13) % i].name);
            if (!seen.insert(folded(n)).second)
                refused += "letmeout: refused " + n + ": it appears more than once\n";
            entries.push_back(file(n));
        }
        Outcome r = run_package_of(entries, LIST);
        EXPECT_EQ(r.status, row.repeats.empty() ? EXIT_ALL : EXIT_NONE);
        EXPECT_EQ(r.err, refused + (refused.empty() ? "" : "letmeout: nothing listed\n"));
    }
}

// The name the directory gives up to a NUL byte is the name compared: a
// later entry of that name is refused as a repeat, as is the stub's own.
TEST(StubReader, NamesAreComparedAsTheDirectoryGivesThem)
{
    Outcome r = run_package_of({file(std::string("A.TXT\0B", 7)), file("LetMeOut.Exe"),
                                file("a.txt"), file("LETMEOUT.EXE")},
                               LIST);
    EXPECT_EQ(r.status, EXIT_NONE);
    EXPECT_EQ(r.err, "letmeout: refused A.TXT?B: it holds a character that DOS names cannot hold\n"
                     "letmeout: refused a.txt: it appears more than once\n"
                     "letmeout: refused LETMEOUT.EXE: it appears more than once\n"
                     "letmeout: nothing listed\n");
}

}  // namespace
}  // namespace tools_test
