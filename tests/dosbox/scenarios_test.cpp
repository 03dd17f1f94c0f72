// The installer and the verifier, scenario by scenario, on both builds: each
// row runs on the host build and, as the DOS build, under DOSBox 0.74 and
// under DOSBox-X, and each DOS run must agree with the host run (see
// two_builds.h for what is compared). Each test's name ends in the emulator
// it ran on. Each row also pins its exit code and a text of its output, so
// that two runs that fail alike do not pass.
//
// DOSBox 0.74 keeps attributes only on a FAT image, and there as set
// beforehand (INT 21h AX=4301h succeeds and does nothing; its shell's
// ATTRIB does nothing), and it overwrites a read-only file: rows that need
// an attribute cleared or a read-only file refused skip there, saying so,
// and run on DOSBox-X, which keeps and honours attributes on a directory
// mount. There the programs' COMSPEC runs ATTRIB.EXE as MS-DOS does (see
// shell.cpp): DOSBox-X's shell has a built-in ATTRIB of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "deskprep/version.h"
#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/two_builds.h"
#include "tests/support/product_package.h"
#include "tests/support/support.h"
#include "tests/verifier/reference.h"

namespace {

namespace fs = std::filesystem;
using builds::Package;
using builds::Scenario;

struct Row {
    Scenario scenario;
    int exit_code;
    std::string out_has;                  // standard output contains this
    std::string err_has = "";             // and standard error this
    const char *not_on_dosbox = nullptr;  // why DOSBox 0.74 cannot show the scenario
    // What attrib.exe writes to standard error on the host. DOSBox 0.74's
    // shell takes "attrib.exe" for its own built-in ATTRIB (it matches a
    // built-in command before the extension, as in "dir.exe"), which does
    // nothing and says nothing, so the DOS ATTRIB.EXE on the PATH never runs
    // there. On DOSBox-X it runs (see shell.cpp) and says the same.
    std::string host_attrib_err = "";
    // Files afterwards, the same on both builds: DOS path as the runs name
    // them ("C:/CONFIG.SYS") -> content, or nothing for a file that is gone.
    std::map<std::string, std::optional<std::string>> then = {};
    const char *not_on_dosbox_x = nullptr;  // why DOSBox-X cannot show it
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.scenario.name;
}

}  // namespace

namespace dosbox {

void PrintTo(Emulator emulator, std::ostream *os)
{
    *os << name_of(emulator);
}

}  // namespace dosbox

