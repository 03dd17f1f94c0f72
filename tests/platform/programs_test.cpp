// The layer's rules as the real programs meet them: links that lead out of
// a drive, FIFOs where a file is meant, and standard output into a pipe
// whose reader has gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "tests/installer/fixture.h"
#include "tests/verifier/programs.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using installer_test::Drives;

// Runs PROGRAM with standard output into a pipe whose reader takes KEEP
// bytes and then closes its end; SIGPIPE has its default action, as a shell
// gives it. The exit status, 128 + the signal number, or -1 after a minute.
int run_into_closed_pipe(const std::string &program, const std::vector<std::string> &args,
                         const std::map<std::string, std::string> &env, const std::string &cwd,
                         size_t keep)
{
    support::Child child;
    child.argv = {program};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    for (const auto &[name, value] : env)
        child.env.push_back(name + "=" + value);
    child.dir = cwd;

    // No end of the pipe but the write end on its standard output stays
    // open in the child, so that its reader's end is gone once it is closed
    // here.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    child.out = fds[1];
    pid_t pid = support::start(child);
    close(fds[1]);
    char buf[64];
    for (size_t got = 0; got < keep;) {
        ssize_t n = read(fds[0], buf, keep - got < sizeof buf ? keep - got : sizeof buf);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    return support::wait_for(pid, 60);
}

// --- Links out of the drive and FIFOs, through attrib and crclist -------------

class Tools : public ::testing::Test {
  protected:
    void SetUp() override
    {
        outside.write("secret.txt", "abc");
        tree.write("abc.txt", "abc");
        // This target is an absolute path in the other tree; the next link is relative and stays
        // inside. Opening the FIFO for reading would block for want of a writer, so a tool that
        // tried would hang.
        ASSERT_EQ(symlink(outside.path("secret.txt").c_str(), tree.path("link.txt").c_str()), 0);
        ASSERT_EQ(symlink("abc.txt", tree.path("inside.txt").c_str()), 0);
        ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0644), 0);
    }
    support::RunResult run(const std::string &program, const std::vector<std::string> &args)
    {
        return programs::run(tree, program, args);
    }
    // stat follows links, so a link reports its target's mode. ~0u matches no permission bits, so
    // a missing file fails the comparison.
    unsigned mode(const std::string &host) const
    {
        struct stat st;
        return stat(host.c_str(), &st) == 0 ? st.st_mode & 0777 : ~0u;
    }

    support::TempTree tree;
    support::TempTree outside;
};

