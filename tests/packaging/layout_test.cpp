// The installed tree, from cmake --install into a scratch prefix and from
// the Debian package that cpack makes of it: where each program lies, that
// the programs are stripped, that every program in bin/ has a manual page
// that renders without a warning, and that the installed programs work
// together from wherever the tree lies.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "packaging.h"

namespace packaging {
namespace {

namespace fs = std::filesystem;

// Each test gets its own install: gtest makes a new fixture object for every TEST_F, so SetUp
// fills a new tree and what one test writes is never seen by another. The prefix is the usr
// directory inside the tree, which leaves room beside it for packages and unpacked files that must
// not show up in the installed layout.
class Installed : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // install_into answers with a text, empty on success, so comparing it with "" prints the
        // reason when it fails. A fatal failure in SetUp keeps gtest from running the test body.
        std::string failure = install_into(tree.path("usr"));
        ASSERT_EQ(failure, "");
    }

    std::string at(const std::string &relative) const
    {
        return tree.path("usr/" + relative);
    }

    support::TempTree tree;
};

// Lists everything beneath root by its path from there, with a slash after each directory:
// root/bin/mkdisk gives "bin/" and "bin/mkdisk". An empty directory therefore counts as an entry
// too.
std::vector<std::string> below(const std::string &root)
{
    std::vector<std::string> names;
    for (auto &entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        names.push_back(entry.is_directory() ? name + "/" : name);
    }
    // Directory iterators promise no order, while the caller compares the vectors position by
    // position.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> programs_in(const std::string &dir)
{
    std::vector<std::string> programs;
    for (auto &entry : fs::directory_iterator(dir))
        programs.push_back(entry.path().string());
    std::sort(programs.begin(), programs.end());
    return programs;
}

bool is_elf(const std::string &path)
{
    // The literal is in two pieces because E is a hexadecimal digit: written as one, the escape
    // would run on into "\x7fE". For a file shorter than four bytes compare looks at what there is
    // and reports a difference, so the answer is false.
    return support::read_file(path).compare(0, 4,
                                            "\x7f"
                                            "ELF") == 0;
}

// A package made by the mkpackage of a tree (ROOT/bin) starts with the
// stub of that same tree, byte for byte: the stub as installed, stripped.
void expect_own_stubs(const std::string &root, const support::TempTree &tree)
{
    std::string file = source("samples/product/hwprobe.exe");
    // ASSERT_EQ returns from this helper only, not from the test that called it. Both callers make
    // this call their last step, so nothing runs on after a failure here.
    support::RunResult host = run(root + "/bin/mkpackage", {"-o", tree.path("host.z"), file});
    ASSERT_EQ(host.status, 0) << host.err;
    std::string stub = support::read_file(root + "/libexec/deskprep/letmeout");
    // An empty answer means stripped. As the package must start with these same bytes, this covers
    // the stub inside the package as well.
    EXPECT_EQ(unstripped(root + "/libexec/deskprep/letmeout"), "");
    EXPECT_TRUE(support::read_file(tree.path("host.z")).compare(0, stub.size(), stub) == 0)
        << "the host package does not start with " << root << "/libexec/deskprep/letmeout";
    // It unpacks, as deskprep runs it.
    tree.mkdir("unpacked");
    // The package is itself the program that runs here. It starts in the empty directory, and
    // drive C: is the same directory, so the only hwprobe.exe that can turn up there is the
    // unpacked one.
    support::RunResult unpack = run(tree.path("host.z"), {"-o"}, tree.path("unpacked"),
                                    {{"DOS_DRIVE_C", tree.path("unpacked")}});
    EXPECT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_TRUE(support::read_file(tree.path("unpacked/hwprobe.exe")) == support::read_file(file));

    if (!dos_build())
        return;
    // The DOS package is only compared, not run: its stub is a DOS program.
    support::RunResult dos =
        run(root + "/bin/mkpackage", {"--dos", "-o", tree.path("dos.z"), file});
    ASSERT_EQ(dos.status, 0) << dos.err;
    stub = support::read_file(root + "/share/deskprep/dos/LETMEOUT.EXE");
    EXPECT_TRUE(support::read_file(tree.path("dos.z")).compare(0, stub.size(), stub) == 0)
        << "the DOS package does not start with the tree's LETMEOUT.EXE";
}

TEST_F(Installed, PutsEachFileWhereAUserLooksForIt)
{
    // Equality of the whole list catches a file too many as well as one that is missing.
    EXPECT_EQ(below(at("")), installed_layout());
    support::RunResult readme = run("gzip", {"-d", "-c", at("share/doc/deskprep/README.md.gz")});
    EXPECT_TRUE(readme.out == support::read_file(source("README.md")));
    // Debian's machine-readable format, LICENSE's text its licence.
    std::string copyright = support::read_file(at("share/doc/deskprep/copyright"));
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts with"
    // and the rest of the text is not searched.
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u)
        << copyright;
    // In Debian's control format a line with a single dot stands for an empty line, and each line
    // of a longer text is indented by one space.
    EXPECT_NE(copyright.find("\n .\n Copyright (c) Lumarc Lighting. All rights reserved.\n"),
              std::string::npos)
        << copyright;
    support::RunResult changelog =
        run("gzip", {"-d", "-c", at("share/doc/deskprep/changelog.Debian.gz")});
    // The closing parenthesis belongs to the comparison: without it an expected version 1.2 would
    // also accept an entry for 1.20.
    EXPECT_EQ(changelog.out.rfind(std::string("deskprep (") + EXPECTED_DEBIAN_VERSION + ") ", 0),
              0u)
        << changelog.out;
}