namespace {

// --- The installer ------------------------------------------------------------

Package package(const std::string &version = "1")
{
    Package p;
    for (const std::string &f : support::PACKAGE_FILES)
        p.files[f] = support::package_file_content(f, version);
    return p;
}

const std::string SETTINGS(2100, 's');

const std::string LOG_HEADER = "deskprep log: date time;installer;version;release;product;mode;"
                               "program dir;show dir;start-up files;code;outcome;reason";

// The date and time of each record in a run's logs, which no two runs
// share, becomes DATE.
void undate_logs(builds::Result &result)
{
    static const std::regex when("\r\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2};");
    for (auto &[path, content] : result.files)
        if (path.size() >= 12 && path.compare(path.size() - 12, 12, "DESKPREP.LOG") == 0 &&
            content.compare(0, LOG_HEADER.size(), LOG_HEADER) == 0)
            content = LOG_HEADER +
                      std::regex_replace(content.substr(LOG_HEADER.size()), when, "\r\nDATE;");
}

// The floppy: the installer as A:\NAME, its package and the show settings
// file; the start directory is C:\.
Scenario install(const std::string &name, const std::string &arguments,
                 const std::string &installer = "AUINSTAL")
{
    Scenario s;
    s.name = name;
    s.program = "deskprep";
    s.program_path = "A:\\" + installer + ".EXE";
    std::string base;
    for (char c : installer)
        base += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.packages["A:\\" + base + ".z"] = package();
    s.files["A:\\lumarc.ssf"] = SETTINGS;
    s.arguments = arguments;
    s.images = "A";
    return s;
}

Scenario interactive(const std::string &name, const std::string &installer,
                     const std::string &answers)
{
    Scenario s = install(name, "", installer);
    s.answers = answers;
    return s;
}

// DOSBox keeps attributes only on a FAT image, and there they stay as set
// beforehand: AX=4301h changes nothing, its shell's ATTRIB does nothing.
const char *const NOTHING_CLEARS_ATTRIBUTES =
    "the install clears read-only files with attrib.exe before it replaces them, and nothing "
    "clears an attribute under DOSBox 0.74 (AX=4301h does nothing, on a FAT image too; its "
    "shell's ATTRIB does nothing): DOSBox-X shows this";

const char *const DOS_OVERWRITES_READ_ONLY =
    "the install's copy onto a read-only file is refused by DOS (AH=3Ch), and DOSBox 0.74 "
    "overwrites one (on a FAT image too): DOSBox-X shows this";

// DOSBox-X refuses to delete a read-only file but lets AH=3Ch cut one to
// nothing, on a directory mount and on a FAT image alike.
const char *const DOSBOX_X_TRUNCATES_READ_ONLY =
    "the install's copy onto a read-only file is refused by DOS (AH=3Ch), and DOSBox-X "
    "truncates one (on a FAT image too)";

// The host build says this for each attribute command it cannot run.
std::string no_attrib_commands(int count)
{
    std::string err;
    for (int i = 0; i < count; ++i)
        err += "Bad command or file name\n";
    return err;
}

std::vector<Row> installer_rows()
{
    std::vector<Row> r;
    auto add = [&r](Scenario s, int code, const std::string &out_has) {
        r.push_back({s, code, out_has});
    };

    // Help and the outcome table.
    {
        Scenario s = install("help", "?");
        s.current_dir = "A:\\";
        add(s, 1,
            "  470instal progdir showdir     Force TX 470, update progdir, no user i/o.\n\n\n");
    }
    add(install("help under another installer name", "?x", "VPINSTAL"), 1, "Command line options:");
    add(install("a question mark and a second argument is no help", "? x"), 2,
        "Error: Invalid number of parameters, use ? for help.");
    add(install("a slash question mark is no help", "/?"), 2,
        "Error: Invalid number of parameters");
    add(install("code 2 update keyword alone", "xxupdate"), 2,
        "Error: Invalid number of parameters");
    add(install("code 2 update keyword with one directory", "auupdate c:\\aurora"), 2,
        "Error: Invalid number of parameters");
    add(install("code 2 an interactive name with arguments", "update c:\\aurora c:\\shows"), 2,
        "Error: Invalid number of parameters");
    add(install("code 3 unknown installer name", "", "SETUP"), 3, "Error: Command option invalid.");
    add(install("code 3 unknown keyword under an unknown name", "update c:\\aurora c:\\shows",
                "SETUP"),
        3, "Error: Command option invalid.");
    add(install("code 4 program directory without its parent", "auupdate c:\\no\\aurora c:\\shows"),
        4, "Error: Cannot create program directory.");
    add(install("code 5 show directory without its parent", "auupdate c:\\aurora c:\\no\\shows"), 5,
        "Error: Cannot create shows directory.");
    {
        Scenario s = install("code 6 no package anywhere", "auupdate c:\\aurora c:\\shows");
        s.packages.clear();
        add(s, 6, "Error: Cannot copy to program directory.");
    }
    {
        Scenario s = install("code 8 a directory in the loader batch file's place",
                             "auupdate c:\\aurora c:\\shows");
        s.dirs = {"C:\\AURORA\\AURORA.BAT"};
        add(s, 8, "Error: Cannot create program loader batch file.");
    }

    // Interactive installs, the answers from a file (DOS text: CR LF).
    add(interactive("interactive Aurora Deck with the defaults", "AUINSTAL", "\r\n\r\n"), 0,
        "\nUse aurora.bat to run software.\n\nInstall successfull.\n");
    {
        Scenario s = interactive("interactive Vortex plus with typed directories on drive D",
                                 "VPINSTAL", "D:\\VortexP\r\nd:\\Shows\\\r\n");
        s.drives = "D";
        add(s, 0, "Use vortexp.bat to run software.");
    }
    add(interactive("interactive Vortex with the defaults", "V_INSTAL", "\r\n\r\n"), 0,
        "Use vortex.bat to run software.");
    add(interactive("interactive answers with LF line ends", "VPINSTAL", "c:\\vp\nc:\\vp\\shows\n"),
        0, "Use vortexp.bat to run software.");
    add(interactive("interactive answers that end early take the defaults", "AUINSTAL", ""), 0,
        "Use aurora.bat to run software.");
    add(interactive("interactive answer too long", "AUINSTAL",
                    "c:\\" + std::string(90, 'x') + "\r\n\r\n"),
        4, "The program directory name is too long.");

    // The update keywords, unattended.
    add(install("update xxupdate", "xxupdate c:\\prog c:\\shows"), 0,
        "Use os.bat to run software.");
    add(install("update v_update", "v_update c:\\prog c:\\shows"), 0,
        "Use vortex.bat to run software.");
    add(install("update vpupdate", "vpupdate c:\\prog c:\\shows"), 0,
        "Use vortexp.bat to run software.");
    add(install("update auupdate", "auupdate c:\\prog c:\\shows"), 0,
        "Use aurora.bat to run software.");
    add(install("update keyword in upper case", "AUUPDATE C:\\Aurora C:\\Shows"), 0,
        "Use aurora.bat to run software.");
    {
        Scenario s =
            install("update with the show directory on drive D", "auupdate c:\\aurora d:\\shows");
        s.drives = "D";
        add(s, 0, "Install successfull.");
    }
    {
        Scenario s = install("update over an earlier install", "auupdate c:\\aurora c:\\shows");
        for (const char *f :
             {"470au.exe", "aurora.pif", "470au.vin", "aurora.bat", "autoexec.nrm", "letmeout.exe"})
            s.files[std::string("C:\\AURORA\\") + f] = std::string("earlier ") + f + "\r\n";
        s.files["C:\\SHOWS\\LUMARC.SSF"] = "earlier settings";
        add(s, 0, "Install successfull.");
    }
    {
        Scenario s =
            install("update without COMSPEC unpacks nothing", "auupdate c:\\aurora c:\\shows");
        s.comspec = false;
        add(s, 7, "Error: Cannot copy files in program directory.");
    }
    {
        // Started as C:\AURORA\AUINSTAL.EXE: both copies onto themselves are
        // refused, and the archive there is unpacked.
        Scenario s = install("update started from its own program directory",
                             "auupdate c:\\aurora c:\\shows");
        s.program_path = "C:\\AURORA\\AUINSTAL.EXE";
        s.packages = {{"C:\\AURORA\\auinstal.z", package()}};
        s.files = {{"C:\\AURORA\\lumarc.ssf", SETTINGS}, {"C:\\AURORA\\470au.exe", "damaged"}};
        add(s, 0, "Install successfull.");
    }
    {
        Scenario s =
            install("update from a source without its package", "auupdate c:\\aurora c:\\shows");
        s.packages = {{"C:\\AURORA\\auinstal.z", package("earlier")}};
        add(s, 0, "Install successfull.");
    }

    // Force mode.
    {
        Row row = {
            install("force without start-up files in the root", "470instal c:\\tx c:\\shows"), 0,
            "Install successfull."};
        row.host_attrib_err =
            "File not found - c:\\config.sys\nFile not found - c:\\autoexec.bat\n";
        r.push_back(row);
    }
    {
        Scenario s = install("force with start-up files in the root", "470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\AUTOEXEC.BAT"] = "user's autoexec.bat\r\n";
        add(s, 0, "Install successfull.");
    }

    // A drive root under any spelling is refused before anything is made:
    // the clean-up there would delete C:'s own start-up files.
    const std::pair<const char *, const char *> roots[] = {
        {"a directory's parent", "c:\\aurora\\.."},
        {"dot", "c:\\."},
        {"two backslashes", "c:\\\\"},
        {"dot without a drive", "\\.\\"},
        {"dot and dot-dot", "c:\\aurora\\.\\..\\"},
        {"dot-dot in upper case", "C:\\AURORA\\..\\."}};
    for (const auto &[what, dir] : roots) {
        Scenario s = install(std::string("code 4 the root as ") + what,
                             std::string("auupdate ") + dir + " c:\\shows");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\AUTOEXEC.BAT"] = "user's autoexec.bat\r\n";
        add(s, 4,
            "The program directory cannot be the root of a drive.\nError: Cannot create program "
            "directory.");
    }
    // C:'s root as a directory of another drive: a DOSBox mount of the
    // parent directory, nested drive mappings on the host. DOS knows of no
    // link between the two, so only a look at every root tells.
    for (const char *keyword : {"auupdate", "470instal"}) {
        Scenario s = install(std::string("code 4 C:'s root as a directory of D: by ") + keyword,
                             std::string(keyword) + " d:\\c c:\\shows");
        s.nested = {{'C', 'D'}};
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\AUTOEXEC.BAT"] = "user's autoexec.bat\r\n";
        Row row = {s, 4,
                   ".\nThe program directory cannot be the root of a drive.\nError: Cannot create "
                   "program directory."};
        row.then = {{"C:/CONFIG.SYS", "user's config.sys\r\n"},
                    {"C:/AUTOEXEC.BAT", "user's autoexec.bat\r\n"},
                    {"C:/DESKPREP.$$0", std::nullopt}};
        r.push_back(row);
    }
    {
        Scenario s = interactive("code 4 the root typed through dot-dot", "AUINSTAL",
                                 "c:\\aurora\\..\r\n\r\n");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        add(s, 4, "The program directory cannot be the root of a drive.");
    }
    // Selecting a drive that is not there changes nothing on DOS.
    add(install("code 4 a program directory on a drive that does not exist",
                "auupdate q:\\aurora c:\\shows"),
        4,
        "The program directory is on a drive that does not exist.\nError: Cannot create program "
        "directory.");
    add(install("code 5 a show directory on a drive that does not exist",
                "auupdate c:\\aurora q:\\shows"),
        5,
        "The show directory is on a drive that does not exist.\nError: Cannot create shows "
        "directory.");
    // Force mode replaces a root start-up file only while its content is kept.
    {
        Scenario s =
            install("code 7 force with another file as the backup", "470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\TX\\CONFIG.OLD"] = "notes\r\n";
        Row row = {s, 7,
                   "c:\\config.sys was left as it was: the program directory holds another file as "
                   "its backup.\n"
                   "Error: Cannot copy files in program directory."};
        row.host_attrib_err = "File not found - c:\\autoexec.bat\n";
        r.push_back(row);
    }
    {
        Scenario s = install("force with a backup cut short", "470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\TX\\CONFIG.OLD"] = "user's";
        Row row = {s, 0, "Install successfull."};
        row.host_attrib_err = "File not found - c:\\autoexec.bat\n";
        r.push_back(row);
    }
    // A run cut off between the swap's two renames leaves the user's file
    // aside, the new one beside it and the record that says both are its
    // own. Every run puts C: right first, also one that is no force run.
    {
        Scenario s = install("force after a run cut off in the swap", "470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.$$O"] = "user's config.sys\r\n";
        s.files["C:\\CONFIG.$$N"] = "cut";
        s.files["C:\\DESKPREP.JNL"] = support::swap_record("user's config.sys\r\n");
        Row row = {s, 0, "Install successfull."};
        row.host_attrib_err = "File not found - c:\\autoexec.bat\n";
        row.then = {{"C:/CONFIG.SYS", support::package_file_content("config.sys", "1")},
                    {"C:/TX/CONFIG.OLD", "user's config.sys\r\n"},
                    {"C:/CONFIG.$$O", std::nullopt},
                    {"C:/CONFIG.$$N", std::nullopt},
                    {"C:/DESKPREP.JNL", std::nullopt}};
        r.push_back(row);
    }
    {
        Scenario s =
            install("update after a run cut off in the swap", "auupdate c:\\aurora c:\\shows");
        s.files["C:\\CONFIG.$$O"] = "user's config.sys\r\n";
        s.files["C:\\CONFIG.$$N"] = "cut";
        s.files["C:\\DESKPREP.JNL"] = support::swap_record("user's config.sys\r\n");
        Row row = {s, 0, "Install successfull."};
        row.then = {{"C:/CONFIG.SYS", "user's config.sys\r\n"},
                    {"C:/CONFIG.$$O", std::nullopt},
                    {"C:/CONFIG.$$N", std::nullopt},
                    {"C:/DESKPREP.JNL", std::nullopt}};
        r.push_back(row);
    }
    // Without the record the same names are the user's files, and stay.
    {
        Scenario s = install("code 7 force over a user's config.$$o", "470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\CONFIG.$$O"] = "mine";
        Row row = {
            s, 7,
            "\nc:\\config.sys was left as it was: c:\\config.$$o is in the way, and is kept.\n"
            "Error: Cannot copy files in program directory."};
        row.host_attrib_err = "File not found - c:\\autoexec.bat\n";
        row.then = {{"C:/CONFIG.SYS", "user's config.sys\r\n"}, {"C:/CONFIG.$$O", "mine"}};
        r.push_back(row);
    }

    // A step that did not do its work ends the run with a code.
    {
        Scenario s =
            install("code 5 a show directory that is a file", "auupdate c:\\aurora c:\\shows");
        s.files["C:\\SHOWS"] = "not a directory";
        r.push_back({s, 5, "Error: Cannot create shows directory."});
    }
    {
        Scenario s = install("code 5 a user's file under the show settings' temporary name",
                             "auupdate c:\\aurora c:\\shows");
        s.files["C:\\SHOWS\\LUMARC.SSF"] = "old settings";
        s.files["C:\\SHOWS\\LUMARC.$$$"] = "mine";
        Row row = {
            s, 5,
            "\nThe show settings were not copied: c:\\shows\\lumarc.$$$ is in the way, and is "
            "kept.\nError: Cannot create shows directory."};
        row.then = {{"C:/SHOWS/LUMARC.SSF", "old settings"}, {"C:/SHOWS/LUMARC.$$$", "mine"}};
        r.push_back(row);
    }

    // A program name that cannot be deleted would leave the loader batch
    // file starting something else, the new program under its generic
    // name. (A read-only old program does it on the host; DOSBox deletes
    // one, even on an image.)
    {
        Scenario s = install("code 7 a program name that cannot be replaced",
                             "auupdate c:\\aurora c:\\shows");
        s.dirs = {"C:\\AURORA\\470AU.EXE"};
        Row row = {s, 7,
                   "\n470au.exe could not be replaced by the package's program (read-only?).\n"
                   "Error: Cannot copy files in program directory."};
        // The directory passes for an earlier install: its attributes are
        // cleared first, in an empty directory.
        row.host_attrib_err = "File not found - *.*\n";
        row.then = {{"C:/AURORA/470AU.EXE/", ""},
                    {"C:/AURORA/470OS.EXE", support::package_file_content("470os.exe")}};
        r.push_back(row);
    }

    // Read-only files, on a C: that is a FAT image under DOSBox: its FAT
    // driver keeps the bits set beforehand and reports them, but INT 21h
    // refuses nothing for them (see image_test.cpp). So a row runs on both
    // builds where a program asks for the bit itself and refuses, and where
    // nothing must clear it.
    {
        // Without attrib.exe nothing clears the root's start-up files on
        // either build, and force mode leaves a read-only one as it is.
        Scenario s = install("code 7 force over read-only and hidden start-up files that stay so",
                             "470instal c:\\tx c:\\shows");
        s.images = "AC";
        s.attrib_on_path = false;
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\AUTOEXEC.BAT"] = "user's autoexec.bat\r\n";
        s.attributes = {{"C:\\CONFIG.SYS", "rh"}, {"C:\\AUTOEXEC.BAT", "rh"}};
        Row row = {s, 7,
                   "c:\\config.sys was left as it was: it is read-only.\n"
                   "Error: Cannot copy files in program directory."};
        // After the unpack, then before each start-up file.
        row.host_attrib_err = no_attrib_commands(3);
        r.push_back(row);
    }
    {
        // The package stub keeps a read-only file that it would replace;
        // nothing clears it without attrib.exe.
        Scenario s = install("code 7 update over a read-only file that stays so",
                             "auupdate c:\\aurora c:\\shows");
        s.images = "AC";
        s.attrib_on_path = false;
        for (const char *f : {"470au.exe", "aurora.pif", "470au.vin", "aurora.bat", "hwprobe.exe"})
            s.files[std::string("C:\\AURORA\\") + f] = std::string("earlier ") + f + "\r\n";
        s.attributes["C:\\AURORA\\hwprobe.exe"] = "r";
        Row row = {s, 7, "Error: Cannot copy files in program directory."};
        // Before the unpack, and after it.
        row.host_attrib_err = no_attrib_commands(2);
        r.push_back(row);
    }

    // What needs attributes cleared, or DOS to refuse to overwrite a
    // read-only file.
    {
        Scenario s =
            install("code 6 a read-only letmeout.exe left behind", "auupdate c:\\aurora c:\\shows");
        s.files["C:\\AURORA\\LETMEOUT.EXE"] = "left behind";
        s.attributes["C:\\AURORA\\LETMEOUT.EXE"] = "r";
        Row row = {s, 6, "Error: Cannot copy to program directory.", "", DOS_OVERWRITES_READ_ONLY};
        row.then = {{"C:/AURORA/LETMEOUT.EXE", "left behind"}};
        row.not_on_dosbox_x = DOSBOX_X_TRUNCATES_READ_ONLY;
        r.push_back(row);
    }
    {
        Scenario s = install("update over an install with read-only and hidden files",
                             "auupdate c:\\aurora c:\\shows");
        for (const char *f :
             {"470au.exe", "aurora.pif", "470au.vin", "aurora.bat", "hwprobe.exe"}) {
            std::string path = std::string("C:\\AURORA\\") + f;
            s.files[path] = std::string("earlier ") + f + "\r\n";
            s.attributes[path] = "rh";
        }
        Row row = {s, 0, "Install successfull.", "", NOTHING_CLEARS_ATTRIBUTES};
        row.then = {{"C:/AURORA/HWPROBE.EXE", support::package_file_content("hwprobe.exe")}};
        r.push_back(row);
    }
    {
        Scenario s =
            install("force over read-only and hidden start-up files", "470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.SYS"] = "user's config.sys\r\n";
        s.files["C:\\AUTOEXEC.BAT"] = "user's autoexec.bat\r\n";
        s.attributes = {{"C:\\CONFIG.SYS", "rh"}, {"C:\\AUTOEXEC.BAT", "rh"}};
        Row row = {s, 0, "Install successfull.", "", NOTHING_CLEARS_ATTRIBUTES};
        row.then = {{"C:/CONFIG.SYS", support::package_file_content("config.sys", "1")},
                    {"C:/TX/CONFIG.OLD", "user's config.sys\r\n"}};
        r.push_back(row);
    }
    return r;
}

// The technician's commands: the preview, the restore, the log and what it
// says, and the version.
std::vector<Row> technician_rows()
{
    std::vector<Row> r;
    auto add = [&r](Scenario s, int code, const std::string &out_has) {
        r.push_back({s, code, out_has});
    };
    const std::string USER_CONFIG = "user's config.sys\r\n";
    const std::string USER_AUTOEXEC = "user's autoexec.bat\r\n";
    {
        Row row = {install("plan an update", "plan auupdate c:\\aurora c:\\shows"), 0,
                   "Preview: nothing is changed. The install would:\n"};
        row.then = {{"C:/AURORA/", std::nullopt}, {"C:/SHOWS/", std::nullopt}};
        r.push_back(row);
    }
    {
        Scenario s = install("plan force over the user's start-up files",
                             "plan log 470instal c:\\tx c:\\shows");
        s.files["C:\\CONFIG.SYS"] = USER_CONFIG;
        s.files["C:\\AUTOEXEC.BAT"] = USER_AUTOEXEC;
        Row row = {s, 0, "add a record of this run to c:\\tx\\deskprep.log"};
        row.then = {{"C:/CONFIG.SYS", USER_CONFIG}, {"C:/TX/", std::nullopt}};
        r.push_back(row);
    }
    {
        Row row = {install("log an update", "log auupdate c:\\aurora c:\\shows"), 0,
                   "Install successfull."};
        row.then = {{"C:/AURORA/DESKPREP.LOG",
                     LOG_HEADER + "\r\nDATE;auinstal;" DESKPREP_VERSION
                                  ";2026-12-22;Aurora Deck;update;c:\\aurora\\;c:\\shows\\;"
                                  "config.sys left alone, autoexec.bat left alone;0;Install "
                                  "successfull.;\r\n"}};
        r.push_back(row);
    }
    // After a force run: the package's files on C:, the user's kept as
    // backups, and the run in the log.
    const std::string EARLIER_LOG = LOG_HEADER +
                                    "\r\n2026-12-24 09:30:00;auinstal;" DESKPREP_VERSION
                                    ";2026-12-22;OS;force;c:\\tx\\;c:\\shows\\;config.sys "
                                    "replaced, autoexec.bat replaced;0;Install successfull.;\r\n";
    auto after_a_force_run = [&](Scenario s) {
        s.files["C:\\CONFIG.SYS"] = support::package_file_content("config.sys", "1");
        s.files["C:\\AUTOEXEC.BAT"] = support::package_file_content("autoexec.bat", "1");
        s.files["C:\\TX\\CONFIG.OLD"] = USER_CONFIG;
        s.files["C:\\TX\\AUTOEXEC.OLD"] = USER_AUTOEXEC;
        s.files["C:\\TX\\DESKPREP.LOG"] = EARLIER_LOG;
        return s;
    };
    {
        Row row = {after_a_force_run(install("restore after a force run", "restore c:\\tx")), 0,
                   "c:\\config.sys is back from c:\\tx\\config.old; the one it replaced is "
                   "c:\\tx\\config.bak.\n"};
        row.then = {{"C:/CONFIG.SYS", USER_CONFIG},
                    {"C:/AUTOEXEC.BAT", USER_AUTOEXEC},
                    {"C:/TX/CONFIG.BAK", support::package_file_content("config.sys", "1")},
                    {"C:/TX/DESKPREP.LOG",
                     LOG_HEADER + "\r\nDATE" + EARLIER_LOG.substr(LOG_HEADER.size() + 21) +
                         "DATE;auinstal;" DESKPREP_VERSION
                         ";2026-12-22;-;restore;c:\\tx\\;-;config.sys restored, "
                         "autoexec.bat restored;0;Start-up files restored.;\r\n"},
                    {"C:/DESKPREP.JNL", std::nullopt}};
        r.push_back(row);
    }
    add(after_a_force_run(install("status after a force run", "status c:\\tx")), 0,
        "Product:           OS\n"
        "Installed:         2026-12-24 09:30:00, force, by auinstal " DESKPREP_VERSION
        " (2026-12-22)\n");
    add(install("deskprep version", "--version"), 0, DESKPREP_VERSION_LINE("deskprep"));
    Scenario verifile_version;
    verifile_version.name = "verifile version";
    verifile_version.program = "verifile";
    verifile_version.arguments = "--version";
    add(verifile_version, 0, DESKPREP_VERSION_LINE("verifile"));
    return r;
}

// --- The verifier -------------------------------------------------------------

std::string hex(const std::string &data)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", reference::checksum(data));
    return text;
}

