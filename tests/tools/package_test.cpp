// Packages: mkpackage writes them, letmeout unpacks them, standard unzip
// accepts them, and hostile archives are refused without a byte written
// outside the directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "deflate_reference.h"
#include "tools/letmeout/inflate.h"
#include "tools_fixture.h"
#include "zip_builder.h"

namespace tools_test {
namespace {

uint32_t get16(const std::string &s, size_t at)
{
    return static_cast<unsigned char>(s.at(at)) | static_cast<unsigned char>(s.at(at + 1)) << 8;
}

uint32_t get32(const std::string &s, size_t at)
{
    return get16(s, at) | get16(s, at + 2) << 16;
}

// An entry as a package's central directory and local header give it.
struct Listed {
    std::string name;
    uint32_t method;
    uint32_t crc;
    uint32_t size;
    std::string packed;  // the entry's bytes in the archive
};

// The entries of a package without a comment, read independently of both
// mkpackage and letmeout.
std::vector<Listed> list_package(const std::string &p)
{
    size_t end = p.size() - 22;
    size_t at = get32(p, end + 16);
    std::vector<Listed> entries;
    for (uint32_t i = 0, n = get16(p, end + 10); i < n; i++) {
        Listed e;
        e.method = get16(p, at + 10);
        e.crc = get32(p, at + 16);
        uint32_t packed_size = get32(p, at + 20);
        e.size = get32(p, at + 24);
        uint32_t name_length = get16(p, at + 28);
        e.name = p.substr(at + 46, name_length);
        uint32_t local = get32(p, at + 42);
        size_t data = local + 30 + get16(p, local + 26) + get16(p, local + 28);
        e.packed = p.substr(data, packed_size);
        entries.push_back(e);
        at += 46 + name_length + get16(p, at + 30) + get16(p, at + 32);
    }
    return entries;
}

std::string repeated(const std::string &s, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; i++)
        all += s;
    return all;
}

class Package : public DosTree {
  protected:
    // The package's files, below src/. The program is incompressible and
    // bigger than the stub's buffers, so it is stored and takes many blocks;
    // the show settings file is deflated and longer than two windows.
    void put_sources()
    {
        tree.mkdir("a");
        put("src/470OS.EXE", program);
        put("src/config.sys", "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n");
        put("src/empty.dat", "");
        put("src/lumarc.ssf", "\x1a\r\n\0show\n" + sample_text(70000, 470));
    }
    support::RunResult mkpackage(const std::vector<std::string> &args)
    {
        return run(tool("mkpackage"), args, "");
    }
    std::vector<std::string> source_args(const std::string &out)
    {
        return {"-o",
                tree.path(out),
                tree.path("src/470OS.EXE"),
                tree.path("src/config.sys"),
                tree.path("src/empty.dat"),
                tree.path("src/lumarc.ssf")};
    }
    // Everything below the root that is not below DIR.
    std::vector<std::string> outside(const std::string &dir)
    {
        std::vector<std::string> all = tree.list(), kept;
        for (const std::string &p : all)
            if (p.rfind(dir, 0) != 0)
                kept.push_back(p);
        return kept;
    }
    std::vector<std::string> files_in(const std::string &dir)
    {
        std::vector<std::string> names;
        for (const std::string &p : tree.list())
            if (p.rfind(dir, 0) == 0 && p.size() > dir.size())
                names.push_back(p.substr(dir.size()));
        return names;
    }

    const std::string program = pseudo_random(70000, 470);
};

TEST_F(Package, UnpacksThroughTheInterpreterReplacingFiles)
{
    put_sources();
    support::RunResult made = mkpackage(source_args("a/auinstal.z"));
    ASSERT_EQ(made.status, 0) << made.err;

    // An earlier install: older files, one under another letter case.
    put("c/aurora/config.sys", "old config\r\n");
    put("c/aurora/470os.exe", "old program");
    put("c/aurora/keep.txt", "not in the package");
    put("c/aurora/letmeout.exe", tree.read("a/auinstal.z"), 0644);  // as copied: no execute bit

    support::RunResult r = command("letmeout.exe -o > nul", {}, "c/aurora");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in("c/aurora/"),
              (std::vector<std::string>{"470OS.EXE", "config.sys", "empty.dat", "keep.txt",
                                        "letmeout.exe", "lumarc.ssf"}));
    EXPECT_EQ(tree.read("c/aurora/470OS.EXE"), program);
    for (const char *name : {"config.sys", "empty.dat", "lumarc.ssf"})
        EXPECT_EQ(tree.read(std::string("c/aurora/") + name), tree.read(std::string("src/") + name))
            << name;
    EXPECT_EQ(tree.read("c/aurora/keep.txt"), "not in the package");

    // Once more, with the report of each file on standard output.
    r = command("letmeout.exe -o", {}, "c/aurora");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Unpacked 470OS.EXE\nUnpacked config.sys\nUnpacked empty.dat\nUnpacked lumarc.ssf\n");
}

// Without -o a file of the same name is kept, and said so; -q says nothing
// of the files unpacked, but still what it kept.
TEST_F(Package, WithoutReplacingKeepsExistingFiles)
{
    put_sources();
    ASSERT_EQ(mkpackage(source_args("a/auinstal.z")).status, 0);
    for (const char *line : {"letmeout.exe", "letmeout.exe -q"}) {
        SCOPED_TRACE(line);
        put("c/work/config.sys", "mine\r\n");
        put("c/work/letmeout.exe", tree.read("a/auinstal.z"));
        std::filesystem::remove(tree.path("c/work/470OS.EXE"));
        support::RunResult r = command(line);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("kept config.sys"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.empty(), std::string(line).find("-q") != std::string::npos) << r.out;
        EXPECT_EQ(tree.read("c/work/config.sys"), "mine\r\n");
        EXPECT_EQ(tree.read("c/work/470OS.EXE"), program);
        EXPECT_TRUE(tree.exists("c/work/empty.dat"));
    }
}

