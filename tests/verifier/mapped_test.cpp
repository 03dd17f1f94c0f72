// A file checksummed where it lies in the page cache (crc_mapped), on the
// host backend's descriptors: the same checksum as the reads give, from any
// block boundary and across the mapping's 2 MB windows; a file cut short
// while it is mapped leaves the rest to the reads and ends nothing; and a
// bus error that no checksum causes still ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "reference.h"
#include "support.h"
#include "verifier/read_at.h"

namespace {

const uint64_t B = 16384;
const uint64_t MIB = 1 << 20;

struct MappedFile {
    support::TempTree tree;
    std::string data;
    int fd = -1;

    explicit MappedFile(size_t size) : data(reference::noise(size, static_cast<uint32_t>(size)))
    {
        tree.write("f.dat", data);
        fd = open(tree.path("f.dat").c_str(), O_RDONLY);
    }
    ~MappedFile()
    {
        close(fd);
    }
};

TEST(Mapped, SameChecksumAsTheReads)
{
    struct Case {
        size_t size;
        uint64_t position;
    };
    for (Case c :
         {Case{MIB, 0}, Case{2 * MIB - B, 0}, Case{2 * MIB + B + 7, 0}, Case{5 * MIB + 3, 0},
          Case{5 * MIB + 3, B}, Case{5 * MIB + 3, 2 * MIB - B}, Case{6 * MIB, 3 * MIB}}) {
        MappedFile f(c.size);
        ASSERT_GE(f.fd, 0);
        uint16_t crc = reference::checksum(f.data.substr(0, c.position));
        uint64_t done = crc_mapped(f.fd, c.position, c.size - c.position, &crc);
        uint64_t whole = (c.size - c.position) / B * B;
        EXPECT_EQ(whole, done) << c.size << " from " << c.position;
        EXPECT_EQ(reference::checksum(f.data.substr(0, c.position + done)), crc)
            << c.size << " from " << c.position;
    }
}

TEST(Mapped, LeavesShortOnesAndOddPositionsToTheReads)
{
    MappedFile f(3 * MIB);
    ASSERT_GE(f.fd, 0);
    uint16_t crc = 0x1234;
    EXPECT_EQ(0u, crc_mapped(f.fd, 0, MIB - B, &crc));
    EXPECT_EQ(0u, crc_mapped(f.fd, 100, 2 * MIB, &crc));
    EXPECT_EQ(0x1234, crc);
}

// What was mapped before the cut is checksummed; the window the cut falls
// in is not, and nothing after it.
TEST(Mapped, FileCutShortWhileMapped)
{
    MappedFile f(6 * MIB);
    ASSERT_GE(f.fd, 0);
    ASSERT_EQ(0, truncate(f.tree.path("f.dat").c_str(), static_cast<off_t>(3 * MIB + 5)));
    uint16_t crc = 0;
    EXPECT_EQ(2 * MIB, crc_mapped(f.fd, 0, 6 * MIB, &crc));
    EXPECT_EQ(reference::checksum(f.data.substr(0, 2 * MIB)), crc);
}

TEST(MappedDeathTest, OtherBusErrorsStillEndTheProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    // The handling before is AddressSanitizer's, which reports the fault
    // as an error of its own and ends the process with a status.
    GTEST_SKIP() << "AddressSanitizer handles SIGBUS";
#endif
    EXPECT_EXIT(
        {
            MappedFile f(2 * MIB);
            uint16_t crc = 0;
            crc_mapped(f.fd, 0, 2 * MIB, &crc);  // the handler is in place
            long page = sysconf(_SC_PAGESIZE);
            void *map = mmap(nullptr, 2 * static_cast<size_t>(page), PROT_READ, MAP_SHARED, f.fd,
                             static_cast<off_t>(2 * MIB));  // past the end
            if (map != MAP_FAILED)
                crc = *static_cast<volatile unsigned char *>(map);
            _exit(0);
        },
        testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