// verifile run in C:\PROD, which holds these files. Their names are DOS
// 8.3 names: DOSBox shows a longer host name only under a short alias, so
// a list naming abcdefghi.txt finds no such file there, while the host
// build opens it.
Scenario verify(const std::string &name, const std::string &list)
{
    Scenario s;
    s.name = "verifile " + name;
    s.program = "verifile";
    s.current_dir = "C:\\PROD";
    s.files = {{"C:\\PROD\\abc.txt", "abc"},
               {"C:\\PROD\\digits.txt", "123456789"},
               {"C:\\PROD\\a.txt", "a"},
               {"C:\\PROD\\empty.dat", ""},
               {"C:\\PROD\\SUB\\longer.txt", "abc"},
               {"C:\\PROD\\SUB\\sub.txt", "abc"},
               {"C:\\PROD\\big.bin", reference::noise(100000, 7)}};
    s.files["C:\\PROD\\crcfile.crc"] = list;
    return s;
}

std::string sample_file(const std::string &name)
{
    return support::slurp(fs::path(VERIFIER_SAMPLE_DIR) / name);
}

std::vector<Row> verifier_rows()
{
    std::vector<Row> r;
    std::string big = hex(reference::noise(100000, 7));
    r.push_back({verify("every file matches", "9618 abc.txt\r\n39d9 digits.txt\r\n0 empty.dat\r\n" +
                                                  big + " big.bin\r\n9618 sub\\sub.txt\r\n"),
                 0, "[1]\r[2]\r[3]\r[4]\r[5]\r[5] files checked\n"});
    r.push_back({verify("a changed file", "9618 abc.txt\r\n9618 a.txt\r\n"), 1,
                 "[2]\rFile         a.txt is different!\a\n[2] files checked\n"});
    r.push_back({verify("a missing file", "1234 gone.txt\r\n"), 1,
                 "File      gone.txt is different!\a\n", "Unable to open file gone.txt\n"});
    r.push_back({verify("a missing file listed as 0", "0 gone.txt\r\n"), 1, "[1] files checked\n",
                 "Unable to open file gone.txt\n"});
    r.push_back(
        {verify("good changed and missing files",
                "9618 abc.txt\n1111 a.txt\n1234 gone.txt\n39d9 digits.txt\n1111 sub\\longer.txt\n"),
         1, "File sub\\longer.txt is different!\a\n[5] files checked\n",
         "Unable to open file gone.txt\n"});
    r.push_back(
        {verify(
             "list forms: LF, hex forms, text after the name, Ctrl-Z",
             "0x9618 abc.txt\n+39D9 digits.txt trailing words\n-69e8 abc.txt\n7F39d9 digits.txt\r\n"
             "  9618\tabc.txt\n\x1a"
             "1234 gone.txt\n"),
         0, "[5] files checked\n"});
    r.push_back({verify("control bytes of a listed name", "1234 \x1b[2J\x1f.txt\r\n"), 1,
                 "File   ^[[2J^_.txt is different!\a\n", "Unable to open file ^[[2J^_.txt\n"});
    r.push_back({verify("an empty list", ""), 0, "[0] files checked\n"});
    r.push_back({verify("an incomplete entry", "9618 abc.txt\n39d9\n"), 1, "[1] files checked\n",
                 "Incomplete entry in line 2 of crcfile.crc\n"});
    r.push_back({verify("a file on another drive and a full path",
                        "9618 d:\\abc.txt\r\n9618 c:\\prod\\abc.txt\r\n"),
                 0, "[2] files checked\n"});
    r.back().scenario.files["D:\\abc.txt"] = "abc";
    {
        Scenario s = verify("arguments change nothing", "9618 abc.txt\r\n");
        s.arguments = "crcfile.crc /x gone.txt";
        r.push_back({s, 0, "[1] files checked\n"});
    }
    {
        Scenario s = verify("without a checksum list", "");
        s.files.erase("C:\\PROD\\crcfile.crc");
        r.push_back({s, 1, "Verifile  V1.0\n", "Unable to open crcfile.crc\n"});
    }
    {
        Scenario s = verify("the sample directory", "");
        s.files.clear();
        for (const char *f : {"crcfile.crc", "demo.ssf", "readme.txt"})
            s.files[std::string("C:\\PROD\\") + f] = sample_file(f);
        r.push_back(
            {s, 1, "File      demo.ssf is different!\a\n", "Unable to open file fixtures.txt\n"});
    }
    return r;
}