// A new file is written under its own name; a run cut short while it was
// written leaves a part of it there, with its journal. The next run, even
// one that replaces nothing, deletes that part and unpacks the file whole.
TEST_F(Package, ANewFileCutShortIsUnpackedWholeByTheNextRun)
{
    put_sources();
    ASSERT_EQ(mkpackage(source_args("a/auinstal.z")).status, 0);
    put("c/work/letmeout.exe", tree.read("a/auinstal.z"));
    put("c/work/470OS.EXE", program.substr(0, 1000));
    put("c/work/LETMEOUT.JNL", "+470OS.EXE\r\n");
    support::RunResult r = command("letmeout.exe");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree.read("c/work/470OS.EXE"), program);
    EXPECT_FALSE(tree.exists("c/work/LETMEOUT.JNL"));
}

TEST_F(Package, AReadOnlyFileIsNotReplaced)
{
    // As on DOS, a read-only file cannot be deleted: the installer clears
    // the attributes first when it updates an install.
    put_sources();
    ASSERT_EQ(mkpackage(source_args("a/auinstal.z")).status, 0);
    put("c/work/config.sys", "protected\r\n", 0444);
    put("c/work/letmeout.exe", tree.read("a/auinstal.z"));
    support::RunResult r = command("letmeout.exe -o");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("config.sys"), std::string::npos) << r.err;
    EXPECT_EQ(tree.read("c/work/config.sys"), "protected\r\n");
    EXPECT_EQ(tree.read("c/work/470OS.EXE"), program);
    EXPECT_EQ(files_in("c/work/"), (std::vector<std::string>{"470OS.EXE", "config.sys", "empty.dat",
                                                             "letmeout.exe", "lumarc.ssf"}));
}

