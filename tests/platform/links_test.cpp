// Symbolic links, FIFOs and devices in a drive tree. A DOS path never
// leaves its drive, links included: a link that leads out of the drive's
// directory is a name that is not there, for every service. And only plain
// files are opened where a program means a file: nothing waits on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "host_fixture.h"
#include "platform/host/host.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

namespace {

// What the open of the host path TRIGGER finds swapped: SWAPPED (the file
// itself or a directory on its way) is put aside and a link to TARGET takes
// its place, as another process could do between the lookup and the open.
struct Swap {
    std::string trigger;
    std::string swapped;
    std::string target;
};
Swap swap;

int open_after_swap(const char *path, int flags, mode_t mode)
{
    if (!swap.trigger.empty() && swap.trigger == path) {
        swap.trigger.clear();
        if (rename(swap.swapped.c_str(), (swap.swapped + ".aside").c_str()) != 0 ||
            symlink(swap.target.c_str(), swap.swapped.c_str()) != 0)
            return errno = EIO, -1;
    }
    return host::real_syscalls.open(path, flags, mode);
}

// C: on "c" and E: on "c/sub", beside directories "outside" and "c2" that
// no drive holds ("c2" begins with C:'s own name).
class HostLinks : public HostTest {
  protected:
    void SetUp() override
    {
        HostTest::SetUp();
        write("outside/secret.txt", "secret");
        write("outside/dir/deep.txt", "deep");
        write("c2/sibling.txt", "sibling");
        write("c/sub/inner.txt", "inner");
        write("c/plain.txt", "plain");
        link("../outside/secret.txt", "c/file_out");
        link(path("outside/secret.txt"), "c/abs_out");
        link("file_out", "c/chainout");
        link("../outside/dir", "c/dir_out");
        link("../outside/new.txt", "c/dang_out");
        link("../c2/sibling.txt", "c/sib_out");
        link("sub/inner.txt", "c/file_in");
        link("sub", "c/dir_in");
        link("../c/sub/inner.txt", "c/outback");
        link("sub/new.txt", "c/dang_in");
        link("../plain.txt", "c/sub/up");  // in C:, but out of E:
        start({{'C', "@c"}, {'E', "@c/sub"}}, "c");
    }
    void link(const std::string &target, const std::string &relative) const
    {
        ASSERT_EQ(symlink(target.c_str(), path(relative).c_str()), 0) << relative;
    }
    std::string read_through(const char *name)
    {
        os_file file;
        if (int error = os_open_read(name, &file))
            return "<error " + std::to_string(error) + ">";
        std::string text;
        char buf[64];
        size_t done;
        while (os_read(file, buf, sizeof buf, &done) == OS_OK && done > 0)
            text.append(buf, done);
        os_close(file);
        return text;
    }
    void outside_is_untouched()
    {
        EXPECT_EQ(read("outside/secret.txt"), "secret");
        EXPECT_EQ(mode("outside/secret.txt"), 0644u);
        EXPECT_EQ(read("outside/dir/deep.txt"), "deep");
        EXPECT_FALSE(exists("outside/new.txt"));
        EXPECT_FALSE(exists("outside/dir/new"));
        EXPECT_EQ(read("c2/sibling.txt"), "sibling");
        EXPECT_EQ(mode("c2/sibling.txt"), 0644u);
    }
};

struct Escape {
    const char *name;
    int missing;  // what a call on an existing file gives
    int to_make;  // what a call that may make the name gives
};

TEST_F(HostLinks, LinksOutOfTheDriveAreMissingForEveryService)
{
    const Escape cases[] = {
        {"file_out", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"\\file_out", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"abs_out", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"chainout", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"dir_out\\deep.txt", OS_PATH_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"c:\\dir_out\\..\\dir_out\\deep.txt", OS_PATH_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"dang_out", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},
        {"sib_out", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},  // no prefix of a name
        {"e:up", OS_FILE_NOT_FOUND, OS_PATH_NOT_FOUND},
    };
    for (const Escape &c : cases) {
        SCOPED_TRACE(c.name);
        os_file file;
        EXPECT_EQ(os_open_read(c.name, &file), c.missing);
        EXPECT_EQ(os_create(c.name, &file), c.to_make);
        EXPECT_EQ(file, -1);
        unsigned attributes;
        EXPECT_EQ(os_get_attributes(c.name, &attributes), c.missing);
        EXPECT_EQ(os_set_attributes(c.name, OS_ATTR_READ_ONLY), c.missing);
        EXPECT_EQ(os_delete(c.name), c.missing);
        EXPECT_EQ(os_rename(c.name, "moved"), c.missing);
        EXPECT_EQ(os_rename("plain.txt", c.name), c.to_make);
        char name[OS_TRUE_NAME_MAX];
        EXPECT_EQ(os_true_name(c.name, name, sizeof name), c.to_make);
        std::string host;
        EXPECT_EQ(host_resolve(c.name, &host), c.to_make);  // the command interpreter's lookup
    }
    EXPECT_EQ(os_change_dir("dir_out"), OS_PATH_NOT_FOUND);
    EXPECT_EQ(os_make_dir("dir_out\\new"), OS_PATH_NOT_FOUND);
    os_find_data found;
    EXPECT_EQ(os_find_first("dir_out\\*.*", 0, &found), OS_PATH_NOT_FOUND);

    // A search lists what the other services find, and no link out.
    std::vector<std::string> names;
    for (int status = os_find_first("*.*", 0, &found); status == OS_OK;
         status = os_find_next(&found))
        names.push_back(found.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file_in", "outback", "plain.txt"}));

    outside_is_untouched();
    EXPECT_EQ(read("c/plain.txt"), "plain");
    EXPECT_TRUE(exists("c/file_out"));
    EXPECT_FALSE(exists("c/moved"));
}

TEST_F(HostLinks, LinksThatStayOnTheDriveWork)
{
    for (const char *name : {"file_in", "\\file_in", "dir_in\\inner.txt", "outback", "e:inner.txt"})
        EXPECT_EQ(read_through(name), "inner") << name;
    EXPECT_EQ(read_through("c:\\sub\\up"), "plain");  // on C: it stays inside
    std::string host;
    EXPECT_EQ(host_resolve("dang_in", &host), OS_OK);
    EXPECT_EQ(host, path("c/dang_in"));

    char name[OS_TRUE_NAME_MAX];
    ASSERT_EQ(os_true_name("file_in", name, sizeof name), OS_OK);
    EXPECT_STREQ(name, "C:\\SUB\\INNER.TXT");
    os_file file;
    ASSERT_EQ(os_create("file_in", &file), OS_OK);
    size_t done;
    EXPECT_EQ(os_write(file, "new", 3, &done), OS_OK);
    os_close(file);
    EXPECT_EQ(read("c/sub/inner.txt"), "new");
    EXPECT_EQ(os_set_attributes("file_in", OS_ATTR_READ_ONLY), OS_OK);
    EXPECT_EQ(mode("c/sub/inner.txt"), 0444u);

    ASSERT_EQ(os_change_dir("dir_in"), OS_OK);
    EXPECT_EQ(read_through("inner.txt"), "new");
    outside_is_untouched();
}

// The name the kernel gives the opened file decides: a link swapped in
// after the lookup leads nowhere, and nothing outside the drive is read or
// written.
TEST_F(HostLinks, ALinkSwappedInBeforeTheOpenLeadsNowhere)
{
    write("c/victim.txt", "on the drive");
    write("c/box/deep.txt", "in the box");
    const struct {
        const char *name;
        const char *swapped;  // below the tree
        const char *target;
        const char *opened;  // the host path the layer opens, below the tree
        bool create;
        int error;
    } cases[] = {
        {"c:victim.txt", "c/victim.txt", "../outside/secret.txt", "c/victim.txt", false,
         OS_FILE_NOT_FOUND},
        {"c:victim.txt", "c/victim.txt", "../outside/secret.txt", "c/victim.txt", true,
         OS_PATH_NOT_FOUND},
        // The plain relative name, opened without a lookup.
        {"box\\deep.txt", "c/box", "../outside/dir", "c/box/deep.txt", false, OS_PATH_NOT_FOUND},
        // A name in the current directory in another case: missed as spelt,
        // opened as the lookup spells it.
        {"VICTIM.TXT", "c/victim.txt", "../outside/secret.txt", "c/victim.txt", false,
         OS_FILE_NOT_FOUND},
    };
    host::sys.open = open_after_swap;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.create ? " (create)" : " (read)"));
        swap = {path(c.opened), path(c.swapped), c.target};
        if (c.create) {
            os_file file;
            EXPECT_EQ(os_create(c.name, &file), c.error);
            if (file != -1) {
                size_t done;
                os_write(file, "new", 3, &done);
                os_close(file);
            }
        } else {
            EXPECT_EQ(read_through(c.name), "<error " + std::to_string(c.error) + ">");
        }
        EXPECT_TRUE(swap.trigger.empty()) << "the file was not swapped";
        outside_is_untouched();
        ASSERT_EQ(unlink(path(c.swapped).c_str()), 0);
        ASSERT_EQ(rename((path(c.swapped) + ".aside").c_str(), path(c.swapped).c_str()), 0);
    }
    EXPECT_EQ(read("c/victim.txt"), "on the drive");
}

