// verifile on worker threads against verifile as the DOS build compiles it
// (nothing read ahead, one thread, one block a read; verifile_sequential,
// on the same host backend), over random lists in one tree of real files:
// standard output, standard error, the two as they interleave, and the exit
// status must be the same byte for byte, for every number of threads and
// span size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference.h"
#include "support.h"

namespace {

const size_t B = 16384;

struct File {
    std::string name;  // as written in the list
    std::string data;
};

// Sizes around the block and span edges, files large enough for spans of
// the default size and for the one thread's checksum of a file in memory
// where it lies (whole 2 MB windows, a block and a byte past them), a
// directory, and files reached through other spellings of their names.
std::vector<File> make_tree(const support::TempTree &tree)
{
    std::vector<File> files;
    size_t sizes[] = {0,
                      1,
                      4096,
                      B - 1,
                      B,
                      B + 1,
                      3 * B,
                      3 * B + 5,
                      7 * B + 100,
                      20 * B + 1,
                      1024 * 1024,
                      2 * 1024 * 1024 + 300 * 1024 + 3,
                      4 * 1024 * 1024 + B + 1};
    for (size_t size : sizes) {
        std::string name = "f" + std::to_string(size) + ".dat";
        files.push_back({name, reference::noise(size, static_cast<uint32_t>(size) + 3)});
        tree.write(name, files.back().data);
    }
    tree.write("sub/inner.txt", "inside");
    files.push_back({"sub\\inner.txt", "inside"});
    files.push_back({"SUB\\INNER.TXT", "inside"});
    files.push_back({"c:\\f4096.dat", reference::noise(4096, 4096 + 3)});
    files.push_back({"nul", ""});
    tree.mkdir("adir");
    return files;
}

std::string hex(uint16_t value)
{
    char text[8];
    snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string random_list(std::mt19937 &random, const std::vector<File> &files)
{
    std::string list;
    int lines = 1 + static_cast<int>(random() % 80);
    for (int i = 0; i < lines; i++) {
        const File &f = files[random() % files.size()];
        std::string right = hex(reference::checksum(f.data));
        switch (random() % 12) {
        case 0:
            list += "\r\n";
            break;
        case 1:
            list += "39d9\r\n";
            break;
        case 2:
            list += hex(static_cast<uint16_t>(random())) + " " + f.name + "\r\n";
            break;
        case 3:
            list += "0 gone.txt\r\n";
            break;
        case 4:
            list += "0 adir\r\n";
            break;
        case 5:
            list += "9618 " + std::string(64, 'n') + "\r\n";
            break;
        case 6:
            list += right + std::string(75, ' ') + f.name + "\r\n";
            break;
        default:
            list += right + " " + f.name + "\r\n";
        }
    }
    return list;
}

support::RunResult run(const support::TempTree &tree, const std::string &program,
                       const std::vector<std::pair<std::string, std::string>> &env, bool merged)
{
    support::RunOptions options;
    support::unset_drives(options);
    options.unset.push_back("VERIFILE_THREADS");
    options.unset.push_back("VERIFILE_SPAN");
    for (const auto &[name, value] : env)
        options.env[name] = value;
    options.env["DOS_DRIVE_C"] = tree.root();
    options.cwd = tree.root();
    if (!merged)
        return support::run(support::bin(program), options);
    // Both streams into one pipe, in the order they are written.
    options.args = {"-c", "exec \"$0\" 2>&1", support::bin(program)};
    return support::run("/bin/sh", options);
}

TEST(VerifileThreads, SameAsTheSequentialProgramOnRandomLists)
{
    support::TempTree tree;
    std::vector<File> files = make_tree(tree);
    const std::vector<std::vector<std::pair<std::string, std::string>>> settings = {
        {{"VERIFILE_THREADS", "1"}},
        {{"VERIFILE_THREADS", "2"}, {"VERIFILE_SPAN", "16384"}},
        {{"VERIFILE_THREADS", "4"}, {"VERIFILE_SPAN", "32768"}},
        {{"VERIFILE_THREADS", "8"}},
        {},
    };
    std::mt19937 random(12);
    for (int i = 0; i < 30; i++) {
        tree.write("crcfile.crc", random_list(random, files));
        for (bool merged : {false, true}) {
            support::RunResult expected = run(tree, "verifile_sequential", {}, merged);
            for (size_t s = 0; s < settings.size(); s++) {
                support::RunResult r = run(tree, "verifile", settings[s], merged);
                ASSERT_EQ(expected.out, r.out) << "list " << i << ", setting " << s;
                ASSERT_EQ(expected.err, r.err) << "list " << i << ", setting " << s;
                ASSERT_EQ(expected.status, r.status) << "list " << i << ", setting " << s;
            }
        }
    }
}

// Drops the file PATH from the page cache; false when some of it stays
// there (a file system in memory keeps it all, cachestat may be missing).
bool drop_from_cache(const std::string &path)
{
    struct {
        uint64_t off, len;
    } range = {0, 0};
    uint64_t pages[5] = {};  // struct cachestat: nr_cache first
    int fd = open(path.c_str(), O_RDONLY);
    bool dropped = fd >= 0 && fdatasync(fd) == 0 &&
                   posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 &&
                   syscall(451 /* cachestat */, fd, &range, pages, 0) == 0 && pages[0] == 0;
    if (fd >= 0)
        close(fd);
    return dropped;
}

// Files that the page cache does not hold are read in spans of one read,
// in order, by a few threads at most, where reads far apart would defeat
// the kernel's read-ahead: the output must be the sequential program's
// still, for every size around the span edges.
TEST(VerifileThreads, FilesOutOfThePageCacheAsOnOneThread)
{
    support::TempTree tree;
    std::vector<File> files = make_tree(tree);
    std::string list;
    for (const File &f : files)
        list += hex(reference::checksum(f.data)) + " " + f.name + "\r\n";
    list += "0000 f49157.dat\r\n";  // a wrong checksum
    tree.write("crcfile.crc", list);
    support::RunResult expected = run(tree, "verifile_sequential", {}, false);
    for (const auto &setting : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"VERIFILE_THREADS", "4"}, {"VERIFILE_SPAN", "16384"}}, {}}) {
        for (const File &f : files)
            if (f.data.size() > B && !drop_from_cache(tree.path(f.name)))
                GTEST_SKIP() << "files cannot be dropped from the page cache here";
        support::RunResult r = run(tree, "verifile", setting, false);
        EXPECT_EQ(expected.out, r.out);
        EXPECT_EQ(expected.err, r.err);
        EXPECT_EQ(expected.status, r.status);
    }
}

