// mkcrcfile through the real binaries: for every product, the list it makes
// is the one verifile passes on after a real install of the package that
// carries it, while a list made over the product's own files fails there.
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/products.h"
#include "packaging.h"

namespace packaging {
namespace {

// Each name mkcrcfile takes for a row of the installer's products: the
// update keyword and, in upper case, the installer's name.
struct Named {
    std::string name;
    const product *p;
};

std::vector<Named> product_names()
{
    std::vector<Named> names;
    for (int i = 0; i < product_count; i++) {
        names.push_back({products[i].keyword, &products[i]});
        if (products[i].interactive_name[0] != '\0')
            names.push_back({support::upper(products[i].interactive_name), &products[i]});
    }
    return names;
}

// The program directory below C:, named after the loader batch file.
std::string program_dir(const product &p)
{
    std::string batch = p.loader_batch;
    return batch.substr(0, batch.find('.'));
}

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
    for (const auto &[name, p] : product_names()) {
        SCOPED_TRACE(name);
        support::TempTree tree;
        std::vector<std::string> args = {name};
        for (const std::string &file : sample_product())
            args.push_back(file);
        support::RunResult list = mkcrcfile(tree, args);
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.err, "");
        EXPECT_EQ(tree.list(), std::vector<std::string>{"tmp/"}) << "scratch left behind";

        std::vector<std::string> names = listed_names(list.out);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        for (const char *never : {"staging.exe", "staging.z", "crcfile.crc", p->loader_batch})
            EXPECT_EQ(std::count(names.begin(), names.end(), never), 0) << never;

        support::TempTree install;
        std::string package = package_with(tree, list.out);
        support::RunResult r =
            host_install(install, support::bin("deskprep"), package, support::bin_dir(),
                         {p->keyword, "c:\\" + program_dir(*p), "c:\\shows"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        support::RunResult v = verify(install, program_dir(*p));
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        EXPECT_NE(v.out.find("[" + std::to_string(names.size()) + "] files checked"),
                  std::string::npos)
            << v.out;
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
    // Every product by every name it takes, as written from the installer's
    // table.
    std::string keywords, installers;
    for (int i = 0; i < product_count; i++) {
        keywords += (keywords.empty() ? "" : ", ") + std::string(products[i].keyword);
        if (products[i].interactive_name[0] != '\0')
            installers +=
                (installers.empty() ? "" : ", ") + std::string(products[i].interactive_name);
    }
    std::string text = help.out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("PRODUCT is an update keyword (" + keywords + ") or an installer name (" +
                        installers + "), in any case."),
              std::string::npos)
        << help.out;
    support::RunResult version = mkcrcfile(tree, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("mkcrcfile (deskprep) ") + EXPECTED_VERSION + "\n");
}

}  // namespace
}  // namespace packaging
