// The one reader of a package's central directory, over archives made
// wrong on purpose: where the archive lies (after a stub, its offsets from
// the file's start or from its own), the walk's end, and each bounds check
// at its edge.
#include "common/zip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tools/zip_builder.h"

namespace {

using tools_test::build_zip;
using tools_test::ZipEntry;

std::string file;  // the file the reader reads

bool read_file_at(uint32_t position, void *dest, size_t size)
{
    if (position > file.size() || file.size() - position < size)
        return false;
    std::memcpy(dest, file.data() + position, size);
    return true;
}

struct Walked {
    zip_end_result found = ZIP_END_NONE;
    zip_end end{};
    std::vector<std::string> names;
    std::vector<uint32_t> offsets;
    zip_record_result last = ZIP_RECORD_OK;
};

// Opens FILE through a block of BLOCK bytes and walks its records, keeping
// KEEP bytes of each name.
Walked walk(size_t block = 64, unsigned keep = 12)
{
    static unsigned char buffer[4096];
    zip_directory d;
    Walked w;
    w.found =
        zip_directory_open(&d, read_file_at, static_cast<uint32_t>(file.size()), buffer, block);
    if (w.found != ZIP_END_FOUND)
        return w;
    w.end = d.end;
    zip_walk_start(&d);
    zip_central_record r;
    std::vector<char> name(keep + 1, '#');
    while ((w.last = zip_walk_next(&d, &r, name.data(), keep)) == ZIP_RECORD_OK) {
        w.names.push_back(name.data());
        w.offsets.push_back(r.local_offset);
    }
    return w;
}

// The end record's fields: the last 22 bytes of an archive without comment.
void put16_at(size_t at, uint32_t v)
{
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

const std::vector<ZipEntry> three = {{"a.txt", "one"}, {"readme.txt", "two!"}, {"c.dat", ""}};

TEST(ZipDirectory, FindsTheArchiveWhereverItsOffsetsCountFrom)
{
    const std::string stub(1000, 'S');
    for (bool appended : {false, true}) {
        SCOPED_TRACE(appended ? "appended to the stub" : "offsets from the file's start");
        // Appended: the archive's offsets count from its own start.
        file = appended ? stub + build_zip("", three) : build_zip(stub, three);
        for (size_t block : {size_t{46}, size_t{64}, size_t{4096}}) {
            Walked w = walk(block);
            ASSERT_EQ(w.found, ZIP_END_FOUND);
            EXPECT_EQ(w.end.base, appended ? stub.size() : 0u);
            EXPECT_EQ(w.end.entries, 3u);
            EXPECT_EQ(w.names, (std::vector<std::string>{"a.txt", "readme.txt", "c.dat"}));
            EXPECT_EQ(w.offsets.front(), appended ? 0u : stub.size());
            EXPECT_EQ(w.last, ZIP_RECORD_END);
        }
    }
    // A name longer than what is kept is cut there, NUL-terminated.
    file = build_zip("", three);
    EXPECT_EQ(walk(64, 4).names, (std::vector<std::string>{"a.tx", "read", "c.da"}));
}

TEST(ZipDirectory, EachBoundIsCheckedAtItsEdge)
{
    const size_t end_record = 22;
    struct Case {
        const char *what;
        void (*spoil)();
        size_t records;  // read before the walk stops
        zip_record_result last;
    };
    const Case cases[] = {
        {"a whole archive", [] {}, 3, ZIP_RECORD_END},
        {"more records than the end record counts",
         [] {
             put16_at(file.size() - end_record + 8, 2);
             put16_at(file.size() - end_record + 10, 2);
         },
         2, ZIP_RECORD_SURPLUS},
        {"fewer records than it counts",
         [] {
             put16_at(file.size() - end_record + 8, 4);
             put16_at(file.size() - end_record + 10, 4);
         },
         3, ZIP_RECORD_NONE},
        {"a name that runs past the directory",
         [] {
             size_t central = file.size() - end_record - (46 + 5) - (46 + 10) - (46 + 5);
             put16_at(central + 2 * 46 + 5 + 10 + ZIP_CENTRAL_NAME_LENGTH, 6);
         },
         2, ZIP_RECORD_CUT},
        {"data at the very start of the directory",
         [] {
             size_t central = file.size() - end_record - (46 + 5) - (46 + 10) - (46 + 5);
             put16_at(central + ZIP_CENTRAL_LOCAL_OFFSET, static_cast<uint32_t>(central - 700));
             put16_at(central + ZIP_CENTRAL_LOCAL_OFFSET + 2, 0);
         },
         3, ZIP_RECORD_END},
        {"data past the start of the directory",
         [] {
             size_t central = file.size() - end_record - (46 + 5) - (46 + 10) - (46 + 5);
             put16_at(central + ZIP_CENTRAL_LOCAL_OFFSET, static_cast<uint32_t>(central - 700 + 1));
             put16_at(central + ZIP_CENTRAL_LOCAL_OFFSET + 2, 0);
         },
         0, ZIP_RECORD_OUTSIDE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Appended to a stub of 700 bytes: offsets count from the archive.
        file = std::string(700, 'S') + build_zip("", three);
        c.spoil();
        Walked w = walk();
        ASSERT_EQ(w.found, ZIP_END_FOUND);
        EXPECT_EQ(w.names.size(), c.records);
        EXPECT_EQ(w.last, c.last);
    }
}

}  // namespace