// A file in memory is checksummed where it lies on one thread and on a
// few: larger than the parts in which its mapping is given back as its
// spans are done, with a tail that fills no block, listed twice (once
// with a wrong checksum).
TEST(VerifileThreads, LargeFileMappedAsOnOneThread)
{
    support::TempTree tree;
    const std::string data = reference::noise(40 * 1024 * 1024 + 5, 11);
    tree.write("big.dat", data);
    tree.write("crcfile.crc", hex(reference::checksum(data)) + " big.dat\r\n0000 big.dat\r\n");
    support::RunResult expected = run(tree, "verifile_sequential", {}, false);
    for (const char *threads : {"1", "2", "3"}) {
        support::RunResult r = run(tree, "verifile", {{"VERIFILE_THREADS", threads}}, false);
        EXPECT_EQ(expected.out, r.out) << threads << " threads";
        EXPECT_EQ(expected.err, r.err) << threads << " threads";
        EXPECT_EQ(expected.status, r.status) << threads << " threads";
    }
}

// How many times TEXT occurs in WITHIN.
size_t occurrences(const std::string &within, const std::string &text)
{
    size_t n = 0;
    for (size_t at = within.find(text); at != std::string::npos; at = within.find(text, at + 1))
        n++;
    return n;
}

// A file replaced, by link and rename, while it is checked. GOOD is three
// parts, a head of one read and two spans; OLD has GOOD's head and first
// span, NEW its last span, so that a file put together from one of them and
// the other passes for GOOD. Neither does on its own: whatever the threads,
// every entry for the replaced file must be different, as on one thread,
// and the file that stays as it is between them must pass each time.
TEST(VerifileThreads, FileReplacedWhileCheckedIsOneFile)
{
    support::TempTree tree;
    std::string part[6];
    for (uint32_t k = 0; k < 6; k++)
        part[k] = reference::noise(B, k + 1);
    tree.write("old.bin", part[0] + part[1] + part[3]);
    tree.write("new.bin", part[4] + part[5] + part[2]);
    tree.write("f.bin", part[0] + part[1] + part[3]);
    tree.write("s.bin", part[0]);
    const size_t replaced = 3000;
    const std::string good = hex(reference::checksum(part[0] + part[1] + part[2])) + " f.bin\r\n";
    const std::string stays = hex(reference::checksum(part[0])) + " s.bin\r\n";
    std::string list;
    for (size_t i = 0; i < replaced; i++)
        list += i % 10 == 0 ? good + stays : good;
    tree.write("crcfile.crc", list);

    std::atomic<bool> checking{true};
    std::thread replacer([&] {
        const std::string names[] = {tree.path("old.bin"), tree.path("new.bin")};
        const std::string step = tree.path("f.tmp"), target = tree.path("f.bin");
        for (unsigned n = 0; checking.load(); n++) {
            if (link(names[n % 2].c_str(), step.c_str()) != 0 ||
                rename(step.c_str(), target.c_str()) != 0) {
                ADD_FAILURE() << "cannot replace f.bin";
                break;
            }
        }
    });
    for (const char *threads : {"1", "4"}) {
        support::RunResult r = run(
            tree, "verifile", {{"VERIFILE_THREADS", threads}, {"VERIFILE_SPAN", "16384"}}, false);
        size_t passed = replaced - occurrences(r.out, "f.bin is different!");
        printf("threads %s: %zu of %zu entries of the replaced file passed\n", threads, passed,
               replaced);
        EXPECT_EQ(0u, passed) << "a mix of two files passed, on " << threads << " threads";
        EXPECT_EQ(0u, occurrences(r.out, "s.bin is different!"));
        EXPECT_EQ("", r.err);
        EXPECT_EQ(1, r.status);
    }
    checking.store(false);
    replacer.join();
}