// --- Names as DOS reads them --------------------------------------------------
//
// What a user may type for a directory, as DOS takes it: blanks dropped, 8 +
// 3 characters, no trailing dot, no second dot, no trailing backslash for a
// new directory, none of ", ; = [ ]". The host build reads names the same
// way; where an emulator does not, the row says why (and the README names
// it). Both emulators also make directories named with wildcards or named
// NUL, which DOS refuses; the host build's own tests (tests/installer)
// keep those refused.

const char *const DOSBOX_X_FINDS_NOTHING_UNDER_PLUS =
    "DOSBox-X finds no file (AH=4Eh) in a directory whose name holds +, so the install's "
    "ATTRIB.EXE *.* there says \"File not found\"";

const char *const DOSBOX_X_TAKES_SEPARATORS =
    "DOSBox-X makes a directory whose name holds , ; = [ or ] (AH=39h), which FAT's short "
    "names do not hold and DOSBox refuses with error 3";

std::vector<Row> name_rows()
{
    std::vector<Row> r;
    const std::string made = "Install successfull.";
    const std::string not_made = "Error: Cannot create program directory.";
    auto name = [&r](const std::string &what, const std::string &program_dir, int code,
                     const std::string &out_has, const std::string &made_as = "") {
        Scenario s = install("names: " + what, "auupdate " + program_dir + " c:\\shows");
        Row row = {s, code, out_has};
        if (!made_as.empty())
            row.then = {
                {"C:/" + made_as + "/470AU.EXE", support::package_file_content("470os.exe")}};
        r.push_back(row);
        return &r.back();
    };
    name("two trailing backslashes", "c:\\aurora\\\\", 4, not_made);
    name("an extension over 3 characters", "c:\\aurora.directory", 0, made, "AURORA.DIR");
    name("a name over 8 characters", "c:\\auroradeck", 0, made, "AURORADE");
    name("a trailing dot", "c:\\aurora.", 0, made, "AURORA");
    name("two trailing dots", "c:\\aurora..", 4, not_made);
    name("slashes with a trailing one", "c:/aurora/", 0, made, "AURORA");
    name("a plus sign", "c:\\a+b", 0, made, "A+B")->not_on_dosbox_x =
        DOSBOX_X_FINDS_NOTHING_UNDER_PLUS;
    name("a comma", "c:\\a,b", 4, not_made)->not_on_dosbox_x = DOSBOX_X_TAKES_SEPARATORS;
    name("a bracket", "c:\\a]b", 4, not_made)->not_on_dosbox_x = DOSBOX_X_TAKES_SEPARATORS;
    name("a device as a directory part", "c:\\nul\\aurora", 4, not_made);
    {
        Scenario s = install("names: trailing blanks typed", "", "AUINSTAL");
        s.answers = "c:\\aurora  \n\n";
        Row row = {s, 0, made};
        row.then = {{"C:/AURORA/470AU.EXE", support::package_file_content("470os.exe")}};
        r.push_back(row);
    }
    return r;
}

