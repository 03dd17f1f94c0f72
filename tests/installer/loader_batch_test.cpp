// The loader batch file, byte for byte, for each product type, and the
// line that names it.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"

namespace installer_test {
namespace {

// An interactive Aurora Deck install with the default directories.
const char AURORA_BAT[] = "@echo off\r\n"
                          ":: Created by Lumarc Lighting auinstal.\r\n"
                          "set tntold=%tnt%\r\n"
                          "set tnt=\r\n"
                          ":Runos\r\n"
                          "c:\\aurora\\hwprobe silent vga cmos cpu= 4 dos= 5 ram= 500 xms= 3000\r\n"
                          "if errorlevel 1 goto PcError\r\n"
                          "c:\\aurora\\introvue 470au.vin\r\n"
                          "set el=99\r\n"
                          "c:\\aurora\\470au c:\\shows\\\r\n"
                          "\r\n"
                          ":: Display the error code that caused the program to exit.\r\n"
                          "if errorlevel 0 set el=0\r\n"
                          "if errorlevel 1 set el=1\r\n"
                          "if errorlevel 2 set el=2\r\n"
                          "if errorlevel 3 set el=3\r\n"
                          "if errorlevel 4 set el=4\r\n"
                          "if errorlevel 5 set el=5\r\n"
                          "if errorlevel 6 set el=6\r\n"
                          "if errorlevel 7 set el=7\r\n"
                          "if errorlevel 8 set el=8\r\n"
                          "if errorlevel 9 set el=9\r\n"
                          "if errorlevel 10 set el=10\r\n"
                          "if errorlevel 11 set el=11\r\n"
                          "if errorlevel 12 set el=12\r\n"
                          "if errorlevel 13 set el=13\r\n"
                          "if errorlevel 14 set el=14\r\n"
                          "if errorlevel 15 set el=15\r\n"
                          "if errorlevel 16 set el=16\r\n"
                          "if errorlevel 17 set el=17\r\n"
                          "if errorlevel 18 set el=18\r\n"
                          "if errorlevel 19 set el=19\r\n"
                          "if errorlevel 20 set el=20\r\n"
                          "\r\n"
                          "if %el%==0 goto Exit\r\n"
                          "if %el%==11 goto Install\r\n"
                          "if %el%==18 goto Test\r\n"
                          "\r\n"
                          "mode co80\r\n"
                          "@echo Error: program terminated with exit code %el%\r\n"
                          "goto End\r\n"
                          "\r\n"
                          ":PcError\r\n"
                          "@echo Error: program cannot be run on this PC\r\n"
                          "goto End\r\n"
                          "\r\n"
                          ":Install\r\n"
                          "if exist install.bat call install.bat\r\n"
                          "if exist install.bat del install.bat\r\n"
                          "goto Runos\r\n"
                          "\r\n"
                          ":Test\r\n"
                          "if exist 470test.exe 470test.exe\r\n"
                          "goto Runos\r\n"
                          "\r\n"
                          ":Exit\r\n"
                          "mode co80\r\n"
                          "\r\n"
                          ":End\r\n"
                          "set tnt=%tntold%\r\n"
                          "set tntold=\r\n"
                          "set el=\r\n";

// Counts CR LF pairs, not lines as such: a bare LF adds nothing, a last line without its CR LF is
// left out, and an empty text gives 0.
size_t line_count(const std::string &text)
{
    size_t n = 0;
    // Going on from at + 2 steps over the pair just found; from at itself the search would find
    // the same pair for ever.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        n++;
    return n;
}

// Holds the batch file against the literal above, which is written out by hand, so this test does
// not lean on the loader_batch helper that the next one uses.
TEST(LoaderBatch, InteractiveAuroraDeck)
{
    Drives d;
    d.put_source();
    d.write("c/aurora/aurora.bat", std::string(5000, 'x'));  // replaced, not appended to
    // Two empty answers, one for each directory, take the defaults c:\aurora and c:\shows that the
    // literal names.
    auto result = d.run({.input = "\n\n"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(d.read("c/aurora/aurora.bat"), AURORA_BAT);
    // Pins the literal's own length: 62 lines, 21 of them the errorlevel tests from 0 to 20.
    EXPECT_EQ(line_count(AURORA_BAT), 62u);
}

// One run of the installer and what it must leave behind. The directories are deliberately uneven
// in case and in their closing backslash, since the batch file must show them in one form.
struct Product {
    const char *keyword;
    std::string program_dir;  // as given
    std::string show_dir;
    std::string batch;  // below the tree
    // Stands in the batch file twice: after the program directory on the line that starts it, and
    // before .vin on the introvue line.
    std::string program_name;
    // True where the batch file leaves the tnt variable alone.
    bool vortex;
    bool hint;
    size_t own_dots;  // of arranging the files
};

const Product products[] = {
    {"XxUpDaTe", "c:\\OS", "c:\\shows", "c/os/os.bat", "470os", false, true, 11},
    {"v_update", "c:\\vortex", "d:\\V Shows", "c/vortex/vortex.bat", "479v_", true, true, 14},
    {"vpupdate", "c:\\vortexp\\", "c:\\shows\\", "c/vortexp/vortexp.bat", "470vp", false, true, 13},
    {"auupdate", "c:\\aurora", "c:\\aurora\\shows", "c/aurora/aurora.bat", "470au", false, true,
     13},
    // Force mode prints no hint; with nothing unpacked and no start-up files
    // in C:'s root, none of its copies opens a file.
    {"470instal", "c:\\tx", "c:\\shows", "c/tx/os.bat", "470os", false, false, 5},
};

TEST(LoaderBatch, EachProductType)
{
    for (const Product &p : products) {
        SCOPED_TRACE(p.keyword);
        Drives d;
        // A keyword decides, whatever the installer's own name.
        d.put_source("VPINSTAL.EXE");
        // The v_update row puts its shows on D:, so that drive's directory must be there before
        // the run.
        d.tree.mkdir("d");
        auto result = d.run({.args = {p.keyword, p.program_dir, p.show_dir},
                             .program = "a/VPINSTAL.EXE",
                             .extra_drives = {"D=d"}});
        EXPECT_EQ(result.status, 0);
        // The form a directory takes in the batch file: "d:\V Shows" becomes "d:\v shows\", while
        // "c:\vortexp\" keeps its single backslash. The text must not be empty, as back() needs a
        // last character.
        auto lower = [](std::string s) {
            for (char &c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (s.back() != '\\')
                s += '\\';
            return s;
        };
        // The first argument is the installer's own name in lower case without its extension, and
        // stays the same in every row: the keyword picks the product but does not change that
        // name.
        std::string expected = loader_batch("vpinstal", lower(p.program_dir), p.program_name,
                                            lower(p.show_dir), p.vortex);
        std::string batch = d.read(p.batch);
        EXPECT_EQ(batch, expected);
        // The four lines that save, clear, restore and drop tnt make the difference: 62 - 4 = 58.
        EXPECT_EQ(line_count(batch), p.vortex ? 58u : 62u);
        // Checks both ways: tnt must be absent with vortex and present without it.
        EXPECT_EQ(batch.find("tnt") == std::string::npos, p.vortex);

        // "c/os/os.bat" gives "os.bat", the name the hint prints.
        std::string name = p.batch.substr(p.batch.rfind('/') + 1);
        std::string hint = p.hint ? "\nUse " + name + " to run software.\n" : "";
        // Dots depend on file sizes, so the installer's is measured on the disk rather than fixed
        // here.
        size_t copies =
            copy_dots(file_size(d.host("a/VPINSTAL.EXE"))) + 2 * copy_dots(1500) + copy_dots(100);
        // The last 1 is the dot for writing the batch file itself. For 470instal the sum is 6 +
        // copies + 5 + 1, and the empty hint leaves nothing between the dots and the outcome.
        EXPECT_EQ(result.out,
                  BANNER + WAIT_LINES + dots(6 + copies + p.own_dots + 1) + hint + outcome(0));
    }
}

}  // namespace
}  // namespace installer_test