TEST_F(Installed, ProgramsAreStripped)
{
    std::vector<std::string> programs = programs_in(at("bin"));
    for (const std::string &p : programs_in(at("libexec/deskprep")))
        programs.push_back(p);
    // The ELF test passes over anything that is not a native program, such as a script, which has
    // no symbols to strip.
    for (const std::string &program : programs)
        if (is_elf(program))
            EXPECT_EQ(unstripped(program), "");
}

TEST_F(Installed, EveryProgramInBinHasAManualPageThatRendersCleanly)
{
    for (const std::string &program : programs_in(at("bin"))) {
        // The whole file name counts, extension included, since the page is looked up as
        // NAME.1.gz.
        std::string name = program.substr(program.find_last_of('/') + 1);
        std::string page = at("share/man/man1/" + name + ".1.gz");
        ASSERT_TRUE(fs::exists(page)) << "no manual page for " << name;
        support::RunResult text = run("gzip", {"-d", "-c", page});
        ASSERT_EQ(text.status, 0) << text.err;
        // The page goes to groff on standard input. With -ww groff reports every kind of warning,
        // but a warning does not change its exit status, so standard error has to be empty too.
        support::RunResult r = run("groff", {"-man", "-ww", "-Tutf8"}, "", {}, text.out);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        // groff marks bold by overstriking: the name, backspaces and all.
        std::string plain = std::regex_replace(r.out, std::regex(".\b"), "");
        // The line must hold the indented name, a separator and the start of a description. The
        // separator is matched as \S+ because in UTF-8 output the dash can be several bytes long.
        EXPECT_TRUE(std::regex_search(plain, std::regex("\nNAME\n +" + name + " +\\S+ +\\S")))
            << name << ": no NAME line\n"
            << plain.substr(0, 400);
        // The footer: the page's date and the project's version, as the
        // source page says them, since a page is also read from the tree.
        EXPECT_TRUE(
            std::regex_search(plain, std::regex(std::string("\ndeskprep ") + EXPECTED_VERSION +
                                                " +[0-9]{4}-[0-9]{2}-[0-9]{2} ")))
            << name << ": no version and date in the footer\n"
            << plain.substr(plain.size() > 200 ? plain.size() - 200 : 0);
    }
}

TEST_F(Installed, ToolsTellTheProjectVersion)
{
    // The tools are named one by one, so a new tool is checked only once it is added here.
    for (const char *tool :
         {"bin/mkdisk", "bin/mkcrcfile", "bin/mkpackage", "bin/crclist", "libexec/deskprep/command",
          "libexec/deskprep/attrib.exe", "libexec/deskprep/letmeout"}) {
        support::RunResult r = run(at(tool), {"--version"});
        // stem drops directory and extension: libexec/deskprep/attrib.exe has to call itself
        // "attrib".
        std::string name = fs::path(tool).stem().string();
        EXPECT_EQ(r.status, 0) << tool;
        EXPECT_EQ(r.out, name + " (deskprep) " + EXPECTED_VERSION + "\n") << tool;
    }
}

TEST_F(Installed, PackagesCarryTheTreesOwnStrippedStubs)
{
    // The packages are written to the root of the tree, beside usr, so they do not mix with the
    // installed files.
    expect_own_stubs(at(""), tree);
}