std::vector<Row> rows()
{
    std::vector<Row> r = installer_rows();
    for (Row &row : technician_rows())
        r.push_back(row);
    for (Row &row : verifier_rows())
        r.push_back(row);
    for (Row &row : name_rows())
        r.push_back(row);
    return r;
}

// Why the DOS build cannot run SCENARIO (a program it does not have), or
// empty.
std::string missing_dos_programs(const Scenario &scenario)
{
    std::string missing;
    std::string program = support::upper(scenario.program);
    for (std::string name :
         {program + ".EXE", std::string("ATTRIB.EXE"), std::string("LETMEOUT.EXE")})
        if (!fs::exists(dosbox::product_programs() / name))
            missing += " " + name;
    return missing.empty() ? "" : "not part of this DOS build:" + missing;
}

using dosbox::Emulator;

// One test per row and emulator, so that ctest -j runs them in parallel.
class BothBuilds : public ::testing::TestWithParam<std::tuple<Row, Emulator>> {};

TEST_P(BothBuilds, AgreeOnOutputExitCodeAndFiles)
{
    const auto &[row, emulator] = GetParam();
    if (emulator == Emulator::DOSBOX && row.not_on_dosbox)
        GTEST_SKIP() << row.not_on_dosbox;
    if (emulator == Emulator::DOSBOX_X && row.not_on_dosbox_x)
        GTEST_SKIP() << row.not_on_dosbox_x;
    std::string why;
    if (dosbox::find_emulator(emulator, &why).empty())
        GTEST_SKIP() << why;
    if (std::string missing = missing_dos_programs(row.scenario); !missing.empty())
        GTEST_SKIP() << missing;
    builds::Runs runs = builds::run_both(row.scenario, emulator);
    // Each line of host_attrib_err, in its order, wherever the host build
    // wrote it among the other lines; DOSBox-X must have them all.
    std::istringstream attrib_lines(emulator == Emulator::DOSBOX ? row.host_attrib_err : "");
    size_t at = 0;
    for (std::string line; std::getline(attrib_lines, line);) {
        line += "\n";
        at = runs.host.err.find(line, at);
        ASSERT_NE(at, std::string::npos) << "no \"" << line << "\" in order in:\n" << runs.host.err;
        runs.host.err.erase(at, line.size());
    }
    undate_logs(runs.host);
    undate_logs(runs.dos);
    EXPECT_EQ(builds::differences(runs.host, runs.dos), "");
    EXPECT_EQ(runs.host.exit_code, row.exit_code) << runs.host.out;
    EXPECT_NE(runs.host.out.find(row.out_has), std::string::npos) << runs.host.out;
    EXPECT_NE(runs.host.err.find(row.err_has), std::string::npos) << runs.host.err;
    for (const auto &[path, content] : row.then) {
        auto found = runs.dos.files.find(path);
        if (!content)
            EXPECT_EQ(found, runs.dos.files.end()) << path << " is left";
        else if (found == runs.dos.files.end())
            ADD_FAILURE() << path << " is gone";
        else
            EXPECT_EQ(found->second, *content) << path;
    }
}

