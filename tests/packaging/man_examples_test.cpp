// The EXAMPLES of every manual page, run as written with the installed
// programs: the page's /usr is the scratch prefix of an install, and its
// bin/ is on PATH. Each runs in a directory laid out as its page says
// (the product's files in product/, the installation disk in floppy/, drive
// C: in c/). A DOSBox line is the README's, which the DOSBox tests run.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "installer/products.h"
#include "packaging.h"

namespace packaging {
namespace {

namespace fs = std::filesystem;

// The text of each .EX ... .EE block of the page NAME, as a reader sees it.
std::vector<std::string> examples_of(const std::string &name)
{
    std::string page = support::read_file(source("man/" + name + ".1"));
    std::vector<std::string> blocks;
    for (size_t at = page.find("\n.EX\n"); at != std::string::npos;
         at = page.find("\n.EX\n", at + 1)) {
        size_t end = page.find("\n.EE\n", at);
        if (end == std::string::npos)
            break;
        std::string text = page.substr(at + 5, end - at - 4);
        text = std::regex_replace(text, std::regex("\\\\&"), "");
        text = std::regex_replace(text, std::regex("\\\\-"), "-");
        text = std::regex_replace(text, std::regex("\\\\\\(aq"), "'");
        text = std::regex_replace(text, std::regex("\\\\e"), "\\");
        blocks.push_back(text);
    }
    return blocks;
}

// deskprep's page names every row of the installer's table of products:
// its update keyword as an entry of the list, its interactive installer
// name and its loader batch file: a row added to the table and not to the
// page fails here.
TEST(ManualPages, DeskprepNamesEveryProduct)
{
    std::string page = support::read_file(source("man/deskprep.1"));
    for (int i = 0; i < product_count; i++) {
        const product &p = products[i];
        EXPECT_NE(std::string::npos, page.find("\n.B " + std::string(p.keyword) + "\n"))
            << p.keyword;
        if (*p.interactive_name != '\0')
            EXPECT_NE(std::string::npos, page.find(p.interactive_name)) << p.interactive_name;
        EXPECT_NE(std::string::npos, page.find(p.loader_batch)) << p.loader_batch;
    }
}

struct Example {
    const char *page;
    const char *cwd;     // where it runs, below the scratch directory
    bool disk;           // floppy/ holds the installation disk, not only the show settings
    bool dos;            // needs the DOS programs
    const char *leaves;  // a file the example makes
};

TEST(ManualPages, EveryExampleRunsAsWritten)
{
    const Example examples[] = {
        {"crclist", "product", false, false, "product/crcfile.crc"},
        {"deskprep", "", false, false, "c/aurora/470au.exe"},
        {"mkcrcfile", "", false, true, "floppy/AUINSTAL.Z"},
        {"mkdisk", "", true, true, "auinstal.img"},
        {"mkpackage", "", false, true, "floppy/AUINSTAL.Z"},
    };
    std::vector<std::string> readme = readme_block("### An installation floppy", "sh");
    ASSERT_FALSE(readme.empty());

    support::TempTree installed;
    ASSERT_EQ(install_into(installed.path("usr")), "");
    const char *path = std::getenv("PATH");
    for (const Example &example : examples) {
        SCOPED_TRACE(example.page);
        if (example.dos && !dos_build())
            continue;
        std::vector<std::string> blocks = examples_of(example.page);
        ASSERT_FALSE(blocks.empty()) << "no example";

        support::TempTree tree;
        for (const std::string &file : sample_product())
            tree.write("product/" + fs::path(file).filename().string(), support::read_file(file));
        tree.write("floppy/LUMARC.SSF", support::read_file(source("samples/lumarc.ssf")));
        tree.mkdir("c");
        if (example.disk) {
            tree.write("floppy/AUINSTAL.EXE", support::read_file(build("dos/DESKPREP.EXE")));
            std::vector<std::string> args = {"--dos", "-o", tree.path("floppy/AUINSTAL.Z")};
            for (const std::string &file : sample_product())
                args.push_back(file);
            ASSERT_EQ(run(installed.path("usr/bin/mkpackage"), args).status, 0);
        }

        std::string script = "set -e\n";
        for (const std::string &block : blocks) {
            std::istringstream lines(block);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("dosbox ", 0) == 0)
                    EXPECT_EQ(line, readme.back()) << "a DOSBox line that nothing runs";
                else
                    script +=
                        std::regex_replace(line, std::regex("/usr/"), installed.path("usr") + "/") +
                        "\n";
            }
        }
        support::RunOptions options;
        options.args = {"-c", script};
        options.cwd = tree.path(example.cwd);
        support::unset_drives(options);
        options.env["PATH"] = installed.path("usr/bin") + ":" + (path != nullptr ? path : "");
        support::RunResult r = support::run(support::on_path("sh"), options);
        EXPECT_EQ(r.status, 0) << script << r.out << r.err;
        EXPECT_TRUE(fs::exists(tree.path(example.leaves))) << script << r.out << r.err;
    }
}

}  // namespace
}  // namespace packaging
