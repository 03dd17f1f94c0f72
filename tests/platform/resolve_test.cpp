// The DOS path resolver: text to drive and components, then names on disk.
#include <sys/stat.h>
#include <time.h>

#include <random>

#include "host_fixture.h"
#include "platform/host/drives.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

namespace {

using Components = std::vector<std::string>;

// C: at "c" with current directory \x\y, D: at "d" with \q.
class HostResolve : public HostTest {
  protected:
    void SetUp() override
    {
        HostTest::SetUp();
        table.drive[2] = {true, path("c"), {"x", "y"}};
        table.drive[3] = {true, path("d"), {"q"}};
        table.current = 2;
    }
    host::drive_table table;
};

struct ParseCase {
    const char *path;
    int drive;  // -1: an error is expected
    Components components;
};

TEST_F(HostResolve, ParsesDrivesSeparatorsAndDots)
{
    const ParseCase cases[] = {
        {"file", 2, {"x", "y", "file"}},
        {"", 2, {"x", "y"}},
        {"C:", 2, {"x", "y"}},
        {"a\\b/c", 2, {"x", "y", "a", "b", "c"}},
        {"\\a", 2, {"a"}},
        {"/a", 2, {"a"}},
        {"c:\\a\\.\\b\\\\c\\", 2, {"a", "b", "c"}},
        {"..", 2, {"x"}},
        {"..\\..\\..\\..\\etc\\passwd", 2, {"etc", "passwd"}},
        {"\\..\\..", 2, {}},
        {"C:../../..", 2, {}},
        {"a\\..\\..\\b", 2, {"x", "b"}},
        {"d:file", 3, {"q", "file"}},  // D:'s own current directory
        {"D:\\file", 3, {"file"}},
        {"d:..\\..", 3, {}},
        // Names as DOS reads them: 8 + 3 characters, no blanks, no
        // trailing dot.
        {"aurora.directory", 2, {"x", "y", "aurora.dir"}},
        {"auroradeck\\longname.longext", 2, {"x", "y", "aurorade", "longname.lon"}},
        {"c:\\aurora  \\a b\\ x.ab ", 2, {"aurora", "ab", "x.ab"}},
        {"trail.\\.dotfirst", 2, {"x", "y", "trail", ".dot"}},
        {"a+b", 2, {"x", "y", "a+b"}},
        {"Q:\\file", -1, {}},  // no such drive
        {"q:", -1, {}},
        {"a*b", -1, {}},
        {"a?", -1, {}},
        {"dir\\a:b", -1, {}},
        {"a\x01", -1, {}},
        {"a|b", -1, {}},
        {"a,b", -1, {}},
        {"a;b", -1, {}},
        {"a=b", -1, {}},
        {"a[b", -1, {}},
        {"a]b", -1, {}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.path);
        host::dos_path parsed;
        int error = host::parse_path(table, c.path, &parsed);
        if (c.drive < 0) {
            EXPECT_EQ(error, OS_PATH_NOT_FOUND);
            continue;
        }
        ASSERT_EQ(error, OS_OK);
        EXPECT_EQ(parsed.drive, c.drive);
        EXPECT_EQ(parsed.components, c.components);
    }
    // A second dot makes no name, and "..." is no way up: DOS answers 2.
    for (const char *path : {"...", "a.b.c", "c:\\trail..\\x"}) {
        host::dos_path parsed;
        EXPECT_EQ(host::parse_path(table, path, &parsed), OS_FILE_NOT_FOUND) << path;
    }
}

TEST_F(HostResolve, WildcardsOnlyInTheLastComponentOfAPattern)
{
    host::dos_path parsed;
    EXPECT_EQ(host::parse_path(table, "\\dir\\*.?x", &parsed, host::ALLOW_WILDCARDS), OS_OK);
    EXPECT_EQ(parsed.components, (Components{"dir", "*.?x"}));
    EXPECT_EQ(host::parse_path(table, "\\d*r\\x", &parsed, host::ALLOW_WILDCARDS),
              OS_PATH_NOT_FOUND);
    EXPECT_EQ(host::parse_path(table, "\\dir\\*.*", &parsed), OS_PATH_NOT_FOUND);
}

struct LookupCase {
    const char *path;
    host::resolve_mode want;
    int error;
    const char *host;  // below the tree
    bool exists;
};

TEST_F(HostResolve, LooksNamesUpWithoutLetterCaseExactMatchFirst)
{
    write("c/Dir/File.TXT");
    write("c/Both");
    write("c/both");
    write("c/plain");
    using W = host::resolve_mode;
    const LookupCase cases[] = {
        {"\\dir\\file.txt", W::EXISTING, OS_OK, "c/Dir/File.TXT", true},
        {"\\DIR\\FILE.TXT", W::EXISTING, OS_OK, "c/Dir/File.TXT", true},
        {"\\Dir\\File.TXT", W::EXISTING, OS_OK, "c/Dir/File.TXT", true},
        {"\\both", W::EXISTING, OS_OK, "c/both", true},
        {"\\Both", W::EXISTING, OS_OK, "c/Both", true},
        {"\\BOTH", W::EXISTING, OS_OK, "c/Both", true},  // the byte-wise lowest of the two
        {"\\dir\\New.Txt", W::PARENT, OS_OK, "c/Dir/New.Txt", false},  // as written
        {"\\dir\\new.txt", W::EXISTING, OS_FILE_NOT_FOUND, "", false},
        {"\\nodir\\file.txt", W::EXISTING, OS_PATH_NOT_FOUND, "", false},
        {"\\nodir\\file.txt", W::PARENT, OS_PATH_NOT_FOUND, "", false},
        {"\\plain\\x", W::PARENT, OS_PATH_NOT_FOUND, "", false},  // a file is no directory
        {"C:\\", W::EXISTING, OS_OK, "c", true},
        {"\\dir\\..\\..\\DIR", W::EXISTING, OS_OK, "c/Dir", true},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.path);
        host::resolved_path r;
        ASSERT_EQ(host::resolve(table, c.path, c.want, &r), c.error);
        if (c.error != OS_OK)
            continue;
        EXPECT_EQ(r.host, path(c.host));
        EXPECT_EQ(r.exists, c.exists);
        EXPECT_FALSE(r.nul);
    }
}