// A line made of progress dots becomes "<dots>"; *COUNT gets their number.
std::string fold_dot_rows(const std::string &text, long *count)
{
    std::string out;
    *count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool dots = !line.empty() && line.find_first_not_of('.') == std::string::npos;
        if (dots)
            *count += static_cast<long>(line.size());
        out += (dots ? "<dots>" : line) + "\n";
    }
    return out;
}

// The packages exactly as mkpackage makes them, the DOS one with --dos and
// its own stub, LETMEOUT.EXE: the installs agree file for file, and the
// rows of dots differ only by what the packages' sizes explain (each is
// copied twice: into the program directory, then to letmeout.exe).
TEST(BothBuildsPackages, MadeWithTheDefaultStubsInstallAlike)
{
    std::string why;
    if (dosbox::find_dosbox(&why).empty())
        GTEST_SKIP() << why;
    Scenario s = install("default stubs", "auupdate c:\\aurora c:\\shows");
    if (std::string missing = missing_dos_programs(s); !missing.empty())
        GTEST_SKIP() << missing;
    s.packages["A:\\auinstal.z"].stubs_as_built = true;
    builds::Runs runs = builds::run_both(s);
    long host_dots, dos_dots;
    runs.host.out = fold_dot_rows(runs.host.out, &host_dots);
    runs.dos.out = fold_dot_rows(runs.dos.out, &dos_dots);
    EXPECT_EQ(builds::differences(runs.host, runs.dos), "");
    EXPECT_EQ(runs.host.exit_code, 0) << runs.host.out;
    long host_copy =
        static_cast<long>(builds::copy_dots(runs.host_packages["A:\\auinstal.z"].size()));
    long dos_copy =
        static_cast<long>(builds::copy_dots(runs.dos_packages["A:\\auinstal.z"].size()));
    EXPECT_NE(host_copy, dos_copy) << "the stubs were meant to differ in size";
    EXPECT_EQ(host_dots - dos_dots, 2 * (host_copy - dos_copy));
}

INSTANTIATE_TEST_SUITE_P(Rows, BothBuilds,
                         ::testing::Combine(::testing::ValuesIn(rows()),
                                            ::testing::Values(Emulator::DOSBOX,
                                                              Emulator::DOSBOX_X)),
                         [](const auto &info) {
                             return support::test_name(std::get<0>(info.param).scenario.name +
                                                       " on " +
                                                       dosbox::name_of(std::get<1>(info.param)));
                         });

}  // namespace
