// copy_file, linked with the host platform layer: its progress dots, the
// bytes it carries, what it refuses, and the failures it must not report
// as a copy (through the layer's system call table).
#include <errno.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_disk.h"
#include "installer/installer.h"

namespace fs = std::filesystem;

namespace {

// Drive C: and D: both map the tree's c, so one file has two drive letters.
class CopyFile : public HostDisk {
  protected:
    CopyFile() : HostDisk("CD") {}
    void SetUp() override
    {
        HostDisk::SetUp();
        tree_.mkdir("c/sub");
    }

    void write(const std::string &name, const std::string &content)
    {
        tree_.write("c/" + name, content);
    }
    std::string read(const std::string &name)
    {
        return tree_.read("c/" + name);
    }
    bool exists(const std::string &name)
    {
        return tree_.exists("c/" + name);
    }
    void make_read_only(const std::string &name)
    {
        fs::permissions(tree_.path("c/" + name), fs::perms::owner_write, fs::perm_options::remove);
    }
};

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return s;
}

TEST_F(CopyFile, DotsPerBlock)
{
    // One dot before the loop, one per 1,024-byte pass (the last one reads
    // less, possibly nothing), one at the end.
    const struct {
        size_t size;
        int dots;
    } cases[] = {{0, 3},    {1, 3},      {1023, 3},   {1024, 4},   {1025, 4},     {3072, 6},
                 {5000, 7}, {65535, 66}, {65536, 67}, {65537, 67}, {131072, 131}, {200003, 198}};
    for (auto c : cases) {
        SCOPED_TRACE(c.size);
        write("in.dat", pattern(c.size));
        host_disk::forget_output();
        EXPECT_EQ(copy_file("c:\\in.dat", "c:\\sub\\out.dat"), 0);
        EXPECT_EQ(host_disk::dots(), c.dots);
        EXPECT_EQ(read("sub/out.dat"), pattern(c.size));
    }
}

TEST_F(CopyFile, EveryByteValueUnchanged)
{
    std::string all;
    for (int round = 0; round < 5; round++)
        for (int b = 0; b < 256; b++)
            all += static_cast<char>(b);
    all += "\x1a\r\n\x1a";  // Ctrl-Z and line ends at the very end too
    write("in.bin", all);
    EXPECT_EQ(copy_file("in.bin", "out.bin"), 0);
    EXPECT_EQ(read("out.bin"), all);
}

TEST_F(CopyFile, LongerDestinationIsCut)
{
    write("in.dat", "short");
    write("out.dat", std::string(3000, 'L'));
    EXPECT_EQ(copy_file("in.dat", "out.dat"), 0);
    EXPECT_EQ(read("out.dat"), "short");
}

TEST_F(CopyFile, SameFileUnderAnySpellingIsRefused)
{
    write("sub/file.dat", "original");
    const char *spellings[] = {
        "c:\\sub\\file.dat",           // the same text
        "C:\\SUB\\FILE.DAT",           // letter case
        "sub\\file.dat",               // relative to the current directory
        "\\sub\\file.dat",             // without the drive
        "c:sub\\file.dat",             // drive without the root
        "c:\\sub\\.\\file.dat",        // "."
        "c:\\sub\\..\\sub\\file.dat",  // ".."
        "c:/sub/file.dat",             // the other separator
        "d:\\sub\\file.dat",           // another drive letter for the same disk
    };
    for (const char *destination : spellings) {
        SCOPED_TRACE(destination);
        host_disk::forget_output();
        EXPECT_EQ(copy_file("c:\\sub\\file.dat", destination), -1);
        EXPECT_EQ(host_disk::dots(), 0);
        EXPECT_EQ(read("sub/file.dat"), "original");
    }
}

TEST_F(CopyFile, MissingSourceTouchesNothing)
{
    write("out.dat", "kept");
    EXPECT_EQ(copy_file("missing.dat", "out.dat"), -1);
    EXPECT_EQ(copy_file("missing.dat", "new.dat"), -1);
    EXPECT_EQ(host_disk::dots(), 0);
    EXPECT_EQ(read("out.dat"), "kept");
    EXPECT_FALSE(exists("new.dat"));
}

TEST_F(CopyFile, DestinationThatCannotBeOpened)
{
    write("in.dat", "data");
    write("locked.dat", "kept");
    make_read_only("locked.dat");
    EXPECT_EQ(copy_file("in.dat", "locked.dat"), -1);
    EXPECT_EQ(copy_file("in.dat", "nodir\\out.dat"), -1);
    EXPECT_EQ(host_disk::dots(), 0);
    EXPECT_EQ(read("locked.dat"), "kept");
    EXPECT_FALSE(exists("nodir"));
}

// Fault injection: every open is paired with a close, whatever fails.
using host_disk::faults;
using host_disk::open_fds;

class CopyFileFaults : public CopyFile {
  protected:
    void SetUp() override
    {
        CopyFile::SetUp();
        write("in.dat", pattern(4000));
    }
};

TEST_F(CopyFileFaults, FullDiskIsNoCopy)
{
    const size_t budgets[] = {0, 100, 1024, 2500, 3999};
    for (size_t budget : budgets) {
        SCOPED_TRACE(budget);
        faults.room = budget;
        EXPECT_EQ(copy_file("in.dat", "out.dat"), -1);
        EXPECT_TRUE(open_fds.empty());
    }
    faults.room = 4000;
    host_disk::forget_output();
    EXPECT_EQ(copy_file("in.dat", "out.dat"), 0);
    EXPECT_EQ(host_disk::dots(), 6);
}

// A copy cut short by a full disk shows the dots of the blocks it got to:
// one for each block written, one for the block that did not fit.
TEST_F(CopyFileFaults, DotsOfACopyCutShortByAFullDisk)
{
    write("big.dat", pattern(200000));
    for (size_t budget : {size_t{0}, size_t{1024}, size_t{65535}, size_t{65536}, size_t{70000}}) {
        SCOPED_TRACE(budget);
        faults.room = budget;
        host_disk::forget_output();
        EXPECT_EQ(copy_file("big.dat", "out.dat"), -1);
        EXPECT_EQ(host_disk::dots(), static_cast<int>(1 + budget / 1024 + 1));
        EXPECT_FALSE(exists("out.dat"));
    }
}

TEST_F(CopyFileFaults, FailingCloseOfTheDestinationIsNoCopy)
{
    faults.fail_close_of_written = true;
    EXPECT_EQ(copy_file("in.dat", "out.dat"), -1);
    EXPECT_TRUE(open_fds.empty());
}

TEST_F(CopyFileFaults, FailingReadIsNoCopy)
{
    faults.read_errno = EIO;
    EXPECT_EQ(copy_file("in.dat", "out.dat"), -1);
    EXPECT_TRUE(open_fds.empty());
}

TEST_F(CopyFileFaults, EveryPathClosesItsFiles)
{
    EXPECT_EQ(copy_file("in.dat", "out.dat"), 0);
    write("locked.dat", "");
    make_read_only("locked.dat");
    EXPECT_EQ(copy_file("in.dat", "locked.dat"), -1);
    EXPECT_EQ(copy_file("missing.dat", "out.dat"), -1);
    EXPECT_TRUE(open_fds.empty());
}

}  // namespace