TEST_F(Tools, AttribChangesNothingOutsideTheDrive)
{
    // Named directly, the link out counts as missing; met through a wildcard, it is passed over
    // without an error.
    support::RunResult result = run("attrib.exe", {"+r", "link.txt"});
    EXPECT_EQ(result.err, "File not found - link.txt\n");
    EXPECT_EQ(result.status, 1);
    result = run("attrib.exe", {"+r", "*.*"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(mode(outside.path("secret.txt")), 0644u);
    EXPECT_EQ(mode(tree.path("abc.txt")), 0444u);  // also through the link inside
    // The listing leaves out link.txt and the FIFO; inside.txt shows R because it leads to
    // abc.txt.
    result = run("attrib.exe", {});
    EXPECT_EQ(result.out, "A    R     C:\\abc.txt\nA    R     C:\\inside.txt\n");
}

TEST_F(Tools, CrclistOpensNeitherAFifoNorALinkOut)
{
    // A name that cannot be opened does not end the run: inside.txt comes last and still gets its
    // line, while the status keeps the failure.
    support::RunResult result = run("crclist", {"fifo", "link.txt", "inside.txt"});
    EXPECT_EQ(result.out, "9618 inside.txt\r\n");
    EXPECT_EQ(result.err, "crclist: cannot open fifo\ncrclist: cannot open link.txt\n");
    EXPECT_EQ(result.status, 1);
}

// --- deskprep ---------------------------------------------------------------------

const std::vector<std::string> PACKAGE_FILES = {
    "470os.exe",   "470os.pif",   "470os.vin",   "470au.vin",    "470vp.vin",    "479os.exe",
    "479os.pif",   "479os.vin",   "config.sys",  "autoexec.bat", "autoexec.pct", "autoexec.tst",
    "470code.rec", "470boot.rec", "hwprobe.exe", "introvue.exe",
};

class Deskprep : public ::testing::Test {
  protected:
    void SetUp() override
    {
        d.put_installer("a/AUINSTAL.EXE");
        std::vector<std::string> args = {"-o", d.host("a/auinstal.z")};
        for (const std::string &f : PACKAGE_FILES) {
            staging.write(f, "package: " + f + "\r\n");
            args.push_back(staging.path(f));
        }
        support::RunOptions options;
        options.args = args;
        support::RunResult made = support::run(support::bin("mkpackage"), options);
        ASSERT_EQ(made.status, 0) << made.err;
        // The settings file lies beside the archive, not in it, so a test can replace either one
        // alone.
        d.write("a/lumarc.ssf", std::string(2100, 's'));
    }

    // The prepared original: each test copies its "a" directory into fresh Drives and installs
    // there.
    Drives d;
    support::TempTree staging;
};

struct FifoCase {
    const char *what;
    const char *fifo;  // below the tree
    int status;
};

TEST_F(Deskprep, AFifoWhereAFileIsMeantIsNoFileAndNothingWaits)
{
    // The install succeeds without a usable settings file, but not without the archive.
    const FifoCase cases[] = {
        {"the show settings file", "a/lumarc.ssf", 0},
        {"the show settings file's copy", "c/shows/lumarc.ssf", 0},
        {"the package archive", "a/auinstal.z", 6},
    };
    for (const FifoCase &c : cases) {
        SCOPED_TRACE(c.what);
        Drives f;
        fs::copy(d.host("a"), f.host("a"), fs::copy_options::recursive);
        // remove does not throw when nothing is there, as with the copy under c/shows, whose
        // directory is made on the next line.
        fs::remove(f.host(c.fifo));
        fs::create_directories(fs::path(f.host(c.fifo)).parent_path());
        ASSERT_EQ(mkfifo(f.host(c.fifo).c_str(), 0644), 0);
        Drives::Run run;
        run.args = {"auupdate", "c:\\aurora", "c:\\shows"};
        run.comspec = true;
        support::RunResult result = f.run(run);
        EXPECT_EQ(result.status, c.status) << result.out;
        struct stat st;
        // lstat neither follows nor opens, so this shows that the FIFO itself is still in place
        // and was not replaced by a file.
        EXPECT_TRUE(lstat(f.host(c.fifo).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

// A reader that stops early (deskprep ... | head -c5) must not stop the
// install half-way: the output that cannot be written is dropped.
TEST_F(Deskprep, OutputIntoAPipeClosedEarlyStillInstallsEverything)
{
    // 0 closes the reader without taking a byte; 5 lets the output begin and then breaks it off.
    for (size_t keep : {size_t(0), size_t(5)}) {
        SCOPED_TRACE(keep);
        Drives f;
        fs::copy(d.host("a"), f.host("a"), fs::copy_options::recursive);
        std::map<std::string, std::string> env = {
            {"DOS_DRIVE_A", f.host("a")},
            {"DOS_DRIVE_C", f.host("c")},
            {"PATH", support::bin_dir()},
            {"COMSPEC", support::bin("command")},
        };
        int status =
            run_into_closed_pipe(f.host("a/AUINSTAL.EXE"), {"auupdate", "c:\\aurora", "c:\\shows"},
                                 env, f.host("c"), keep);
        EXPECT_EQ(status, 0);
        for (const char *file : {"c/aurora/470au.exe", "c/aurora/aurora.pif", "c/aurora/aurora.bat",
                                 "c/shows/lumarc.ssf"})
            EXPECT_TRUE(f.exists(file)) << file;
        // The package holds 470os.exe, yet a finished install leaves no file of that name in the
        // target.
        EXPECT_FALSE(f.exists("c/aurora/470os.exe"));
    }
}

}  // namespace