// A tree on tmpfs where there is one (/dev/shm): there a hole reads as the
// zero page, while on a disk every page of it is zeroed in the page cache
// first, seconds for a few GB.
std::unique_ptr<support::TempTree> tree_in_memory()
{
    struct statfs fs;
    bool in_memory =
        statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0;
    const char *tmpdir = getenv("TMPDIR");
    std::string saved = tmpdir != nullptr ? tmpdir : "";
    if (in_memory)
        setenv("TMPDIR", "/dev/shm", 1);
    auto tree = std::make_unique<support::TempTree>();
    if (in_memory && tmpdir != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else if (in_memory)
        unsetenv("TMPDIR");
    return tree;
}

// A file of 3 GB with its data past 2 GB: spans there must be read where
// they lie, beyond what one signed 32-bit offset reaches. The file is
// sparse, zeros up to its last three blocks, which leave the checksum 0
// (it starts from 0): it is that of the data alone.
TEST(VerifileThreads, SpansPastTwoGigabytes)
{
    std::unique_ptr<support::TempTree> tree = tree_in_memory();
    const uint64_t size = 3ull << 30;
    const std::string data = reference::noise(3 * B, 7);
    int fd = open(tree->path("big.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    bool made = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                pwrite(fd, data.data(), data.size(), static_cast<off_t>(size - data.size())) ==
                    static_cast<ssize_t>(data.size());
    close(fd);
    if (!made)
        GTEST_SKIP() << "no sparse file of 3 GB here";
    tree->write("crcfile.crc", hex(reference::checksum(data)) + " big.dat\r\n");
    for (const char *threads : {"1", "4"}) {
        support::RunResult r = run(*tree, "verifile", {{"VERIFILE_THREADS", threads}}, false);
        EXPECT_EQ(std::string::npos, r.out.find("different")) << threads << " threads";
        EXPECT_EQ("", r.err) << threads << " threads";
        EXPECT_EQ(0, r.status) << threads << " threads";
    }
}

}  // namespace
