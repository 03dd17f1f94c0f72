// deskprep's command line: the help, the keywords, the installer's own name,
// and the directories it takes, run through the real program in a fresh
// drive tree. No command interpreter is set, so nothing is unpacked; what
// the program itself writes is all there is to look at.
#include <gtest/gtest.h>

#include "fixture.h"

namespace installer_test {
namespace {

const std::string HELP =
    "Command line options:\n"
    "  ?                             Display this help screen.\n"
    "  xxupdate  progdir showdir     OS, update progdir, no user i/o.\n"
    "  auupdate  progdir showdir     Aurora Deck, update progdir, no user i/o.\n"
    "  vpupdate  progdir showdir     Vortex+, update progdir, no user i/o.\n"
    "  v_update  progdir showdir     Vortex, update progdir, no user i/o.\n"
    "  470instal progdir showdir     Force TX 470, update progdir, no user i/o.\n";

struct Refusal {
    const char *what;
    const char *program;  // file name on the floppy
    std::vector<std::string> args;
    int status;
};

// Every row ends before anything on disk is touched and before any prompt.
const Refusal refusals[] = {
    {"lone ? shows the help", "SETUP.EXE", {"?"}, 1},
    {"lone argument beginning with ? shows the help", "SETUP.EXE", {"?x"}, 1},
    {"help under an interactive name", "AUINSTAL.EXE", {"?"}, 1},
    {"help test comes before the keyword", "AUINSTAL.EXE", {"?xxupdate"}, 1},
    {"? with a second argument is no help", "SETUP.EXE", {"?", "x"}, 3},
    {"? with a second argument, interactive name", "AUINSTAL.EXE", {"?", "x"}, 2},
    {"/? is no help", "SETUP.EXE", {"/?"}, 3},
    {"/? under an interactive name", "VPINSTAL.EXE", {"/?"}, 2},
    {"no arguments, unknown name", "SETUP.EXE", {}, 3},
    {"lone keyword is not examined", "SETUP.EXE", {"xxupdate"}, 3},
    {"lone keyword, interactive name", "AUINSTAL.EXE", {"xxupdate"}, 2},
    {"keyword and one directory", "SETUP.EXE", {"xxupdate", "c:\\os"}, 2},
    {"keyword and one directory, interactive name", "V_INSTAL.EXE", {"auupdate", "c:\\os"}, 2},
    {"keyword and three directories", "SETUP.EXE", {"470instal", "c:\\a", "c:\\b", "c:\\c"}, 2},
    {"keyword and four directories", "AUINSTAL.EXE", {"v_update", "a", "b", "c", "d"}, 2},
    {"one word, interactive name", "AUINSTAL.EXE", {"hello"}, 2},
    {"two words, unknown name", "SETUP.EXE", {"hello", "c:\\os"}, 3},
    {"two words, interactive name", "AUINSTAL.EXE", {"hello", "c:\\os"}, 2},
    {"three words, unknown name", "SETUP.EXE", {"hello", "c:\\os", "c:\\shows"}, 3},
    {"three words, interactive name", "VPINSTAL.EXE", {"hello", "c:\\os", "c:\\shows"}, 2},
    {"four words, unknown name", "SETUP.EXE", {"a", "b", "c", "d"}, 3},
    {"four words, interactive name", "AUINSTAL.EXE", {"a", "b", "c", "d"}, 2},
    {"keyword with a letter more", "SETUP.EXE", {"xxupdates", "c:\\os", "c:\\shows"}, 3},
    {"keyword with a character more", "AUINSTAL.EXE", {"xxupdate-", "c:\\os", "c:\\shows"}, 2},
    {"keyword as a prefix only", "SETUP.EXE", {"470inst", "c:\\os", "c:\\shows"}, 3},
    // Longer than the keyword buffer: simply not a keyword.
    {"overlong first argument", "SETUP.EXE", {std::string(300, 'x'), "c:\\os", "c:\\s"}, 3},
    {"interactive name with an extension of its own", "AUINSTAL.COM", {"x"}, 2},
    {"name that only begins like an interactive one", "AUINST.EXE", {}, 3},
};

TEST(CommandLine, RefusedOrHelpedWithoutTouchingTheDisk)
{
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        Drives d;
        d.put_source(r.program);
        d.tree.mkdir("c/old");
        auto before = d.tree.list();
        auto result = d.run({.args = r.args, .program = std::string("a/") + r.program});
        std::string expected = BANNER + (r.status == 1 ? HELP : "") + outcome(r.status);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(d.tree.list(), before);
    }
}

TEST(CommandLine, HelpEndsWithTwoEmptyLines)
{
    Drives d;
    d.put_source("SETUP.EXE");
    auto result = d.run({.args = {"?"}, .program = "a/SETUP.EXE"});
    EXPECT_EQ(result.out, BANNER + HELP + "\n\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace installer_test
