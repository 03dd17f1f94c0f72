// The host build's read-ahead on worker threads against the checksum
// computed when asked (one thread), over the in-memory stand-in: random
// lists of files of every size around the span edges, reads that come in
// short pieces, reads and list reads that fail part-way. Whatever the
// threads and the spans, check must write, count and flag exactly what it
// does on one thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "tests/support/fake_platform.h"
#include "verifier/ahead_host.h"
#include "verifier/verifile.h"

namespace {

const long B = 16384;

struct Outcome {
    std::string out;
    std::string err;
    int32_t num = 0;
    int16_t flag = 0;
};

bool operator==(const Outcome &a, const Outcome &b)
{
    return a.out == b.out && a.err == b.err && a.num == b.num && a.flag == b.flag;
}

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    return os << "num " << o.num << ", flag " << o.flag
              << "\nout: " << testing::PrintToString(o.out)
              << "\nerr: " << testing::PrintToString(o.err);
}

// check() over the stand-in's files with THREADS threads (1: none), spans
// of SPAN bytes.
Outcome run_check(int threads, long span)
{
    fake::environment["VERIFILE_THREADS"] = std::to_string(threads);
    fake::environment["VERIFILE_SPAN"] = std::to_string(span);
    crc_ahead_restart();
    num = 0;
    flag = 0;
    check();
    Outcome o{fake::output(), fake::err, num, flag};
    fake::out.clear();
    fake::err.clear();
    EXPECT_EQ(0, fake::open_handles) << "a handle was left open";
    return o;
}

class ReadAhead : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fake::reset();
    }
    void TearDown() override
    {
        crc_ahead_restart();
    }
};

std::string hex(uint16_t value)
{
    char text[8];
    snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Files of sizes around the block and span edges, some read in short
// pieces, some failing part-way; and a list of entries that match, differ,
// name missing files or names too long, with blank, incomplete and long
// lines among them; now and then a list that fails part-way.
void random_world(std::mt19937 &random)
{
    fake::reset();
    const long sizes[] = {0,         1,         3,           4096,      B - 1,
                          B,         B + 1,     2 * B,       2 * B + 1, 3 * B,
                          3 * B + 5, 4 * B - 1, 7 * B + 100, 12 * B,    20 * B + 1};
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++) {
        std::string name = "f" + std::to_string(i) + ".dat";
        long size = sizes[random() % (sizeof sizes / sizeof sizes[0])];
        fake::File file{
            reference::noise(static_cast<size_t>(size), static_cast<uint32_t>(random()))};
        if (random() % 4 == 0)
            file.piece = 1 + random() % (2 * B);
        if (size > 0 && random() % 6 == 0)
            file.fail_at = static_cast<long>(random() % static_cast<unsigned long>(size));
        fake::file(name) = file;
        names.push_back(name);
    }
    std::string list;
    int lines = 1 + static_cast<int>(random() % 120);
    for (int i = 0; i < lines; i++) {
        const std::string &name = names[random() % names.size()];
        switch (random() % 10) {
        case 0:
            list += "\r\n";
            break;
        case 1:
            list += random() % 2 ? "39d9\n" : "zz.txt\n";
            break;
        case 2:
            list += hex(static_cast<uint16_t>(random())) + " " + name + "\n";
            break;
        case 3:
            list += "0 gone" + std::to_string(i) + ".txt\n";
            break;
        case 4:
            list += "9618 " + std::string(64 + random() % 10, 'n') + "\n";
            break;
        case 5:
            list += hex(reference::checksum(fake::file(name).data)) + std::string(80, ' ') + name +
                    "\n";
            break;
        default:
            list += hex(reference::checksum(fake::file(name).data)) + "  " + name + "\r\n";
        }
    }
    if (random() % 20 == 0)
        list += "\x1a"
                "1234 gone.txt\n";
    fake::File crcfile{list};
    if (random() % 12 == 0)
        crcfile.fail_at = static_cast<long>(random() % (list.size() + 1));
    fake::file("crcfile.crc") = crcfile;
}

TEST_F(ReadAhead, SameAsOneThreadOnRandomLists)
{
    std::mt19937 random(11);
    struct {
        int threads;
        long span;
    } configurations[] = {{2, B}, {3, 2 * B}, {8, B}, {4, 256 * 1024}};
    for (int world = 0; world < 150; world++) {
        random_world(random);
        Outcome one = run_check(1, B);
        for (const auto &c : configurations)
            ASSERT_EQ(one, run_check(c.threads, c.span))
                << "world " << world << ", " << c.threads << " threads, spans of " << c.span;
    }
}

// A file that is shorter when its spans are read than when it was measured
// (cut short while it is checked) fails as a read part-way; one that has
// grown is read on to its end, as on one thread.
TEST_F(ReadAhead, FileThatChangesSizeWhileChecked)
{
    std::string data = reference::noise(8 * B + 77, 5);
    std::string list = hex(reference::checksum(data)) + " f.dat\n";
    fake::file("crcfile.crc") = {list};

    fake::file("f.dat") = {data};
    fake::file("f.dat").end = 12 * B;
    Outcome shorter = run_check(4, B);
    EXPECT_EQ("Unable to open file f.dat\n", shorter.err);
    EXPECT_EQ("File         f.dat is different!\a\n", shorter.out);
    EXPECT_EQ(1, shorter.flag);

    fake::file("f.dat").end = 3 * B;
    Outcome longer = run_check(4, B);
    EXPECT_EQ("", longer.err);
    EXPECT_EQ("[1]\r", longer.out);
    EXPECT_EQ(0, longer.flag);
}

}  // namespace