// A FIFO would block an open for writing until a reader comes, and a read
// until a writer does; a device may never answer. Each is refused at once.
// The alarm ends the test program should anything wait after all.
TEST_F(HostLinks, FifosAndDevicesAreNoFilesAndNothingWaits)
{
    ASSERT_EQ(mkfifo(path("c/fifo").c_str(), 0644), 0);
    link("/dev/zero", "c/zero");
    bool device = mknod(path("c/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    alarm(20);
    os_file file;
    for (const char *name : {"fifo", "\\FIFO"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(os_open_read(name, &file), OS_ACCESS_DENIED);
        EXPECT_EQ(os_create(name, &file), OS_ACCESS_DENIED);
    }
    // Also with a reader at the other end, when an open for writing would
    // not wait.
    int reader = open(path("c/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(os_create("fifo", &file), OS_ACCESS_DENIED);
    close(reader);
    EXPECT_EQ(os_open_read("zero", &file), OS_FILE_NOT_FOUND);  // a link out of the drive
    if (device) {
        EXPECT_EQ(os_open_read("null", &file), OS_ACCESS_DENIED);
        EXPECT_EQ(os_create("null", &file), OS_ACCESS_DENIED);
    }
    alarm(0);
    struct stat st;
    ASSERT_EQ(lstat(path("c/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