TEST_F(HostResolve, NulIsTheDeviceInAnyExistingDirectory)
{
    mkdir("c/dir");
    mkdir("d/q");
    for (const char *name : {"\\nul", "\\dir\\NUL", "\\dir\\Nul.txt", "d:nul"}) {
        SCOPED_TRACE(name);
        host::resolved_path r;
        ASSERT_EQ(host::resolve(table, name, host::resolve_mode::EXISTING, &r), OS_OK);
        EXPECT_TRUE(r.nul);
    }
    host::resolved_path r;
    // So "IF EXIST DIR\NUL" tells whether DIR exists, as on DOS.
    EXPECT_EQ(host::resolve(table, "\\nodir\\nul", host::resolve_mode::EXISTING, &r),
              OS_PATH_NOT_FOUND);
    ASSERT_EQ(host::resolve(table, "\\nullify", host::resolve_mode::PARENT, &r), OS_OK);
    EXPECT_FALSE(r.nul);
}

// Random paths built from the pieces that could climb out of a drive never
// resolve outside it, and never hand the host a "." or ".." component.
TEST_F(HostResolve, NeverLeavesTheDrive)
{
    mkdir("c/x/y/Dir");
    mkdir("d/q");
    write("secret");  // beside the drives
    const char *pieces[] = {
        "..", ".",      "\\",   "/",   "\\\\", "c:", "D:", "Q:", "Dir", "dIR", "x",
        "y",  "secret", "..\\", "../", "nul",  "*",  ":",  " ",  "...", "c",   "d"};
    std::mt19937 random(12345);
    int resolved = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        int count = static_cast<int>(random() % 8);
        for (int j = 0; j < count; ++j)
            text += pieces[random() % (sizeof pieces / sizeof *pieces)];
        for (host::resolve_mode want : {host::resolve_mode::PARENT, host::resolve_mode::PATTERN}) {
            host::resolved_path r;
            unsigned flags = want == host::resolve_mode::PATTERN ? host::ALLOW_WILDCARDS : 0;
            if (host::resolve(table, text.c_str(), want, &r, flags) != OS_OK)
                continue;
            ++resolved;
            if (r.nul)
                continue;
            const std::string &root = table.drive[r.drive].root;
            SCOPED_TRACE(text);
            ASSERT_TRUE(r.host == root || r.host.compare(0, root.size() + 1, root + "/") == 0)
                << r.host;
            for (const std::string &c : r.components) {
                ASSERT_NE(c, ".");
                ASSERT_NE(c, "..");
                ASSERT_FALSE(c.empty());
                ASSERT_EQ(c.find('/'), std::string::npos);
            }
        }
    }
    EXPECT_GT(resolved, 1000);  // the walk did reach the disk
}

}  // namespace

// The index of a directory's names, with the directories' modification
// times held still: every change falls in one clock tick, which the times
// cannot show. The layer's own changes must still be found, and an index
// read within a tick of a change must never deny a name.
namespace index_test {

struct timespec frozen_mtime;

int stat_frozen(const char *path, struct stat *st)
{
    int result = stat(path, st);
    if (result == 0 && S_ISDIR(st->st_mode))
        st->st_mtim = frozen_mtime;
    return result;
}

class NameIndex : public HostTest {
  protected:
    void SetUp() override
    {
        HostTest::SetUp();
        start_cd();
        host::sys.stat = stat_frozen;
    }
    bool found(const char *name)
    {
        unsigned attributes;
        return os_get_attributes(name, &attributes) == OS_OK;
    }
};

TEST_F(NameIndex, TheLayersOwnChangesAreFoundInTheSameTick)
{
    frozen_mtime = {946684800, 0};  // long settled: the index is trusted
    write("c/Old.txt");
    EXPECT_TRUE(found("c:\\OLD.TXT"));
    os_file file;
    ASSERT_EQ(os_create("c:\\New.txt", &file), OS_OK);
    os_close(file);
    EXPECT_TRUE(found("c:\\NEW.TXT"));
    ASSERT_EQ(os_rename("c:\\New.txt", "c:\\Moved.txt"), OS_OK);
    EXPECT_TRUE(found("c:\\MOVED.TXT"));
    EXPECT_FALSE(found("c:\\NEW.TXT"));
    ASSERT_EQ(os_delete("c:\\Moved.txt"), OS_OK);
    EXPECT_FALSE(found("c:\\MOVED.TXT"));
    ASSERT_EQ(os_make_dir("c:\\Sub"), OS_OK);
    EXPECT_TRUE(found("c:\\SUB"));
}

TEST_F(NameIndex, AnIndexReadInTheTickOfAChangeDeniesNoName)
{
    clock_gettime(CLOCK_REALTIME, &frozen_mtime);
    frozen_mtime.tv_sec += 3600;  // never settled while the test runs
    write("c/a.txt");
    EXPECT_FALSE(found("c:\\NOTHERE.TXT"));
    write("c/Bee.txt");  // behind the layer's back, in the same tick
    EXPECT_TRUE(found("c:\\BEE.TXT"));
}

}  // namespace index_test