// The README's recipe with the installed programs: the list that mkcrcfile
// makes passes after an install with the interpreter of libexec/deskprep.
TEST_F(Installed, TheListOfAnInstalledProductPasses)
{
    // The list is made for auinstal, while the install below uses the keyword auupdate: that
    // keyword installs this product as well.
    std::vector<std::string> args = {"auinstal"};
    for (const std::string &file : sample_product())
        args.push_back(file);
    support::RunResult list = run(at("bin/mkcrcfile"), args);
    ASSERT_EQ(list.status, 0) << list.err;
    tree.write("product/crcfile.crc", list.out);
    args = {"-o", tree.path("auinstal.z"), tree.path("product/crcfile.crc")};
    for (const std::string &file : sample_product())
        args.push_back(file);
    ASSERT_EQ(run(at("bin/mkpackage"), args).status, 0);

    // The drives lie in a tree of their own, so verifile sees only what the install put there.
    support::TempTree drives;
    support::RunResult r =
        host_install(drives, at("bin/deskprep"), tree.path("auinstal.z"), at("libexec/deskprep"),
                     {"auupdate", "c:\\aurora", "c:\\shows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // c:\aurora of the install is c/aurora on the host. verifile gets no arguments and works on
    // the directory it starts in, with the list that came out of the package.
    support::RunResult v =
        run(at("bin/verifile"), {}, drives.path("c/aurora"), {{"DOS_DRIVE_C", drives.path("c")}});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// --- The Debian package ------------------------------------------------------

class DebianPackage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so the tests below can take it that dpkg-deb
        // is there and deb is set.
        if (support::on_path("dpkg-deb").empty())
            GTEST_SKIP() << "dpkg-deb is not installed";
        // cpack reads its configuration from the directory it starts in, hence BUILD_DIR; -B sends
        // the result to the scratch tree instead.
        support::RunResult r =
            run(CPACK_COMMAND_PATH, {"-G", "DEB", "-B", tree.path("out")}, BUILD_DIR);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The file name carries version and architecture, so the package is found by its
        // extension.
        for (auto &entry : fs::directory_iterator(tree.path("out")))
            if (entry.path().extension() == ".deb")
                deb = entry.path().string();
        ASSERT_NE(deb, "") << "cpack made no .deb:\n" << r.out;
    }

    std::string field(const std::string &name)
    {
        support::RunResult r = run("dpkg-deb", {"-f", deb, name});
        EXPECT_EQ(r.status, 0) << r.err;
        // dpkg-deb ends the value with a newline, which is cut off; the test for empty output
        // keeps size() - 1 from wrapping around. Newlines inside a longer value stay, and the
        // check of Description needs them.
        return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
    }

    support::TempTree tree;
    std::string deb;
};

TEST_F(DebianPackage, HasProperControlFields)
{
    EXPECT_EQ(field("Package"), "deskprep");
    EXPECT_EQ(field("Version"), EXPECTED_DEBIAN_VERSION);
    EXPECT_EQ(fs::path(deb).filename().string().rfind(
                  std::string("deskprep_") + EXPECTED_DEBIAN_VERSION + "_", 0),
              0u)
        << deb;
    EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex("[^<>]+ <[^<>@ ]+@[^<> ]+>")))
        << field("Maintainer");
    std::string depends = field("Depends");
    // Each "+" is escaped first, so libstdc++6 is searched for as libstdc\+\+6. The name must
    // start the field or follow a comma, and end at a space, a comma or the end: "libc6 (>= 2)"
    // counts as libc6, "libc6-dev" does not.
    for (const char *package : {"mtools", "libc6", "libstdc++6", "zlib1g"})
        EXPECT_TRUE(std::regex_search(
            depends, std::regex(std::string("(^|, )") +
                                std::regex_replace(package, std::regex("\\+"), "\\+") + "( |,|$)")))
            << package << " is not in Depends: " << depends;
    std::string description = field("Description");
    EXPECT_EQ(description.find("installer and checksum verifier"), 0u) << description;
    // The long description starts on the second line, after the one space that marks a
    // continuation.
    EXPECT_NE(description.find("\n deskprep installs"), std::string::npos) << description;
    EXPECT_NE(field("Architecture"), "");
}

TEST_F(DebianPackage, HoldsTheInstalledLayoutUnderUsr)
{
    support::RunResult r = run("dpkg-deb", {"-c", deb});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> contents;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Each line is laid out as tar -tv does it, with mode, owner, size and date before the
        // path, so the path starts at "./".
        std::string path = line.substr(line.find("./"));
        // The root and usr itself have no counterpart in the installed layout. The rest loses the
        // six characters of "./usr/": "./usr/bin/mkdisk" becomes "bin/mkdisk", and directories
        // already end in a slash as the layout has them.
        if (path != "./" && path != "./usr/")
            contents.push_back(path.substr(6));  // below ./usr/
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, installed_layout());
}

// What Debian's own package checker finds; its informational notes do
// not count.
TEST_F(DebianPackage, LintianReportsNoErrorOrWarning)
{
    if (support::on_path("lintian").empty())
        GTEST_SKIP() << "lintian is not installed";
    support::RunResult r = run("lintian", {"--fail-on", "error,warning", deb});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Looks for the tags themselves as well, so the test does not rest on the exit status alone.
    EXPECT_FALSE(std::regex_search(r.out, std::regex("(^|\n)[EW]: "))) << r.out;
}

TEST_F(DebianPackage, UnpackedAnywhereItsProgramsFindTheirStubs)
{
    support::RunResult r = run("dpkg-deb", {"-x", deb, tree.path("anywhere")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing has been installed from this package, only unpacked, so the programs can reach these
    // stubs only from the place where they lie themselves.
    expect_own_stubs(tree.path("anywhere/usr"), tree);
}

}  // namespace
}  // namespace packaging