TEST_F(Package, DosPackagesStartWithTheBuiltDosStub)
{
    std::string stub = std::string(TOOLS_BIN_DIR) + "/../dos/LETMEOUT.EXE";
    if (access(stub.c_str(), R_OK) != 0)
        GTEST_SKIP() << "the DOS programs are not built";
    put_sources();
    support::RunResult r =
        mkpackage({"-o", tree.path("a/auinstal.z"), "--dos", tree.path("src/config.sys")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dos_stub = support::read_file(stub);
    EXPECT_EQ(tree.read("a/auinstal.z").substr(0, dos_stub.size()), dos_stub);
}

TEST_F(Package, StandardUnzipAcceptsIt)
{
    std::string unzip = support::on_path("unzip");
    if (unzip.empty())
        GTEST_SKIP() << "unzip is not installed";
    put_sources();
    ASSERT_EQ(mkpackage(source_args("a/auinstal.z")).status, 0);
    support::RunResult r = run(unzip, {"-t", tree.path("a/auinstal.z")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
    r = run(unzip, {"-v", tree.path("a/auinstal.z")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char *name : {"470OS.EXE", "config.sys", "empty.dat", "lumarc.ssf"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    EXPECT_NE(r.out.find("Stored"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Defl:X"), std::string::npos) << r.out;
}

TEST_F(Package, EachFileIsDeflatedOnlyWhenThatMakesItSmaller)
{
    struct {
        const char *name;
        std::string data;
        uint32_t method;
    } files[] = {
        {"random.bin", pseudo_random(40000, 1), 0},
        {"empty.dat", "", 0},
        {"one.txt", "x", 0},
        {"text.txt", sample_text(100000, 2), 8},
        {"edge.txt", sample_text(INFLATE_WINDOW_SIZE + 1, 3), 8},
        {"zeros.dat", std::string(300000, '\0'), 8},
    };
    tree.mkdir("a");
    std::vector<std::string> args{"-o", tree.path("a/p.z")};
    for (auto &f : files) {
        put(std::string("src/") + f.name, f.data);
        args.push_back(tree.path(std::string("src/") + f.name));
    }
    support::RunResult made = mkpackage(args);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string package = tree.read("a/p.z");

    // zlib reads back what mkpackage wrote.
    std::vector<Listed> listed = list_package(package);
    ASSERT_EQ(listed.size(), std::size(files));
    for (size_t i = 0; i < listed.size(); i++) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(listed[i].name, files[i].name);
        EXPECT_EQ(listed[i].method, files[i].method);
        EXPECT_EQ(listed[i].size, files[i].data.size());
        EXPECT_EQ(listed[i].crc, bitwise_crc32(files[i].data));
        if (listed[i].method == 8) {
            EXPECT_LT(listed[i].packed.size(), files[i].data.size() / 2);
            ZlibResult z = zlib_inflate(listed[i].packed);
            EXPECT_TRUE(z.ended && z.out == files[i].data);
        } else {
            EXPECT_TRUE(listed[i].packed == files[i].data);
        }
    }

    put("c/work/text.txt", "an older text");
    put("c/work/letmeout.exe", package);
    support::RunResult r = command("letmeout.exe -o");
    EXPECT_EQ(r.status, 0) << r.err;
    for (auto &f : files)
        EXPECT_TRUE(tree.read(std::string("c/work/") + f.name) == f.data) << f.name;
}

// mkpackage deflates a file in blocks of 256 KiB on as many threads as
// MKPACKAGE_THREADS says; each block is primed with the 32 KiB before it and
// all but the last end in a sync flush. Files around the block edges, one
// deflated in many blocks and one whose blocks do not deflate (stored, from
// a second reading), come out the same bytes on any number of threads, as
// one deflate stream that zlib, unzip and the stub read back whole.
TEST_F(Package, DeflatesInBlocksToTheSameBytesOnAnyNumberOfThreads)
{
    const size_t block = 256 * 1024;
    struct {
        const char *name;
        std::string data;
        uint32_t method;
    } files[] = {
        {"empty.dat", "", 0},
        {"one.txt", sample_text(block, 11), 8},
        {"one1.txt", sample_text(block + 1, 12), 8},
        {"two.txt", sample_text(2 * block, 13), 8},
        {"long.txt", sample_text(5 * block + 1000, 14), 8},
        {"media.bin", pseudo_random(3 * block + 7, 15), 0},
        {"zeros.dat", std::string(block - 1, '\0'), 8},
        // 16 KiB of noise over and over: only a block that sees the 32 KiB
        // before it deflates its start to next to nothing.
        {"repeat.bin", repeated(pseudo_random(16 * 1024, 16), 32), 8},
    };
    tree.mkdir("a");
    std::vector<std::string> args{"-q", "-o", ""};
    for (auto &f : files) {
        put(std::string("src/") + f.name, f.data);
        args.push_back(tree.path(std::string("src/") + f.name));
    }
    std::string first;
    for (const char *threads : {"1", "2", "7"}) {
        SCOPED_TRACE(threads);
        extra_env["MKPACKAGE_THREADS"] = threads;
        args[2] = tree.path(std::string("a/p") + threads + ".z");
        support::RunResult made = mkpackage(args);
        ASSERT_EQ(made.status, 0) << made.err;
        std::string package = tree.read(std::string("a/p") + threads + ".z");
        if (first.empty())
            first = package;
        EXPECT_TRUE(package == first) << "not the bytes of one thread";
    }

    std::vector<Listed> listed = list_package(first);
    ASSERT_EQ(listed.size(), std::size(files));
    EXPECT_LT(listed.back().packed.size(), 28u * 1024) << "the second block saw no dictionary";
    for (size_t i = 0; i < listed.size(); i++) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(listed[i].method, files[i].method);
        EXPECT_EQ(listed[i].size, files[i].data.size());
        EXPECT_EQ(listed[i].crc, bitwise_crc32(files[i].data));
        if (listed[i].method == 8) {
            ZlibResult z = zlib_inflate(listed[i].packed);
            EXPECT_TRUE(z.ended && z.out == files[i].data);
        } else {
            EXPECT_TRUE(listed[i].packed == files[i].data);
        }
    }

    std::string unzip = support::on_path("unzip");
    if (!unzip.empty()) {
        support::RunResult r = run(unzip, {"-t", tree.path("a/p7.z")});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    put("c/work/letmeout.exe", first);
    support::RunResult r = command("letmeout.exe -o -q");
    EXPECT_EQ(r.status, 0) << r.err;
    for (auto &f : files)
        EXPECT_TRUE(tree.read(std::string("c/work/") + f.name) == f.data) << f.name;
}

TEST_F(Package, StartsWithTheStubItIsGiven)
{
    put_sources();
    put("stub.bin", "a stub of sorts");
    ASSERT_EQ(mkpackage({"-o", tree.path("out.z"), "--stub", tree.path("stub.bin"),
                         tree.path("src/config.sys")})
                  .status,
              0);
    EXPECT_EQ(tree.read("out.z").substr(0, 15), "a stub of sorts");

    // A DOS stub must be an MZ program that declares only itself as its
    // load image; a .COM would be loaded with the archive.
    std::string mz(512, '\0');
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[4] = 1;  // one 512-byte page
    put("mz.exe", mz);
    put("stub.com", std::string(600, '\x90'));
    EXPECT_EQ(mkpackage({"-o", tree.path("dos.z"), "--dos", "--stub", tree.path("mz.exe"),
                         tree.path("src/config.sys")})
                  .status,
              0);
    support::RunResult r = mkpackage({"-o", tree.path("com.z"), "--dos", "--stub",
                                      tree.path("stub.com"), tree.path("src/config.sys")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not an MZ executable"), std::string::npos) << r.err;
    EXPECT_FALSE(tree.exists("com.z"));
}

TEST_F(Package, MkpackageRefusesBadInputAndLeavesNoOutput)
{
    put_sources();
    put("d1/a.txt", "1");
    put("d2/A.TXT", "2");
    put("src/toolongname.txt", "x");
    put("src/nul.txt", "x");
    put("src/two.dots.txt", "x");
    // The stub's own names: it would refuse them in the package.
    for (const char *name : {"LETMEOUT.OLD", "letmeout.$$$", "LetMeOut.Jnl", "letmeout.exe"})
        put(std::string("own/") + name, "x");
    // Opening a FIFO waits for a writer, reading a device never ends.
    ASSERT_EQ(mkfifo(tree.path("src/pipe.txt").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", tree.path("src/zero.dat").c_str()), 0);
    struct {
        const char *what;
        std::vector<std::string> files;
        const char *err;
    } rows[] = {
        {"duplicate base names", {"d1/a.txt", "d2/A.TXT"}, "is in the package already"},
        {"an unreadable file", {"src/config.sys", "src/missing.txt"}, "missing.txt"},
        {"a directory", {"src"}, "not a regular file"},
        {"a long name", {"src/toolongname.txt"}, "not a DOS 8.3 name"},
        {"a device name", {"src/nul.txt"}, "DOS device name"},
        {"two dots", {"src/two.dots.txt"}, "cannot hold"},
        {"the stub's backup name",
         {"src/config.sys", "own/LETMEOUT.OLD"},
         "the name LETMEOUT.OLD is a name the package stub needs for its working files"},
        {"the stub's staging name", {"own/letmeout.$$$"}, "needs for its working files"},
        {"the stub's journal name", {"own/LetMeOut.Jnl"}, "needs for its working files"},
        {"the stub's own name",
         {"own/letmeout.exe"},
         "the name letmeout.exe is the name the package stub runs under"},
        {"a FIFO", {"src/config.sys", "src/pipe.txt"}, "pipe.txt: not a regular file"},
        {"a device", {"src/zero.dat"}, "zero.dat: not a regular file"},
    };
    for (auto &row : rows) {
        std::vector<std::string> args{"-o", tree.path("out/p.z")};
        for (const std::string &f : row.files)
            args.push_back(tree.path(f));
        tree.mkdir("out");
        support::RunResult r = mkpackage(args);
        EXPECT_EQ(r.status, 1) << row.what;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << row.what << ": " << r.err;
        EXPECT_EQ(files_in("out/"), std::vector<std::string>{}) << row.what;
    }
    EXPECT_EQ(mkpackage({tree.path("src/config.sys")}).status, 2) << "no -o";
    EXPECT_EQ(mkpackage({"-o", tree.path("out/p.z")}).status, 2) << "no files";
}

// The package never takes the place of a file it is made from, under
// whatever name, nor of a read-only file or anything but a plain file: each
// is refused with a message, and left as it was.
TEST_F(Package, MkpackageNeverReplacesItsInputsOrAReadOnlyFile)
{
    put_sources();
    put("stub.bin", "a stub of sorts");
    put("out/old.z", "an older package", 0444);
    ASSERT_EQ(link(tree.path("src/config.sys").c_str(), tree.path("out/linked.z").c_str()), 0);
    ASSERT_EQ(symlink("old.z", tree.path("out/link.z").c_str()), 0);
    tree.mkdir("out/dir.z");
    struct {
        const char *what;
        std::string out;
        std::vector<std::string> args;
        const char *err;
    } rows[] = {
        {"an input",
         "src/config.sys",
         {"src/config.sys", "src/empty.dat"},
         "src/config.sys: the package cannot replace one of its own inputs"},
        {"an input under another name",
         "out/linked.z",
         {"src/empty.dat", "src/config.sys"},
         "linked.z: the package cannot replace one of its own inputs"},
        {"the stub",
         "stub.bin",
         {"--stub", "stub.bin", "src/config.sys"},
         "stub.bin: the package cannot replace one of its own inputs"},
        {"a read-only file",
         "out/old.z",
         {"src/config.sys"},
         "old.z: the file is read-only; the package does not replace it"},
        {"a directory", "out/dir.z", {"src/config.sys"}, "dir.z: not a regular file"},
        {"a symbolic link", "out/link.z", {"src/config.sys"}, "link.z: not a regular file"},
    };
    std::vector<std::string> before = tree.list();
    std::string config = tree.read("src/config.sys");
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args{"-o", tree.path(row.out)};
        for (const std::string &a : row.args)
            args.push_back(a.rfind("--", 0) == 0 ? a : tree.path(a));
        support::RunResult r = mkpackage(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(tree.list(), before) << "a file was made or removed";
        EXPECT_EQ(tree.read("src/config.sys"), config);
        EXPECT_EQ(tree.read("stub.bin"), "a stub of sorts");
        EXPECT_EQ(tree.read("out/old.z"), "an older package");
        EXPECT_EQ(mode_of("out/old.z"), 0444u);
    }
}

// Written under a temporary name and renamed into place: a package cut
// short (here by a file size limit, as by a full disk) never takes the
// name, and the older package stays.
TEST_F(Package, APackageCutShortLeavesTheOlderOne)
{
    put_sources();
    put("out/p.z", "an older package");
    support::RunResult r =
        run("/bin/sh",
            {"-c", "trap '' XFSZ; ulimit -f 40; exec \"$0\" \"$@\"", tool("mkpackage"), "-o",
             tree.path("out/p.z"), tree.path("src/470OS.EXE")},
            "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("p.z: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(files_in("out/"), std::vector<std::string>{"p.z"});
    EXPECT_EQ(tree.read("out/p.z"), "an older package");
}

TEST_F(Package, MkpackageHelpAndVersion)
{
    support::RunResult help = mkpackage({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: mkpackage -o OUT", 0), 0u) << help.out;
    support::RunResult version = mkpackage({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("mkpackage (deskprep) ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

// One line per file, once the package is in place; none with -q, which
// changes nothing else; none when nothing was written.
TEST_F(Package, MkpackageSaysWhatItAdds)
{
    put_sources();
    support::RunResult loud = mkpackage(source_args("a/loud.z"));
    ASSERT_EQ(loud.status, 0) << loud.err;
    std::vector<Listed> listed = list_package(tree.read("a/loud.z"));
    ASSERT_EQ(listed.size(), 4u);
    ASSERT_EQ(listed[3].method, 8u);
    int saved = static_cast<int>(100 - listed[3].packed.size() * 100 / listed[3].size);
    EXPECT_EQ(loud.out, "Added 470OS.EXE (70000 bytes, stored)\n"
                        "Added config.sys (35 bytes, stored)\n"
                        "Added empty.dat (0 bytes, stored)\n"
                        "Added lumarc.ssf (70003 bytes, deflated by " +
                            std::to_string(saved) + "%)\n");
    EXPECT_EQ(loud.err, "");

    std::vector<std::string> args = source_args("a/quiet.z");
    args.push_back("--quiet");
    support::RunResult quiet = mkpackage(args);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(tree.read("a/quiet.z") == tree.read("a/loud.z"));

    support::RunResult failed = mkpackage(
        {"-o", tree.path("a/failed.z"), tree.path("src/config.sys"), tree.path("src/missing.txt")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
}

// --- Hostile and damaged archives ------------------------------------------

std::string letmeout_stub()
{
    return support::read_file(tool("letmeout"));
}

struct HostileCase {
    const char *what;
    std::vector<ZipEntry> entries;
    int status;                                 // letmeout's exit status
    std::vector<std::string> unpacked;          // files that must appear in C:\WORK
    std::function<void(std::string &)> damage;  // applied to the whole package
};

// Cuts the package; drops the end record, so the archive is not found.
void cut_end(std::string &p)
{
    p.resize(p.size() - 10);
}

// Moves the central directory's stated offset past its real place.
void shift_central(std::string &p)
{
    p[p.size() - 6] = static_cast<char>(p[p.size() - 6] + 1);
}

// Puts junk between the central directory and the end record.
void pad_central(std::string &p)
{
    // The central directory's size grows by 4 to cover the junk.
    std::string end = p.substr(p.size() - 22);
    p.resize(p.size() - 22);
    p += "junk";
    end[12] = static_cast<char>(end[12] + 4);
    p += end;
}

const uint16_t made_by_unix = 0x0314;

std::vector<HostileCase> hostile_cases()
{
    auto file = [](const std::string &name) {
        ZipEntry e;
        e.name = name;
        e.data = "written by a hostile archive\n";
        return e;
    };
    std::vector<HostileCase> rows;
    // Names that would land outside the directory or mean something else.
    for (const char *name : {"/evil.txt",    "\\evil.txt",
                             "c:evil.txt",   "C:\\evil.txt",
                             "..\\evil.txt", "../evil.txt",
                             "..",           ".",
                             "sub/evil.txt", "sub\\evil.txt",
                             "NUL",          "con.txt",
                             "Com1",         "lpt3.dat",
                             "aux.",         "PRN",
                             "clock$",       "longfilename.txt",
                             "evil.text",    "ev il.txt",
                             "evil*.txt",    "",
                             "LETMEOUT.$$$", "letmeout.old",
                             "LetMeOut.Jnl"})
        rows.push_back({name, {file(name)}, 2, {}, nullptr});
    {
        ZipEntry nul_byte = file(std::string("evil.txt\0.sh", 12));
        rows.push_back({"a NUL byte in the name", {nul_byte}, 2, {}, nullptr});
    }
    {
        ZipEntry link = file("link.txt");
        link.made_by = made_by_unix;
        link.external = 0120777u << 16;
        link.data = "../outside.txt";
        rows.push_back({"a symbolic link", {link}, 2, {}, nullptr});
        ZipEntry fifo = file("fifo.txt");
        fifo.made_by = made_by_unix;
        fifo.external = 0010644u << 16;
        rows.push_back({"a named pipe", {fifo}, 2, {}, nullptr});
        ZipEntry dir = file("subdir");
        dir.external = 0x10;
        rows.push_back({"a directory", {dir}, 2, {}, nullptr});
    }
    rows.push_back(
        {"the same name twice", {file("a.txt"), file("b.txt"), file("A.TXT")}, 2, {}, nullptr});
    rows.push_back({"one bad name spoils the archive",
                    {file("good.txt"), file("..\\evil.txt")},
                    2,
                    {},
                    nullptr});
    {
        ZipEntry mismatch = file("good.txt");
        mismatch.local_name = "evil.txt";
        rows.push_back({"the local header names another file", {mismatch}, 2, {}, nullptr});
        ZipEntry too_long = file("good.txt");
        too_long.stated_size = 1 << 20;
        rows.push_back({"data past the end", {too_long}, 2, {}, nullptr});
    }
    rows.push_back({"cut short", {file("good.txt")}, 2, {}, cut_end});
    rows.push_back({"central directory misplaced", {file("good.txt")}, 2, {}, shift_central});
    rows.push_back({"junk in the central directory", {file("good.txt")}, 2, {}, pad_central});
    // Entries that are refused one by one, while the others are unpacked.
    {
        ZipEntry bzip2 = file("packed.txt");
        bzip2.method = 12;
        rows.push_back({"an unknown method", {file("good.txt"), bzip2}, 1, {"good.txt"}, nullptr});
        ZipEntry encrypted = file("secret.txt");
        encrypted.flags = 1;
        rows.push_back({"encrypted", {encrypted, file("good.txt")}, 1, {"good.txt"}, nullptr});
        ZipEntry self = file("LetMeOut.Exe");
        rows.push_back(
            {"the package's own name", {self, file("good.txt")}, 1, {"good.txt"}, nullptr});
    }
    return rows;
}

class HostileArchive : public Package, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostileArchive, IsRefusedWithoutWritingOutsideTheDirectory)
{
    HostileCase c = hostile_cases()[GetParam()];
    SCOPED_TRACE(c.what);
    put("c/outside.txt", "sentinel");
    put("c/work/sub/inner.txt", "inner");
    std::string package = build_zip(letmeout_stub(), c.entries);
    if (c.damage)
        c.damage(package);
    put("c/work/letmeout.exe", package, 0755);
    std::vector<std::string> before = outside("c/work/");

    support::RunResult r = run(tool("command"), {"/c", "letmeout.exe -o"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err, "");
    EXPECT_EQ(outside("c/work/"), before);
    EXPECT_EQ(tree.read("c/outside.txt"), "sentinel");
    EXPECT_EQ(tree.read("c/work/sub/inner.txt"), "inner");
    std::vector<std::string> expected{"letmeout.exe", "sub/", "sub/inner.txt"};
    expected.insert(expected.end(), c.unpacked.begin(), c.unpacked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in("c/work/"), expected);
    EXPECT_EQ(tree.read("c/work/letmeout.exe"), package);
}

// A row's title as a test name, its punctuation spelled out: most rows are
// named by the hostile entry name itself.
std::string spelled(const std::string &what)
{
    if (what.empty())
        return "empty_name";
    std::string name;
    for (char c : what) {
        const char *word = nullptr;
        switch (c) {
        case '/':
            word = "slash";
            break;
        case '\\':
            word = "backslash";
            break;
        case '.':
            word = "dot";
            break;
        case ':':
            word = "colon";
            break;
        case '*':
            word = "star";
            break;
        case '$':
            word = "dollar";
            break;
        default:
            break;
        }
        if (word != nullptr)
            name += std::string(name.empty() || name.back() == '_' ? "" : "_") + word + "_";
        else
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileArchive, ::testing::Range<size_t>(0, hostile_cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return spelled(hostile_cases()[info.param].what);
                         });

TEST_F(Package, ACrcMismatchKeepsTheOldFile)
{
    ZipEntry good;
    good.name = "good.txt";
    good.data = "good data";
    ZipEntry bad;
    bad.name = "config.sys";
    bad.data = "damaged in transit";
    bad.bad_crc = true;
    put("c/work/config.sys", "the old file");
    put("c/work/letmeout.exe", build_zip(letmeout_stub(), {bad, good}));
    support::RunResult r = command("letmeout.exe -o");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("CRC"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "Unpacked good.txt\n");
    EXPECT_EQ(tree.read("c/work/config.sys"), "the old file");
    EXPECT_EQ(tree.read("c/work/good.txt"), "good data");
    EXPECT_EQ(files_in("c/work/"),
              (std::vector<std::string>{"config.sys", "good.txt", "letmeout.exe"}));
}

// Damaged deflated files are refused one by one, like a CRC mismatch: the
// old file stays, the others are unpacked.
TEST_F(Package, ADamagedDeflatedFileKeepsTheOldFile)
{
    const std::string text = sample_text(90000, 5);
    const std::string deflated = zlib_deflate(text);
    struct {
        const char *what;
        std::function<void(ZipEntry &)> damage;
        const char *err;
    } rows[] = {
        {"not deflate data", [](ZipEntry &e) { e.packed = std::string("\xff\xff\xff", 3); },
         "not valid deflate data"},
        {"cut short", [&](ZipEntry &e) { e.packed = deflated.substr(0, deflated.size() / 2); },
         "ends early"},
        {"nothing at all", [](ZipEntry &e) { e.packed = ""; }, "ends early"},
        {"more than its size", [&](ZipEntry &e) { e.stated_size = text.size() - 1; },
         "more data than its size says"},
        {"less than its size", [&](ZipEntry &e) { e.stated_size = text.size() + 1; },
         "less data than its size says"},
        {"a CRC mismatch", [](ZipEntry &e) { e.bad_crc = true; }, "CRC mismatch"},
    };
    int n = 0;
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string dir = "c/work/" + std::to_string(n++);
        ZipEntry bad;
        bad.name = "config.sys";
        bad.method = 8;
        bad.data = text;
        bad.packed = deflated;
        row.damage(bad);
        ZipEntry good;
        good.name = "good.txt";
        good.method = 8;
        good.data = text;
        good.packed = deflated;
        put(dir + "/config.sys", "the old file");
        put(dir + "/letmeout.exe", build_zip(letmeout_stub(), {bad, good}), 0755);
        support::RunResult r = command("letmeout.exe -o", {}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("not unpacked config.sys"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "Unpacked good.txt\n");
        EXPECT_EQ(tree.read(dir + "/config.sys"), "the old file");
        EXPECT_TRUE(tree.read(dir + "/good.txt") == text);
        EXPECT_EQ(files_in(dir + "/"),
                  (std::vector<std::string>{"config.sys", "good.txt", "letmeout.exe"}));
    }
}

// The file being replaced waits as LETMEOUT.OLD until the new one has its
// name. One found there already may be the only copy of a file that an
// earlier run could not put back: it is kept, and nothing is replaced.
// Without a journal that says so, the stub's names hold someone else's
// files: they are kept, and nothing is unpacked while they hold them.
TEST_F(Package, FilesUnderTheStubsNamesWithoutItsJournalAreKept)
{
    ZipEntry config;
    config.name = "config.sys";
    config.data = "new config";
    ZipEntry fresh;
    fresh.name = "new.txt";
    fresh.data = "new file";
    const std::map<std::string, std::string> rows[] = {
        {{"LETMEOUT.OLD", "kept by an earlier run"}},
        {{"LETMEOUT.$$$", "a file of the user's"}},
        {{"LETMEOUT.JNL", "notes"}},
        // A journal without its CR LF is no journal of the stub's, nor
        // perhaps its whole name: the old file is nobody's, and stays.
        {{"LETMEOUT.JNL", "CONFIG.S"}, {"LETMEOUT.OLD", "the old config.sys"}},
        // A new file's journal vouches for that file only: a LETMEOUT.OLD
        // beside it never takes the new file's name.
        {{"LETMEOUT.JNL", "+NEW.TXT\r\n"}, {"LETMEOUT.OLD", "the user's"}},
    };
    for (const auto &files : rows) {
        SCOPED_TRACE(files.begin()->first + " " + files.begin()->second);
        for (const char *name : {"LETMEOUT.OLD", "LETMEOUT.$$$", "LETMEOUT.JNL", "new.txt"})
            std::filesystem::remove(tree.path(std::string("c/work/") + name));
        put("c/work/config.sys", "the old file");
        std::string kept;
        for (const auto &[name, content] : files) {
            put("c/work/" + name, content);
            kept += "letmeout: " + name + " is kept\n";
        }
        put("c/work/letmeout.exe", build_zip(letmeout_stub(), {config, fresh}));
        support::RunResult r = command("letmeout.exe -o");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, kept + "letmeout: nothing unpacked\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree.read("c/work/config.sys"), "the old file");
        for (const auto &[name, content] : files)
            EXPECT_EQ(tree.read("c/work/" + name), content);
        EXPECT_FALSE(tree.exists("c/work/new.txt"));
    }
}

// The DOS stub holds the inflater's 32 KB window in its one 64 KB segment
// and still declares only itself as the load image.
TEST_F(Package, TheDosStubFitsTheTinyModel)
{
    std::string stub_path = std::string(TOOLS_BIN_DIR) + "/../dos/LETMEOUT.EXE";
    if (access(stub_path.c_str(), R_OK) != 0)
        GTEST_SKIP() << "the DOS programs are not built";
    std::string stub = support::read_file(stub_path);
    ASSERT_GE(stub.size(), 32u);
    uint32_t pages = get16(stub, 4), last_page = get16(stub, 2);
    EXPECT_EQ(pages * 512 - (last_page != 0 ? 512 - last_page : 0), stub.size());
    uint32_t image = static_cast<uint32_t>(stub.size()) - get16(stub, 8) * 16;
    uint32_t stack_top = get16(stub, 0x10);  // SP, with CS = SS = the PSP
    EXPECT_LE(stack_top, 0xFFF0u);
    EXPECT_GE(stack_top - 0x100, image + INFLATE_WINDOW_SIZE);
}

TEST_F(Package, AStubWithoutArchiveSaysSo)
{
    put("c/work/letmeout.exe", letmeout_stub());
    support::RunResult r = command("letmeout.exe -o");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no archive at the end"), std::string::npos) << r.err;
}

TEST_F(Package, AnArchiveAppendedAsItIsUnpacksToo)
{
    // Offsets counted from the archive's own start, as when a plain ZIP is
    // appended to the stub: the end record shows the shift.
    ZipEntry e;
    e.name = "plain.txt";
    e.data = "from a plain zip";
    put("c/work/letmeout.exe", letmeout_stub() + build_zip("", {e}));
    support::RunResult r = command("letmeout.exe -o");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree.read("c/work/plain.txt"), "from a plain zip");
}

// --- Listing, testing, unpacking elsewhere, dates --------------------------

// A zone an hour ahead of UTC in winter and two in summer: a stamp taken as
// UTC, or without daylight saving time, comes out wrong.
const char zone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The sources' modification times (UTC) and their DOS stamps in the zone.
const time_t summer = 1118124551;    // 2005-06-07 08:09:11 CEST: DOS keeps even seconds
const time_t winter = 946681198;     // 1999-12-31 23:59:58 CET
const time_t before_dos = 0;         // 1970: DOS has nothing before 1980-01-01 00:00
const time_t dos_epoch = 315529200;  // 1980-01-01 00:00:00 CET

// The state an interrupted run leaves (LETMEOUT.OLD is config.sys, aside),
// which a run that writes nothing must leave as it is.
const std::vector<std::pair<std::string, std::string>> interrupted_state = {
    {"LETMEOUT.OLD", "the old config.sys"},
    {"LETMEOUT.JNL", "CONFIG.SYS\r\n"},
    {"LETMEOUT.$$$", "half a file"},
};

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class DatedPackage : public Package {
  protected:
    DatedPackage()
    {
        extra_env["TZ"] = zone;
    }

    void set_mtime(const std::string &relative, time_t t)
    {
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, tree.path(relative).c_str(), times, 0), 0) << relative;
    }
    time_t mtime_of(const std::string &relative)
    {
        struct stat st;
        return stat(tree.path(relative).c_str(), &st) == 0 ? st.st_mtime : -1;
    }
    // The sources, dated, packaged as c/work/letmeout.exe.
    void make_dated_package()
    {
        put_sources();
        set_mtime("src/470OS.EXE", summer);
        set_mtime("src/config.sys", winter);
        set_mtime("src/empty.dat", before_dos);
        set_mtime("src/lumarc.ssf", summer);
        std::vector<std::string> args = source_args("c/work/letmeout.exe");
        args.insert(args.begin(), "-q");
        support::RunResult made = mkpackage(args);
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(made.out, "");
    }
    // Every file below the root with its content.
    std::map<std::string, std::string> contents()
    {
        std::map<std::string, std::string> all;
        for (const std::string &p : tree.list())
            all[p] = p.back() == '/' ? "" : tree.read(p);
        return all;
    }
};

TEST_F(DatedPackage, ListAndTestShowEveryFileAndWriteNothing)
{
    make_dated_package();
    put("c/work/config.sys", "the config.sys there");
    for (const auto &[name, content] : interrupted_state)
        put("c/work/" + name, content);
    std::map<std::string, std::string> before = contents();

    support::RunResult list = command("letmeout.exe -l");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, "      Size  Date       Time      Name\n"
                        "     70000  2005-06-07 08:09:10  470OS.EXE\n"
                        "        35  1999-12-31 23:59:58  config.sys\n"
                        "         0  1980-01-01 00:00:00  empty.dat\n"
                        "     70003  2005-06-07 08:09:10  lumarc.ssf\n"
                        "    140038  4 files\n");

    // A listing that does not reach its file whole is no success.
    support::RunResult full = run("/bin/sh", {"-c", "exec ./letmeout.exe -l > /dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "letmeout: cannot write to standard output (disk full?)\n");

    support::RunResult test = command("letmeout.exe -t");
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.err, "");
    EXPECT_EQ(test.out, "Tested 470OS.EXE: OK\nTested config.sys: OK\nTested empty.dat: OK\n"
                        "Tested lumarc.ssf: OK\n");
    EXPECT_TRUE(contents() == before) << "a file was written, removed or settled";
}

// -t decodes every file as unpacking would, and fails the run for each one
// that would not unpack whole; a package refused whole is not tested at all.
TEST_F(DatedPackage, TestReportsEachFileThatIsNotWhole)
{
    const std::string text = sample_text(50000, 7);
    const std::string deflated = zlib_deflate(text);
    auto entry = [&](const std::string &name, std::function<void(ZipEntry &)> change = nullptr) {
        ZipEntry e;
        e.name = name;
        e.method = 8;
        e.data = text;
        e.packed = deflated;
        if (change)
            change(e);
        return e;
    };
    const char *nothing = "letmeout: nothing tested\n";
    struct {
        const char *what;
        std::vector<ZipEntry> entries;
        int status;
        std::string out;
        std::string err;
    } rows[] = {
        {"all whole",
         {entry("a.txt"), entry("b.txt",
                                [](ZipEntry &e) {
                                    e.packed.reset();
                                    e.method = 0;
                                })},
         0,
         "Tested a.txt: OK\nTested b.txt: OK\n",
         ""},
        {"a CRC mismatch",
         {entry("a.txt", [](ZipEntry &e) { e.bad_crc = true; }), entry("b.txt")},
         1,
         "Tested b.txt: OK\n",
         "letmeout: test failed for a.txt: it is damaged in the package (CRC mismatch)\n"},
        {"deflate data cut short",
         {entry("a.txt", [&](ZipEntry &e) { e.packed = deflated.substr(0, 100); })},
         1,
         "",
         "letmeout: test failed for a.txt: it is damaged in the package (its compressed data "
         "ends early)\n"},
        {"an unknown method",
         {entry("a.txt", [](ZipEntry &e) { e.method = 12; }), entry("b.txt")},
         1,
         "Tested b.txt: OK\n",
         "letmeout: test failed for a.txt: it is compressed by a method this program does not "
         "know\n"},
        {"encrypted",
         {entry("a.txt", [](ZipEntry &e) { e.flags = 1; })},
         1,
         "",
         "letmeout: test failed for a.txt: it is encrypted\n"},
        // Only unpacking refuses the stub's own name: its data can be tested.
        {"the stub's own name", {entry("LETMEOUT.EXE")}, 0, "Tested LETMEOUT.EXE: OK\n", ""},
        {"a name out of the directory",
         {entry("a.txt"), entry("..\\a.txt")},
         2,
         "",
         std::string("letmeout: refused ..\\a.txt: it has a directory part\n") + nothing},
    };
    int n = 0;
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string dir = "c/work/" + std::to_string(n++);
        put(dir + "/letmeout.exe", build_zip(letmeout_stub(), row.entries), 0755);
        for (const auto &[name, content] : interrupted_state)
            put(dir + "/" + name, content);
        std::map<std::string, std::string> before = contents();
        support::RunResult r = command("letmeout.exe -t", {}, dir);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_TRUE(contents() == before) << "a file was written";
    }
}

// -d DIR: DIR as the current directory would be, on any drive and in any
// spelling DOS takes; with -o or without, and with what an interrupted run
// left there settled first. Nothing lands anywhere else.
TEST_F(DatedPackage, UnpacksIntoAnotherDirectory)
{
    make_dated_package();
    extra_env["DOS_DRIVE_D"] = tree.path("d");
    const std::map<std::string, std::string> unpacked = {
        {"470OS.EXE", program},
        {"config.sys", tree.read("src/config.sys")},
        {"empty.dat", ""},
        {"lumarc.ssf", tree.read("src/lumarc.ssf")},
    };
    struct {
        const char *command;
        std::string target;                        // below the root
        std::map<std::string, std::string> there;  // files in the target before
        int status;
        std::map<std::string, std::string> replaced;  // what differs from the package after
    } rows[] = {
        {"letmeout.exe -d ..\\out", "c/out", {}, 0, {}},
        {"letmeout.exe /D C:\\OUT\\", "c/out", {}, 0, {}},
        {"letmeout.exe -d d:\\", "d", {}, 0, {}},
        {"letmeout.exe -d d:sub", "d/sub", {}, 0, {}},
        {"letmeout.exe -d ..\\out", "c/out", {{"config.sys", "kept"}}, 1, {{"config.sys", "kept"}}},
        {"letmeout.exe -o -d ..\\out", "c/out", {{"config.sys", "replaced"}}, 0, {}},
        {"letmeout.exe -d ..\\out -o", "c/out", {{"keep.txt", "mine"}}, 0, {{"keep.txt", "mine"}}},
        // The journal and the old file are the target's: the old file is
        // back before the package's would take its name.
        {"letmeout.exe -d ..\\out",
         "c/out",
         {{"LETMEOUT.OLD", "the old config.sys"}, {"LETMEOUT.JNL", "CONFIG.SYS\r\n"}},
         1,
         {{"config.sys", "the old config.sys"}}},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.command);
        for (const char *dir : {"c/out", "d"})
            std::filesystem::remove_all(tree.path(dir));
        tree.mkdir(row.target);
        if (row.target == "d")
            tree.mkdir("d/sub");  // not where the entries go
        for (const auto &[name, content] : row.there)
            put(row.target + "/" + name, content);
        std::map<std::string, std::string> before = contents();

        support::RunResult r = command(row.command);
        EXPECT_EQ(r.status, row.status) << r.err;
        std::map<std::string, std::string> expected;
        for (const auto &[name, content] : unpacked)
            expected[lower(name)] = content;
        for (const auto &[name, content] : row.replaced)
            expected[name] = content;
        // A file put back keeps the name the journal gives it.
        std::map<std::string, std::string> found;
        for (const auto &[path, content] : contents())
            if (path.rfind(row.target + "/", 0) == 0 && path != row.target + "/" &&
                path.find('/', row.target.size() + 1) == std::string::npos)
                found[lower(path.substr(row.target.size() + 1))] = content;
        EXPECT_TRUE(found == expected) << "the files in the target";
        for (const auto &[path, content] : contents())
            if (path.rfind(row.target + "/", 0) != 0)
                EXPECT_TRUE(before.count(path) && before.at(path) == content) << path;
        EXPECT_EQ(mtime_of(row.target + "/config.sys") == winter,
                  !row.replaced.count("config.sys"));
    }
}

TEST_F(DatedPackage, ADirectoryThatCannotBeEnteredUnpacksNothing)
{
    make_dated_package();
    put("c/out/file.txt", "a file");
    std::map<std::string, std::string> before = contents();
    // A missing directory is made, but only its last level.
    for (const char *dir : {"..\\no\\where", "..\\out\\file.txt", "q:\\"}) {
        SCOPED_TRACE(dir);
        support::RunResult r = command(std::string("letmeout.exe -o -d ") + dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("letmeout: cannot enter the directory ") + dir + "\n");
        EXPECT_TRUE(contents() == before);
    }
}

// A missing DIR is made, on any drive, and the files land in it.
TEST_F(DatedPackage, MakesAMissingDirectory)
{
    make_dated_package();
    extra_env["DOS_DRIVE_D"] = tree.path("d");
    tree.mkdir("d");
    for (const auto &[command_line, target] : std::map<std::string, std::string>{
             {"letmeout.exe -d ..\\new", "c/new"}, {"letmeout.exe -d D:\\NEW", "d/NEW"}}) {
        SCOPED_TRACE(command_line);
        support::RunResult r = command(command_line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(tree.read(target + "/config.sys"), tree.read("src/config.sys"));
        EXPECT_EQ(tree.read(target + "/470OS.EXE"), program);
    }
}

// The stamps the package holds, as the installer unpacks it; an entry
// without a date gives the file the time it is written.
TEST_F(DatedPackage, UnpackedFilesKeepTheirDates)
{
    make_dated_package();
    put("c/work/config.sys", "an older config.sys");
    support::RunResult r = command("letmeout.exe -o > nul");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mtime_of("c/work/470OS.EXE"), summer - 1);
    EXPECT_EQ(mtime_of("c/work/config.sys"), winter);
    EXPECT_EQ(mtime_of("c/work/empty.dat"), dos_epoch);
    EXPECT_EQ(mtime_of("c/work/lumarc.ssf"), summer - 1);

    ZipEntry undated;
    undated.name = "undated.txt";
    undated.data = "no date";
    undated.date = 0;
    ZipEntry hour_25 = undated;
    hour_25.name = "hour25.txt";
    hour_25.date = (25 << 9) | (6 << 5) | 7;
    hour_25.time = 25 << 11;
    put("c/work/2/letmeout.exe", build_zip(letmeout_stub(), {undated, hour_25}), 0755);
    // The bounds are stamps of the file system's own clock, on files
    // written just before and after the run: time() reads a coarser clock,
    // behind which a file's stamp may already be in the next second.
    auto stamp = [&](const std::string &relative) {
        struct stat st;
        EXPECT_EQ(stat(tree.path(relative).c_str(), &st), 0) << relative;
        return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    put("c/clock/before", "");
    const auto before = stamp("c/clock/before");
    r = command("letmeout.exe", {}, "c/work/2");
    ASSERT_EQ(r.status, 0) << r.err;
    put("c/clock/after", "");
    const auto after = stamp("c/clock/after");
    for (const char *name : {"undated.txt", "hour25.txt"}) {
        EXPECT_LE(before, stamp(std::string("c/work/2/") + name)) << name;
        EXPECT_LE(stamp(std::string("c/work/2/") + name), after) << name;
    }
}

}  // namespace
}  // namespace tools_test
