// mkdisk through the real binary: the image is a standard 1.44 MB floppy
// that mtools reads back file for file, under plain 8.3 names; whatever it
// refuses leaves no image behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "packaging.h"

namespace packaging {
namespace {

namespace fs = std::filesystem;

std::string mkdisk()
{
    return support::bin("mkdisk");
}

// Joins the names of the tree into one string, each followed by a space, so that a single
// comparison shows everything that is there; expected values end in a space for this reason.
std::string entries(const support::TempTree &tree)
{
    std::string names;
    for (const std::string &name : tree.list())
        names += name + " ";
    return names;
}

TEST(Mkdisk, WritesAFloppyThatMtoolsReadsBack)
{
    support::TempTree tree;
    std::string binary(600, '\0');
    // Since 7 and 256 have no common factor, the first 256 bytes hold every byte value once, among
    // them NUL, CR, LF and the DOS end-of-file mark. Any text conversion on the way would change
    // the content. The 600 bytes fill one cluster of 512 and 88 bytes of a second.
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = static_cast<char>(i * 7);
    tree.write("in/auinstal.exe", binary);  // two clusters
    tree.write("in/Lumarc.Ssf", "show settings\r\n");
    tree.write("in/EMPTY", "");
    struct utimbuf stamp = {981173106, 981173106};  // 2001-02-03 04:05:06 UTC
    utime(tree.path("in/Lumarc.Ssf").c_str(), &stamp);

    // DOS keeps local time; in UTC it is the time stamp's own.
    support::RunResult r = run(mkdisk(),
                               {"-o", tree.path("disk.img"), tree.path("in/auinstal.exe"),
                                tree.path("in/Lumarc.Ssf"), tree.path("in/EMPTY")},
                               "", {{"TZ", "UTC"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // The directory keeps the order of the command line, and the names are upper-cased whatever
    // their case on the host.
    EXPECT_EQ(floppy_root(tree.path("disk.img")),
              (std::vector<std::string>{"AUINSTAL.EXE", "LUMARC.SSF", "EMPTY"}));
    // Besides the image there is nothing new: no scratch file is left beside it.
    EXPECT_EQ(entries(tree), "disk.img in/ in/EMPTY in/Lumarc.Ssf in/auinstal.exe ");

    // mtools finds each file by its DOS name, with its content and date.
    std::map<std::string, std::string> content = {
        {"AUINSTAL.EXE", binary}, {"lumarc.ssf", "show settings\r\n"}, {"EMPTY", ""}};
    // One name is asked for in lower case, since DOS names do not depend on case. "::" stands for
    // the image given with -i, and "-" copies to standard output.
    for (auto &[name, data] : content) {
        support::RunResult copy = run("mcopy", {"-i", tree.path("disk.img"), "::" + name, "-"});
        EXPECT_EQ(copy.status, 0) << name << ": " << copy.err;
        EXPECT_EQ(copy.out, data) << name;
    }
    support::RunResult dir = run("mdir", {"-i", tree.path("disk.img"), "::"}, "", {{"TZ", "UTC"}});
    // The size is that of the content: 13 characters and CR LF make 15 bytes.
    EXPECT_NE(dir.out.find("LUMARC   SSF        15 2001-02-03   4:05"), std::string::npos)
        << dir.out;
}

TEST(Mkdisk, TheSameFilesMakeTheSameImage)
{
    support::TempTree tree;
    tree.write("a.txt", "one");
    tree.write("b.txt", "two");
    std::vector<std::string> args = {"-o", tree.path("1.img"), tree.path("a.txt"),
                                     tree.path("b.txt")};
    ASSERT_EQ(run(mkdisk(), args).status, 0);
    // args[1] is the image's name, so the second run differs from the first in nothing but where
    // it writes.
    args[1] = tree.path("2.img");
    ASSERT_EQ(run(mkdisk(), args).status, 0);
    EXPECT_TRUE(support::read_file(tree.path("1.img")) == support::read_file(tree.path("2.img")));

    // Other content, another volume serial number: DOS tells disks apart by it.
    tree.write("b.txt", "TWO");
    // "TWO" is as long as "two", so the serial number cannot depend on file sizes alone.
    args[1] = tree.path("3.img");
    ASSERT_EQ(run(mkdisk(), args).status, 0);
    // Bytes 39 to 42 of a FAT12 boot sector are the volume serial number.
    EXPECT_NE(support::read_file(tree.path("1.img")).substr(39, 4),
              support::read_file(tree.path("3.img")).substr(39, 4));
}

TEST(Mkdisk, AFullDiskStillFits)
{
    support::TempTree tree;
    // 1457664 bytes are 2847 clusters of 512 bytes, which leaves none free. A byte more is
    // refused, as a row of RefusesAndWritesNothing shows.
    tree.write("big.dat", std::string(1457664, 'x'));  // every cluster
    std::vector<std::string> args = {"-o", tree.path("full.img"), tree.path("big.dat")};
    support::RunResult r = run(mkdisk(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(floppy_root(tree.path("full.img")), std::vector<std::string>{"BIG.DAT"});

    args = {"-o", tree.path("many.img")};
    // An empty file takes a directory entry but no cluster, so this reaches the limit of the root
    // directory while the data area stays empty.
    for (int i = 0; i < 224; i++) {  // every root directory entry
        tree.write("many/f" + std::to_string(i), "");
        args.push_back(tree.path("many/f" + std::to_string(i)));
    }
    r = run(mkdisk(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(floppy_root(tree.path("many.img")).size(), 224u);
}

// -L, --label: the label as DOS keeps it, upper-cased, in the boot sector
// and in the root directory, where it takes one of the 224 entries.
TEST(Mkdisk, GivesTheDiskAVolumeLabel)
{
    support::TempTree tree;
    tree.write("a.txt", "a");
    // The first element spells out its type so that the list has one to deduce; the others can
    // then be plain braces. The four forms are the short and the long option, each with its value
    // attached and apart.
    for (const std::vector<std::string> &form : {std::vector<std::string>{"-L", "Lumarc 1"},
                                                 {"-LLumarc 1"},
                                                 {"--label=Lumarc 1"},
                                                 {"--label", "Lumarc 1"}}) {
        SCOPED_TRACE(form[0]);
        std::vector<std::string> args = form;
        // Every form writes the same l.img, so from the second round on mkdisk also has to replace
        // an image that exists.
        args.insert(args.end(), {"-o", tree.path("l.img"), tree.path("a.txt")});
        support::RunResult r = run(mkdisk(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The label field of the boot sector is the 11 bytes from offset 43, filled up with
        // blanks: "LUMARC 1" has 8 characters and gets three.
        EXPECT_EQ(support::read_file(tree.path("l.img")).substr(43, 11), "LUMARC 1   ");
        support::RunResult shown = run("mlabel", {"-i", tree.path("l.img"), "-s", "::"});
        EXPECT_EQ(shown.out, " Volume label is LUMARC 1   \n");
        EXPECT_EQ(run("mcopy", {"-i", tree.path("l.img"), "::A.TXT", "-"}).out, "a");
    }

    std::vector<std::string> args = {"-L", "FULL", "-o", tree.path("many.img")};
    // 223 files and the label make exactly 224 entries, the most that fit.
    for (int i = 0; i < 223; i++) {
        tree.write("many/f" + std::to_string(i), "");
        args.push_back(tree.path("many/f" + std::to_string(i)));
    }
    support::RunResult r = run(mkdisk(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Numbering starts at 0, so f223 is the 224th file, and with the label a 225th entry would be
    // needed. The message counts files, not entries, which is why it says 224 do not fit in 224.
    tree.write("many/f223", "");
    args.push_back(tree.path("many/f223"));
    r = run(mkdisk(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mkdisk: 224 files do not fit: the root directory of a 1.44 MB floppy holds "
                     "224, the volume label one of them\n");
}

// What is refused, with why; nothing is written, and an image of that name
// from before stays as it was.
TEST(Mkdisk, RefusesAndWritesNothing)
{
    struct Row {
        const char *what;
        std::vector<std::string> args;  // "@NAME" is the host path of NAME in the tree
        // The whole of standard error, with "@" expanded as in the arguments.
        const char *message;
    };
    // A row also fixes its exit status through its message: those that point to --help are
    // mistakes on the command line. To add a row, use files that the loop below creates, or leave
    // one out on purpose, as gone.txt is.
    const Row rows[] = {
        {"a long name",
         {"-o", "@out.img", "@ok.txt", "@long-name.txt"},
         "mkdisk: @long-name.txt: the name long-name.txt is not a DOS 8.3 name\n"},
        {"a long extension",
         {"-o", "@out.img", "@page.html"},
         "mkdisk: @page.html: the name page.html is not a DOS 8.3 name\n"},
        {"a device name",
         {"-o", "@out.img", "@nul.txt"},
         "mkdisk: @nul.txt: the name nul.txt is a DOS device name\n"},
        {"a character DOS names cannot hold",
         {"-o", "@out.img", "@a+b.txt"},
         "mkdisk: @a+b.txt: the name a+b.txt holds a character that DOS names cannot hold\n"},
        {"one name twice, in another case",
         {"-o", "@out.img", "@ok.txt", "@sub/OK.TXT"},
         "mkdisk: @sub/OK.TXT: a file named OK.TXT is on the disk already\n"},
        {"a file that is not there",
         {"-o", "@out.img", "@gone.txt"},
         "mkdisk: @gone.txt: No such file or directory\n"},
        {"a directory", {"-o", "@out.img", "@sub"}, "mkdisk: @sub: not a regular file\n"},
        {"one byte too many",
         {"-o", "@out.img", "@big.dat"},
         "mkdisk: the files do not fit on a 1.44 MB floppy: they take 1458176 bytes in "
         "512-byte clusters, the disk holds 1457664\n"},
        {"no image named", {"@ok.txt"}, "mkdisk: no disk image named (-o IMAGE; try --help)\n"},
        {"no files", {"-o", "@out.img"}, "mkdisk: no files to put on the disk (try --help)\n"},
        {"-o without a name", {"@ok.txt", "-o"}, "mkdisk: -o needs a file name (try --help)\n"},
        {"an unknown option",
         {"-q", "-o", "@out.img", "@ok.txt"},
         "mkdisk: unknown option -q (try --help)\n"},
        {"-L without a label",
         {"-o", "@out.img", "@ok.txt", "-L"},
         "mkdisk: -L needs a volume label (try --help)\n"},
        {"an empty label",
         {"--label=", "-o", "@out.img", "@ok.txt"},
         "mkdisk: the volume label is empty (try --help)\n"},
        {"a label of 12 characters",
         {"-L", "LUMARC-DISK1", "-o", "@out.img", "@ok.txt"},
         "mkdisk: the volume label LUMARC-DISK1 is longer than 11 characters (try --help)\n"},
        {"a label with a dot",
         {"-L", "DISK.1", "-o", "@out.img", "@ok.txt"},
         "mkdisk: the volume label DISK.1 holds a character that DOS volume labels cannot hold "
         "(try --help)\n"},
        {"a label with a tab",
         {"-L", "DISK\t1", "-o", "@out.img", "@ok.txt"},
         "mkdisk: the volume label DISK\t1 holds a character that DOS volume labels cannot hold "
         "(try --help)\n"},
        // Until now the image took the place of its input, and of a
        // read-only file.
        {"the image is one of the files",
         {"-o", "@ok.txt", "@ok.txt", "@page.txt"},
         "mkdisk: @ok.txt: the image cannot replace one of its own inputs (@ok.txt)\n"},
        {"the image is one of the files under another name",
         {"-o", "@ok.txt", "@sub/../ok.txt"},
         "mkdisk: @ok.txt: the image cannot replace one of its own inputs (@sub/../ok.txt)\n"},
        {"a read-only image",
         {"-o", "@read-only.img", "@ok.txt"},
         "mkdisk: @read-only.img: the file is read-only; the image does not replace it\n"},
        {"an image that is a directory",
         {"-o", "@sub", "@ok.txt"},
         "mkdisk: @sub: not a regular file; the image does not replace it\n"},
    };
    for (const Row &row : rows) {
        // Each row runs twice, without and with an earlier out.img, because leaving no new image
        // and keeping an old one are separate promises.
        for (bool before : {false, true}) {
            support::TempTree tree;
            for (const char *name :
                 {"ok.txt", "long-name.txt", "page.html", "nul.txt", "a+b.txt", "sub/OK.TXT"})
                tree.write(name, "x");
            // One byte over the capacity needs a 2848th cluster, and 2848 times 512 is the 1458176
            // in the expected message.
            tree.write("big.dat", std::string(1457665, 'x'));
            tree.write("page.txt", "x");
            tree.write("read-only.img", "a read-only image");
            // Replacing a file by renaming another over it needs write permission on the directory
            // only, so this mode alone would not stop that; the refusal has to come from mkdisk.
            chmod(tree.path("read-only.img").c_str(), 0444);
            if (before)
                tree.write("out.img", "the image from before");
            auto expand = [&](std::string s) {
                // The search starts from the front each time until no "@" is left, which requires
                // that the path of the tree holds none itself.
                for (size_t at; (at = s.find('@')) != std::string::npos;)
                    s.replace(at, 1, tree.root() + "/");
                return s;
            };
            std::vector<std::string> args;
            for (const std::string &a : row.args)
                args.push_back(expand(a));
            // Taken after the last file is written and before mkdisk runs, so any difference
            // afterwards is its doing. The list holds names, not contents, so the old image is
            // read separately below.
            std::vector<std::string> files = tree.list();
            support::RunResult r = run(mkdisk(), args);
            // A bad command line (its message points to --help) ends with 2.
            bool usage = std::string(row.message).find("try --help)") != std::string::npos;
            EXPECT_EQ(r.status, usage ? 2 : 1) << row.what;
            EXPECT_EQ(r.out, "") << row.what;
            // An exact comparison: output of an mtools program, or a second message, would fail
            // it.
            EXPECT_EQ(r.err, expand(row.message)) << row.what;
            EXPECT_EQ(tree.list(), files) << row.what;
            if (before)
                EXPECT_EQ(tree.read("out.img"), "the image from before") << row.what;
        }
    }
}

// A name with a colon is a host path like any other: mtools must not take
// "x:" for a drive of its configuration, here another disk image.
TEST(Mkdisk, EveryFileIsAHostFile)
{
    support::TempTree tree;
    // mformat -C creates the image file, here a second 1.44 MB floppy. It gets a FOO.TXT with
    // other content, so what is read back tells which of the two files was taken.
    ASSERT_EQ(run("mformat", {"-C", "-i", tree.path("other.img"), "-f", "1440", "::"}).status, 0);
    tree.write("theirs.txt", "another disk's file");
    ASSERT_EQ(
        run("mcopy", {"-i", tree.path("other.img"), tree.path("theirs.txt"), "::FOO.TXT"}).status,
        0);
    tree.write("mtoolsrc", "drive x: file=\"" + tree.path("other.img") + "\"\n");
    // This makes a host directory whose name is "x:", the same spelling as the drive in mtoolsrc.
    tree.write("x:/FOO.TXT", "the host file");
    // The path is given relative to the tree, so that it begins with "x:"; an absolute path could
    // not be mistaken for a drive.
    support::RunResult r = run(mkdisk(), {"-o", "disk.img", "x:/FOO.TXT"}, tree.root(),
                               {{"MTOOLSRC", tree.path("mtoolsrc")}});
    ASSERT_EQ(r.status, 0) << r.err;
    support::RunResult copy = run("mcopy", {"-i", tree.path("disk.img"), "::FOO.TXT", "-"});
    EXPECT_EQ(copy.out, "the host file");
}

TEST(Mkdisk, WithoutMtoolsSaysSoAndLeavesNothing)
{
    support::TempTree tree;
    tree.write("in/a.txt", "x");
    support::RunOptions options;
    options.args = {"-o", tree.path("a.img"), tree.path("in/a.txt")};
    // The only directory on PATH holds just a.txt, so no mtools program can be found, even where
    // mtools is installed.
    options.env["PATH"] = tree.path("in");
    support::RunResult r = support::run(mkdisk(), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "mkdisk: cannot run mformat: No such file or directory (mkdisk needs mtools)\n");
    // The image must be missing as well: the failure comes before anything is left under its name.
    EXPECT_EQ(entries(tree), "in/ in/a.txt ");
}

TEST(Mkdisk, ExplainsItself)
{
    // --help alone is enough: the missing image and files are not reported, and the status is 0
    // rather than the 2 of a bad command line.
    support::RunResult help = run(mkdisk(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: mkdisk -o IMAGE [-L LABEL] FILE...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 when IMAGE was written; 1 when nothing"),
              std::string::npos);
    support::RunResult version = run(mkdisk(), {"--version"});
    EXPECT_EQ(version.status, 0);
    // The full output is compared, so the version has to be one line with nothing around it.
    EXPECT_EQ(version.out, std::string("mkdisk (deskprep) ") + EXPECTED_VERSION + "\n");
}

}  // namespace
}  // namespace packaging
