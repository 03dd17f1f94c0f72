// Files, directories and attributes: DOS's rules on a host tree, enforced
// by the layer itself (the tests run as root, whom the kernel lets write
// anything).
#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "host_fixture.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

namespace {

class HostFiles : public HostTest {
  protected:
    void SetUp() override
    {
        HostTest::SetUp();
        start_cd();
    }
    // Writes TEXT to PATH through the layer.
    int create_with(const char *path, const std::string &text)
    {
        os_file file;
        // A failed create returns here, before anything is written or closed.
        if (int error = os_create(path, &file))
            return error;
        size_t done = 0;
        int error = os_write(file, text.data(), text.size(), &done);
        // The full count is expected even where the bytes go nowhere, as with NUL.
        EXPECT_EQ(done, text.size());
        EXPECT_EQ(os_close(file), OS_OK);
        return error;
    }
    std::string read_through(const char *path)
    {
        os_file file;
        // A text no test file holds, so a failed open is not mistaken for an empty file.
        if (os_open_read(path, &file) != OS_OK)
            return "<no open>";
        std::string text;
        // Small on purpose: content over seven bytes takes several reads. "keep" comes as one read
        // of four, then one of zero that ends the loop.
        char buf[7];
        size_t done;
        while (os_read(file, buf, sizeof buf, &done) == OS_OK && done > 0)
            text.append(buf, done);
        os_close(file);
        return text;
    }
};

// After a run of names missed as spelt, the directory's index is asked
// first: the same file must be opened as the lookup by case opens, the name
// as spelt when it exists, no link out of the drive, nothing for a name that
// is not there, and a file made just now all the same.
TEST_F(HostFiles, NamesInAnotherCaseOpenWhatTheLookupFinds)
{
    for (int i = 0; i < 12; i++)
        write("c/file" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    write("c/BOTH.TXT", "upper");
    write("c/Both.txt", "mixed");
    write("d/secret.txt", "secret");
    ASSERT_EQ(symlink("../d/secret.txt", path("c/link.txt").c_str()), 0);
    usleep(60 * 1000);  // the directory settles: an index read now is whole
    for (int i = 0; i < 12; i++) {
        std::string name = "FILE" + std::to_string(i) + ".TXT";
        EXPECT_EQ(read_through(name.c_str()), "file " + std::to_string(i)) << name;
    }
    os_file file;
    EXPECT_EQ(os_open_read("MISSING.TXT", &file), OS_FILE_NOT_FOUND);
    EXPECT_EQ(os_open_read("LINK.TXT", &file), OS_FILE_NOT_FOUND);
    write("c/new.txt", "new");
    EXPECT_EQ(read_through("NEW.TXT"), "new");
    usleep(60 * 1000);
    EXPECT_EQ(read_through("Both.txt"), "mixed");  // as spelt; "BOTH.TXT" is the lowest
    EXPECT_EQ(read_through("both.txt"), "upper");
}

TEST_F(HostFiles, ReadOnlyFilesAreRefusedEvenToRoot)
{
    write("c/locked.txt", "keep");
    chmod("c/locked.txt", 0444);
    os_file file;
    EXPECT_EQ(os_create("LOCKED.TXT", &file), OS_ACCESS_DENIED);
    // The handle was never initialised here, so the failed create itself must have set it to -1.
    EXPECT_EQ(file, -1);
    EXPECT_EQ(os_delete("locked.txt"), OS_ACCESS_DENIED);
    EXPECT_EQ(read("c/locked.txt"), "keep");
    EXPECT_EQ(read_through("locked.txt"), "keep");  // reading is allowed

    unsigned attributes;
    ASSERT_EQ(os_get_attributes("locked.txt", &attributes), OS_OK);
    // Off a FAT volume an ordinary file reports the archive bit, and the missing write bits add
    // read-only.
    EXPECT_EQ(attributes, unsigned(OS_ATTR_READ_ONLY | OS_ATTR_ARCHIVE));
    // Leaving OS_ATTR_READ_ONLY out of the new set is what clears it: 0444 gains only the owner's
    // 0200 and becomes 0644.
    ASSERT_EQ(os_set_attributes("locked.txt", OS_ATTR_ARCHIVE), OS_OK);
    EXPECT_EQ(mode("c/locked.txt"), 0644u);  // the owner gets write back
    EXPECT_EQ(create_with("locked.txt", "new"), OS_OK);
    EXPECT_EQ(read("c/locked.txt"), "new");
    ASSERT_EQ(os_set_attributes("locked.txt", OS_ATTR_READ_ONLY), OS_OK);
    EXPECT_EQ(mode("c/locked.txt"), 0444u);  // nobody keeps a write bit
}

TEST_F(HostFiles, CreateTruncatesAndKeepsAttributesOrMakesAnOrdinaryFile)
{
    // Twenty characters, replaced below by five, so any tail left by a missing truncation would
    // show.
    write("c/Old.Txt", "a longer old content");
    // Not the 0644 a new file gets, so a file deleted and made afresh would be noticed.
    chmod("c/Old.Txt", 0640);
    EXPECT_EQ(create_with("old.txt", "short"), OS_OK);
    EXPECT_EQ(read("c/Old.Txt"), "short");
    EXPECT_EQ(mode("c/Old.Txt"), 0640u);
    // The host tells the two spellings apart, so a lookup that missed Old.Txt would have made a
    // second file.
    EXPECT_FALSE(exists("c/old.txt"));

    EXPECT_EQ(create_with("New.Txt", "x"), OS_OK);
    EXPECT_TRUE(exists("c/New.Txt"));  // the name as written
    // Depends on the umask of 022 the fixture sets.
    EXPECT_EQ(mode("c/New.Txt"), 0644u);
}

TEST_F(HostFiles, OpenErrors)
{
    mkdir("c/dir");
    os_file file;
    EXPECT_EQ(os_open_read("dir", &file), OS_ACCESS_DENIED);
    EXPECT_EQ(os_create("dir", &file), OS_ACCESS_DENIED);
    EXPECT_EQ(os_create("c:\\", &file), OS_ACCESS_DENIED);
    // A missing last name is "file not found"; a missing directory or drive before it is "path not
    // found", for opening and creating alike.
    EXPECT_EQ(os_open_read("missing", &file), OS_FILE_NOT_FOUND);
    EXPECT_EQ(os_open_read("nodir\\missing", &file), OS_PATH_NOT_FOUND);
    EXPECT_EQ(os_create("nodir\\new", &file), OS_PATH_NOT_FOUND);
    // start_cd defines only C: and D:, so X: is no drive.
    EXPECT_EQ(os_open_read("x:\\file", &file), OS_PATH_NOT_FOUND);
    char c;
    size_t done;
    EXPECT_EQ(os_read(999, &c, 1, &done), OS_INVALID_HANDLE);
    EXPECT_EQ(os_close(999), OS_INVALID_HANDLE);
}

TEST_F(HostFiles, SeekMovesWithinTheFile)
{
    write("c/data", "0123456789");
    os_file file;
    ASSERT_EQ(os_open_read("data", &file), OS_OK);
    uint32_t at;
    // Ten bytes less three gives offset 7, where the digit read equals its own offset.
    EXPECT_EQ(os_seek(file, -3, OS_SEEK_END, &at), OS_OK);
    EXPECT_EQ(at, 7u);
    char c;
    size_t done;
    ASSERT_EQ(os_read(file, &c, 1, &done), OS_OK);
    EXPECT_EQ(c, '7');
    // The one-byte read moved the position from 7 to 8, so six back is 2.
    EXPECT_EQ(os_seek(file, -6, OS_SEEK_CUR, &at), OS_OK);
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(os_seek(file, 4, OS_SEEK_SET, &at), OS_OK);
    ASSERT_EQ(os_read(file, &c, 1, &done), OS_OK);
    EXPECT_EQ(c, '4');
    // 7 is none of the three origins, and the layer must refuse it rather than pick one.
    EXPECT_EQ(os_seek(file, 0, 7, &at), OS_GENERAL_FAILURE);
    os_close(file);
}

// Writing to NUL is harmless; reading it where a file is meant would pass
// its nothing off as an empty file.
TEST_F(HostFiles, NulSwallowsWritesAndIsNoFileToRead)
{
    mkdir("c/dir");
    os_file file;
    EXPECT_EQ(os_open_read("NUL", &file), OS_ACCESS_DENIED);
    // The device name counts in any existing directory and with an extension.
    EXPECT_EQ(os_open_read("dir\\nul.txt", &file), OS_ACCESS_DENIED);
    EXPECT_EQ(create_with("dir\\nul.txt", "gone"), OS_OK);
    EXPECT_EQ(create_with("nul", "gone"), OS_OK);
    EXPECT_FALSE(exists("c/dir/nul.txt"));
    EXPECT_FALSE(exists("c/nul"));
    unsigned attributes;
    EXPECT_EQ(os_get_attributes("dir\\nul", &attributes), OS_OK);
    // The directory before the device name is still looked up.
    EXPECT_EQ(os_get_attributes("nodir\\nul", &attributes), OS_PATH_NOT_FOUND);
    EXPECT_EQ(os_delete("nul"), OS_ACCESS_DENIED);
}

TEST_F(HostFiles, MakeDirMakesOneNewLevel)
{
    write("c/file");
    mkdir("c/Exists");
    EXPECT_EQ(os_make_dir("NewDir"), OS_OK);
    EXPECT_TRUE(exists("c/NewDir"));
    // The parent is found in any case, while the new name keeps its own.
    EXPECT_EQ(os_make_dir("newdir\\Inner"), OS_OK);
    EXPECT_TRUE(exists("c/NewDir/Inner"));
    // The host would gladly make EXISTS beside Exists, so the layer has to find the clash itself.
    EXPECT_EQ(os_make_dir("EXISTS"), OS_ACCESS_DENIED);
    EXPECT_EQ(os_make_dir("file"), OS_ACCESS_DENIED);
    EXPECT_EQ(os_make_dir("c:\\"), OS_ACCESS_DENIED);
    // Only the last level is made: with "a" missing the call fails, and must not leave "a" behind.
    EXPECT_EQ(os_make_dir("a\\b"), OS_PATH_NOT_FOUND);
    EXPECT_FALSE(exists("c/a"));
}

TEST_F(HostFiles, DeleteRemovesFilesOnly)
{
    write("c/Gone.txt");
    mkdir("c/dir");
    EXPECT_EQ(os_delete("gone.TXT"), OS_OK);
    EXPECT_FALSE(exists("c/Gone.txt"));
    EXPECT_EQ(os_delete("gone.txt"), OS_FILE_NOT_FOUND);
    EXPECT_EQ(os_delete("nodir\\gone.txt"), OS_PATH_NOT_FOUND);
    // Even an empty directory is refused.
    EXPECT_EQ(os_delete("dir"), OS_ACCESS_DENIED);
    EXPECT_TRUE(exists("c/dir"));
}

TEST_F(HostFiles, RenameNeverReplaces)
{
    write("c/from.txt", "from");
    write("c/To.txt", "to");
    mkdir("c/dir");
    mkdir("d");
    // To a case-sensitive host "to.txt" is free, so a plain rename would succeed and leave two
    // names that DOS cannot tell apart.
    EXPECT_EQ(os_rename("from.txt", "to.txt"), OS_ACCESS_DENIED);  // exists in another case
    EXPECT_EQ(os_rename("from.txt", "To.txt"), OS_ACCESS_DENIED);
    EXPECT_EQ(read("c/from.txt"), "from");
    EXPECT_EQ(read("c/To.txt"), "to");
    EXPECT_EQ(os_rename("missing", "new"), OS_FILE_NOT_FOUND);
    EXPECT_EQ(os_rename("from.txt", "nodir\\new"), OS_PATH_NOT_FOUND);
    // Both drives lie in one host tree, where the kernel could do this rename; the refusal comes
    // from comparing drives.
    EXPECT_EQ(os_rename("from.txt", "d:\\new"), OS_ACCESS_DENIED);  // DOS: not the same device

    // Moving between directories of one drive is allowed, with the source found in any case and
    // the target spelled as given.
    EXPECT_EQ(os_rename("FROM.TXT", "dir\\Moved.Txt"), OS_OK);
    EXPECT_FALSE(exists("c/from.txt"));
    EXPECT_EQ(read("c/dir/Moved.Txt"), "from");
}

// Where the file system has no RENAME_NOREPLACE the layer links and
// unlinks, which cannot replace a file either.
int no_noreplace(int, const char *, int, const char *, unsigned)
{
    // EINVAL is how renameat2 reports a flag the file system does not support.
    errno = EINVAL;
    return -1;
}

TEST_F(HostFiles, RenameWithoutNoReplaceStillNeverReplaces)
{
    write("c/from.txt", "from");
    write("c/to.txt", "to");
    // From here each rename in this test has to take the link and unlink route.
    host::sys.renameat2 = no_noreplace;
    EXPECT_EQ(os_rename("from.txt", "new.txt"), OS_OK);
    EXPECT_EQ(read("c/new.txt"), "from");
    EXPECT_FALSE(exists("c/from.txt"));
    // Even when the check before it is overtaken: the target is not there
    // when the name is looked up, and is there when the rename happens.
    host::sys.lstat = [](const char *path, struct stat *st) {
        // Only paths containing "late.txt" are reported missing; the rest reach the real call.
        return strstr(path, "late.txt") != nullptr ? (errno = ENOENT, -1) : ::lstat(path, st);
    };
    host::sys.readdir = [](DIR *dir) {
        struct dirent *entry;
        // Passes over the entry, since a lookup that ignores case may scan the directory instead
        // of asking lstat.
        while ((entry = ::readdir(dir)) != nullptr && strcmp(entry->d_name, "late.txt") == 0) {
        }
        return entry;
    };
    // The fixture writes straight to the host, so the file exists although both hooks hide it from
    // the layer.
    write("c/late.txt", "late");
    // With the lookup deceived, only the link step can notice the target, because link fails on a
    // name that exists.
    EXPECT_EQ(os_rename("new.txt", "late.txt"), OS_ACCESS_DENIED);
    EXPECT_EQ(read("c/late.txt"), "late");
    EXPECT_EQ(read("c/new.txt"), "from");
}

TEST_F(HostFiles, AttributesOfDirectoriesAndHidden)
{
    mkdir("c/dir");
    write("c/file");
    unsigned attributes;
    ASSERT_EQ(os_get_attributes("DIR", &attributes), OS_OK);
    // A directory carries no archive bit, unlike a file.
    EXPECT_EQ(attributes, unsigned(OS_ATTR_DIRECTORY));
    // Not a FAT volume: hidden is accepted and not kept.
    EXPECT_EQ(os_set_attributes("file", OS_ATTR_HIDDEN), OS_OK);
    ASSERT_EQ(os_get_attributes("file", &attributes), OS_OK);
    EXPECT_EQ(attributes, unsigned(OS_ATTR_ARCHIVE));
    EXPECT_EQ(os_get_attributes("missing", &attributes), OS_FILE_NOT_FOUND);
    EXPECT_EQ(os_set_attributes("missing", 0), OS_FILE_NOT_FOUND);
}

// On a FAT volume hidden and system are the directory entry's own bits,
// reached through the vfat ioctls (here a stand-in that keeps one byte).
unsigned fat_byte;

// The descriptor is ignored and one byte serves every file, so a test using this should keep to a
// single file.
int fat_ioctl(int, unsigned long request, void *arg)
{
    if (request == FAT_IOCTL_GET_ATTRIBUTES) {
        *static_cast<__u32 *>(arg) = fat_byte;
        return 0;
    }
    if (request == FAT_IOCTL_SET_ATTRIBUTES) {
        fat_byte = *static_cast<__u32 *>(arg);
        return 0;
    }
    // The usual error for a request the descriptor does not support.
    errno = ENOTTY;
    return -1;
}

TEST_F(HostFiles, HiddenLivesInTheFatAttributes)
{
    write("c/file.txt");
    // Set before the hook goes in, as this global is not reset between tests.
    fat_byte = ATTR_ARCH;
    host::sys.ioctl = fat_ioctl;
    EXPECT_EQ(os_set_attributes("file.txt", OS_ATTR_HIDDEN | OS_ATTR_ARCHIVE), OS_OK);
    EXPECT_EQ(fat_byte, unsigned(ATTR_HIDDEN | ATTR_ARCH));
    unsigned attributes;
    ASSERT_EQ(os_get_attributes("FILE.TXT", &attributes), OS_OK);
    EXPECT_EQ(attributes, unsigned(OS_ATTR_HIDDEN | OS_ATTR_ARCHIVE));

    os_find_data found;
    // A hidden file is left out of a search that does not ask for it, here leaving no match at
    // all.
    EXPECT_EQ(os_find_first("*.*", 0, &found), OS_NO_MORE_FILES);
    ASSERT_EQ(os_find_first("*.*", OS_ATTR_HIDDEN, &found), OS_OK);
    EXPECT_STREQ(found.name, "file.txt");
    EXPECT_EQ(found.attributes, unsigned(OS_ATTR_HIDDEN | OS_ATTR_ARCHIVE));
    os_find_close(&found);

    EXPECT_EQ(os_set_attributes("file.txt", 0), OS_OK);
    EXPECT_EQ(fat_byte, 0u);
}

// A full disk: the count written falls short and no error is reported, as
// on DOS. Interrupted calls are repeated.
TEST_F(HostFiles, WriteReportsAFullDiskAsAShortCount)
{
    // Static because a lambda stored as a plain function pointer cannot capture a local.
    static int calls;
    // Starts the script afresh if the test runs twice in one process.
    calls = 0;
    host::sys.write = [](int fd, const void *buf, size_t size) -> ssize_t {
        // The first os_write uses three calls: interrupted, three bytes taken, disk full. The
        // second starts at the full disk and so counts 0.
        switch (++calls) {
        case 1:
            errno = EINTR;
            return -1;
        case 2:
            return ::write(fd, buf, size < 3 ? size : 3);
        default:
            errno = ENOSPC;
            return -1;
        }
    };
    os_file file;
    ASSERT_EQ(os_create("full", &file), OS_OK);
    // A wrong value to start from, so the count must come from the layer.
    size_t done = 99;
    EXPECT_EQ(os_write(file, "abcdef", 6, &done), OS_OK);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(os_write(file, "abcdef", 6, &done), OS_OK);
    EXPECT_EQ(done, 0u);
    host::sys.write = [](int, const void *, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    // Unlike a full disk, an I/O error is reported as a failure.
    EXPECT_EQ(os_write(file, "abcdef", 6, &done), OS_WRITE_FAULT);
    host::reset_syscalls();
    os_close(file);
    EXPECT_EQ(read("c/full"), "abc");
}

// The DOS stamp is local time: here an hour ahead of UTC in winter and two
// in summer. The access time is not DOS's to set.
TEST_F(HostFiles, FileTimeIsTheModificationTimeInLocalTime)
{
    const char *zone = getenv("TZ");
    // Copied, because the later setenv may invalidate the pointer; after that the pointer only
    // tells whether TZ was set.
    std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // A date packs years since 1980, month and day as year<<9, month<<5, day; a time packs
    // hour<<11, minute<<5 and seconds halved. So 08:09:10 ends in 5, and in June the expected UTC
    // is two hours earlier, 06:09:10.
    struct {
        uint16_t date, time;
        time_t utc;
    } rows[] = {
        {(25 << 9) | (6 << 5) | 7, (8 << 11) | (9 << 5) | 5, 1118124550},  // 2005-06-07 08:09:10
        {(19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29,
         946681198},                              // 1999-12-31 23:59:58
        {(0 << 9) | (1 << 5) | 1, 0, 315529200},  // 1980-01-01 00:00:00
    };
    for (auto &row : rows) {
        write("c/dated.txt", "x");
        // Both times start at one known value, so the modification time must move and the access
        // time must not.
        struct timespec old_access[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path("c/dated.txt").c_str(), old_access, 0), 0);
        os_file file;
        ASSERT_EQ(os_create("dated.txt", &file), OS_OK);
        EXPECT_EQ(os_set_file_time(file, row.date, row.time), OS_OK);
        // The stamp is set before the close and has to survive it.
        EXPECT_EQ(os_close(file), OS_OK);
        struct stat st;
        ASSERT_EQ(stat(path("c/dated.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, row.utc);
        EXPECT_EQ(st.st_atime, 1000000000);
    }
    // 0x21 is a valid date, 1 January 1980, so only the handle is at fault.
    EXPECT_EQ(os_set_file_time(-1, 0x21, 0), OS_INVALID_HANDLE);
    if (zone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library keeps the zone it last read, so it must read the restored one.
    tzset();
}

TEST_F(HostFiles, StandardHandlesArePlainReadAndWrite)
{
    int fds[2];
    // The layer's handles are host descriptors, so pipe ends can be passed to it directly.
    ASSERT_EQ(pipe(fds), 0);
    size_t done;
    ASSERT_EQ(os_write(fds[1], "line\n", 5, &done), OS_OK);
    char buf[16];
    // The buffer holds 16 bytes but five are waiting: the read returns those instead of waiting
    // for more.
    ASSERT_EQ(os_read(fds[0], buf, sizeof buf, &done), OS_OK);
    EXPECT_EQ(std::string(buf, done), "line\n");  // no CR added
    EXPECT_FALSE(os_is_console(fds[0]));
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(os_console_crlf);
}

}  // namespace
