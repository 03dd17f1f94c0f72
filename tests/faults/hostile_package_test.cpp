// The host stub and the hostile packages of hostile_rows.h, in a directory
// that also holds a symbolic link the user made. Each must be refused with a
// message and a non-zero exit status, without a byte written outside the
// directory, through the link, or as a damaged file under a real name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostile_rows.h"
#include "support.h"
#include "sweep.h"

namespace fs = std::filesystem;

namespace faults {
namespace {

class HostilePackage : public ::testing::TestWithParam<size_t> {
  protected:
    std::vector<std::string> files_in(const std::string &dir) const
    {
        std::vector<std::string> names;
        for (auto &e : fs::recursive_directory_iterator(tree.path(dir)))
            names.push_back(e.path().lexically_relative(tree.path(dir)).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    support::TempTree tree;
};

TEST_P(HostilePackage, IsRefusedWithoutWritingOutside)
{
    Hostile c = rows()[GetParam()];
    SCOPED_TRACE(c.what);
    tree.write("c/outside.txt", "sentinel");
    tree.write("c/evil.txt", "the real c:\\evil.txt");
    tree.write("c/work/config.sys", "the old config.sys");
    tree.write("d/keep.txt", "drive d");
    // A link the user made in the directory: replacing good.txt must not
    // write through it.
    fs::create_symlink("../outside.txt", tree.path("c/work/good.txt"));
    std::string package = build_zip(support::read_file(support::bin("letmeout")), c.entries);
    if (c.damage)
        c.damage(package, support::read_file(support::bin("letmeout")).size());
    tree.write("c/work/letmeout.exe", package);
    chmod(tree.path("c/work/letmeout.exe").c_str(), 0755);
    Snapshot before = snapshot(tree.root());

    support::RunOptions options;
    options.args = {"/c", "letmeout.exe -o"};
    options.cwd = tree.path("c/work");
    support::unset_drives(options);
    options.env["DOS_DRIVE_C"] = tree.path("c");
    options.env["DOS_DRIVE_D"] = tree.path("d");
    sanitizer_env(options);
    support::RunResult r = support::run(support::bin("command"), options);

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err, "") << "refused without a message";
    Snapshot after = snapshot(tree.root());
    for (const auto &[path, entry] : before) {
        if (path.rfind("c/work/", 0) == 0)
            continue;
        EXPECT_TRUE(after.count(path) && after.at(path) == entry) << path << " was changed";
    }
    for (const auto &[path, entry] : after)
        if (path.rfind("c/work", 0) != 0)
            EXPECT_TRUE(before.count(path)) << path << " was made outside the directory";
    EXPECT_EQ(tree.read("c/outside.txt"), "sentinel");

    std::vector<std::string> expected = {"config.sys", "good.txt", "letmeout.exe"};
    for (const std::string &name : c.unpacked)
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in("c/work"), expected);
    EXPECT_EQ(tree.read("c/work/letmeout.exe"), package);
    EXPECT_EQ(tree.read("c/work/config.sys"), "the old config.sys");
    for (const ZipEntry &e : c.entries) {
        bool meant = std::find(c.unpacked.begin(), c.unpacked.end(), e.name) != c.unpacked.end();
        if (meant && e.name != "config.sys")
            EXPECT_EQ(tree.read("c/work/" + e.name), e.data);
    }
    if (std::find(c.unpacked.begin(), c.unpacked.end(), "good.txt") == c.unpacked.end()) {
        struct stat st;
        EXPECT_TRUE(lstat(tree.path("c/work/good.txt").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            << "the user's link was replaced";
    }
}

// Listing and testing write nothing at all, whatever the package. A package
// refused whole is neither listed nor tested; one whose files are refused
// one by one lists, and fails its test as it fails to unpack.
TEST_P(HostilePackage, ListAndTestWriteNothing)
{
    Hostile c = rows()[GetParam()];
    SCOPED_TRACE(c.what);
    std::string stub = support::read_file(support::bin("letmeout"));
    std::string package = build_zip(stub, c.entries);
    if (c.damage)
        c.damage(package, stub.size());
    tree.write("c/work/config.sys", "the old config.sys");
    tree.write("c/work/LETMEOUT.OLD", "kept by an earlier run");
    tree.write("c/work/LETMEOUT.JNL", "CONFIG.SYS\r\n");
    tree.write("c/work/letmeout.exe", package);
    chmod(tree.path("c/work/letmeout.exe").c_str(), 0755);
    Snapshot before = snapshot(tree.root());
    for (const char *option : {"-l", "-t"}) {
        SCOPED_TRACE(option);
        support::RunOptions options;
        options.args = {option};
        options.cwd = tree.path("c/work");
        support::unset_drives(options);
        options.env["DOS_DRIVE_C"] = tree.path("c");
        sanitizer_env(options);
        support::RunResult r = support::run(tree.path("c/work/letmeout.exe"), options);
        int expected = c.status == 2 ? 2 : option[1] == 'l' ? 0 : c.status;
        EXPECT_EQ(r.status, expected) << r.err;
        EXPECT_TRUE(snapshot(tree.root()) == before) << "something was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePackage, ::testing::Range<size_t>(0, rows().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return row_name(info.param);
                         });

}  // namespace
}  // namespace faults
