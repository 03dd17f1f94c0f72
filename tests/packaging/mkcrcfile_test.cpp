// mkcrcfile through the real binaries: for every product, the list it makes
// is the one verifile passes on after a real install of the package that
// carries it, while a list made over the product's own files fails there.
#include <gtest/gtest.h>

#include "packaging.h"

namespace packaging {
namespace {

struct Product {
    const char *product;  // as mkcrcfile is given it
    const char *keyword;  // what installs it
    const char *dir;      // the program directory below the tree
    const char *loader;   // the loader batch file, never in the list
};

const Product PRODUCTS[] = {
    {"auupdate", "auupdate", "aurora", "aurora.bat"},
    {"AUINSTAL", "auupdate", "aurora", "aurora.bat"},
    {"vpupdate", "vpupdate", "vortexp", "vortexp.bat"},
    {"v_instal", "v_update", "vortex", "vortex.bat"},
    {"xxupdate", "xxupdate", "os", "os.bat"},
    {"470instal", "470instal", "os", "os.bat"},
};

// Runs mkcrcfile with its scratch directories in the tree, so that the
// test sees any it leaves.
support::RunResult mkcrcfile(const support::TempTree &tree, const std::vector<std::string> &args)
{
    tree.mkdir("tmp");
    return run(support::bin("mkcrcfile"), args, "", {{"TMPDIR", tree.path("tmp")}});
}

std::vector<std::string> listed_names(const std::string &list)
{
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find("\r\n", at);
        names.push_back(list.substr(at + 5, end - at - 5));
        at = end + 2;
    }
    return names;
}

// The sample product and its list, packaged with the host stub.
std::string package_with(const support::TempTree &tree, const std::string &list)
{
    std::vector<std::string> args = {"-o", tree.path("pkg.z")};
    for (const std::string &file : sample_product())
        args.push_back(file);
    tree.write("list/crcfile.crc", list);
    args.push_back(tree.path("list/crcfile.crc"));
    support::RunResult r = run(support::bin("mkpackage"), args);
    EXPECT_EQ(r.status, 0) << r.err;
    return tree.path("pkg.z");
}

// verifile in the program directory DIR of an install's drive C:.
support::RunResult verify(const support::TempTree &install, const std::string &dir)
{
    return run(support::bin("verifile"), {}, install.path("c/" + dir),
               {{"DOS_DRIVE_C", install.path("c")}});
}

TEST(Mkcrcfile, ItsListPassesAfterARealInstallOfEveryProduct)
{
    for (const Product &p : PRODUCTS) {
        support::TempTree tree;
        std::vector<std::string> args = {p.product};
        for (const std::string &file : sample_product())
            args.push_back(file);
        support::RunResult list = mkcrcfile(tree, args);
        ASSERT_EQ(list.status, 0) << p.product << ": " << list.err;
        EXPECT_EQ(list.err, "") << p.product;
        EXPECT_EQ(tree.list(), std::vector<std::string>{"tmp/"}) << "scratch left behind";

        std::vector<std::string> names = listed_names(list.out);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << p.product;
        for (const char *never : {"staging.exe", "staging.z", "crcfile.crc", p.loader})
            EXPECT_EQ(std::count(names.begin(), names.end(), never), 0)
                << p.product << ": " << never;

        support::TempTree install;
        std::string package = package_with(tree, list.out);
        support::RunResult r =
            host_install(install, support::bin("deskprep"), package, support::bin_dir(),
                         {p.keyword, std::string("c:\\") + p.dir, "c:\\shows"});
        ASSERT_EQ(r.status, 0) << p.product << ": " << r.out << r.err;
        support::RunResult v = verify(install, p.dir);
        EXPECT_EQ(v.status, 0) << p.product << ":\n" << v.out << v.err;
        EXPECT_NE(v.out.find("[" + std::to_string(names.size()) + "] files checked"),
                  std::string::npos)
            << p.product << ": " << v.out;
    }
}

// What the list is for: crclist over the product's own files names them
// before the install renames them.
TEST(Mkcrcfile, AListOfTheProductFilesAsTheyAreFailsAfterTheInstall)
{
    support::TempTree tree;
    std::vector<std::string> names;
    for (const std::string &file : sample_product())
        names.push_back(file.substr(file.find_last_of('/') + 1));
    support::RunResult list = run(support::bin("crclist"), names, source("samples/product"));
    ASSERT_EQ(list.status, 0) << list.err;
    support::TempTree install;
    support::RunResult r =
        host_install(install, support::bin("deskprep"), package_with(tree, list.out),
                     support::bin_dir(), {"auupdate", "c:\\aurora", "c:\\shows"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    support::RunResult v = verify(install, "aurora");
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find("Unable to open file 470os.exe"), std::string::npos) << v.err;
}

// A DOS name may start with "-": every tool the list passes through takes
// it for a name. Until now crclist took it for an option.
TEST(Mkcrcfile, AFileNameMayStartWithADash)
{
    support::TempTree tree;
    tree.write("product/-x.txt", "a product file");
    tree.mkdir("tmp");
    support::RunResult list = run(support::bin("mkcrcfile"), {"auupdate", "-x.txt"},
                                  tree.path("product"), {{"TMPDIR", tree.path("tmp")}});
    EXPECT_EQ(list.status, 0) << list.err;
    support::RunResult crclist =
        run(support::bin("crclist"), {"--", "-x.txt"}, tree.path("product"));
    ASSERT_EQ(crclist.status, 0) << crclist.err;
    EXPECT_EQ(list.out, crclist.out);
}

// The list goes to the file -o names, in every spelling of the option, as
// it would to standard output.
TEST(Mkcrcfile, WritesTheListWhereOutputSays)
{
    support::TempTree tree;
    tree.write("product/470os.exe", "a program");
    tree.mkdir("tmp");
    auto in_product = [&](const std::vector<std::string> &args) {
        return run(support::bin("mkcrcfile"), args, tree.path("product"),
                   {{"TMPDIR", tree.path("tmp")}});
    };
    support::RunResult plain = in_product({"auupdate", "470os.exe"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::vector<std::string>> spellings = {{"-o", "../list.crc"},
                                                             {"-o../list.crc"},
                                                             {"--output=../list.crc"},
                                                             {"--output", "../list.crc"}};
    for (const auto &spelling : spellings) {
        SCOPED_TRACE(spelling[0]);
        std::vector<std::string> args = spelling;
        args.insert(args.end(), {"auupdate", "470os.exe"});
        support::RunResult r = in_product(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree.read("list.crc"), plain.out);
    }
}

TEST(Mkcrcfile, RefusesWithoutAList)
{
    support::TempTree files;
    files.write("crcfile.crc", "0000 x\r\n");
    files.write("long-name.exe", "x");
    struct Row {
        std::vector<std::string> args;
        const char *message;
    };
    const Row rows[] = {
        {{}, "mkcrcfile: no product named (try --help)\n"},
        {{"-x"}, "mkcrcfile: unknown option -x (try --help)\n"},
        {{"setup", files.path("crcfile.crc")},
         "mkcrcfile: setup: no product of that name (try --help)\n"},
        {{"auupdate"}, "mkcrcfile: no files to list (try --help)\n"},
        {{"auupdate", files.path("crcfile.crc")}, "mkcrcfile: no files to list but crcfile.crc\n"},
        {{"auupdate", files.path("long-name.exe")}, "mkcrcfile: cannot package the files\n"},
    };
    for (const Row &row : rows) {
        support::TempTree tree;
        support::RunResult r = mkcrcfile(tree, row.args);
        std::string what = row.args.empty() ? "(none)" : row.args[0];
        // A bad command line (its message points to --help) ends with 2.
        bool usage = std::string(row.message).find("try --help)") != std::string::npos;
        EXPECT_EQ(r.status, usage ? 2 : 1) << what;
        EXPECT_EQ(r.out, "") << what;
        // The last line says why; a packaging failure shows mkpackage's own
        // message before it.
        ASSERT_GE(r.err.size(), std::string(row.message).size()) << what << ": " << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::string(row.message).size()), row.message)
            << what << ": " << r.err;
        EXPECT_EQ(tree.list(), std::vector<std::string>{"tmp/"}) << what;
    }
}

TEST(Mkcrcfile, ExplainsItself)
{
    support::TempTree tree;
    support::RunResult help = mkcrcfile(tree, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: mkcrcfile [-o LIST] PRODUCT FILE...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 when the list was written"), std::string::npos);
    support::RunResult version = mkcrcfile(tree, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("mkcrcfile (deskprep) ") + EXPECTED_VERSION + "\n");
}

}  // namespace
}  // namespace packaging
