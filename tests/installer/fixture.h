// A DOS drive tree for running the real deskprep: drive A is the "floppy"
// the installer is started from, C the hard disk, each a directory of a
// fresh temporary tree.
#ifndef TESTS_INSTALLER_FIXTURE_H
#define TESTS_INSTALLER_FIXTURE_H

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace installer_test {

namespace fs = std::filesystem;

inline const std::string BANNER = "deskprep  Operating Software installer  2026-12-22\n\n";
inline const std::string WAIT_LINES =
    "Please wait while installing/configuring Operating Software.\n"
    "This will take some time...\n";

inline std::string program_prompt(const std::string &default_dir)
{
    return "\nPlease enter the full path of where to install the OLE.\n"
           "The default directory is " +
           default_dir + "\n> ";
}

inline std::string show_prompt(const std::string &default_dir)
{
    return "\nPlease enter the full path of where the show files are to be kept.\n"
           "The default directory is " +
           default_dir + "\n> ";
}

// The message of each exit code, as the users and batch files see it.
inline const char *exit_message(int code)
{
    static const char *const messages[] = {
        "Install successfull.",
        "",
        "Error: Invalid number of parameters, use ? for help.",
        "Error: Command option invalid.",
        "Error: Cannot create program directory.",
        "Error: Cannot create shows directory.",
        "Error: Cannot copy to program directory.",
        "Error: Cannot copy files in program directory.",
        "Error: Cannot create program loader batch file.",
    };
    return messages[code];
}

// The outcome message as install_exit prints it.
inline std::string outcome(int code)
{
    return std::string("\n") + exit_message(code) + "\n";
}

inline std::string dots(size_t n)
{
    return std::string(n, '.');
}

using support::copy_dots;

inline size_t file_size(const std::string &host_path)
{
    return static_cast<size_t>(fs::file_size(host_path));
}

// Dots that arrange_startup_files prints of its own outside force mode, by
// product type: one as it starts, one for each of the seven start-up files
// it deletes (config.sys, autoexec.nrm, .pct, .tst, 470code.rec,
// 470boot.rec, autoexec.bat), and those of the product files. The generic
// OS (type 0) deletes three .pif and .vin files; a 479 product (type 1)
// deletes and renames its program, .pif and .vin, a dot for each of the
// six; a 470 product (types 2 and 3) deletes its program and renames the
// generic one onto it (two dots), and deletes its .pif, the other 470
// product's .vin and 470os.vin (three).
inline size_t arrange_dots(int product_type)
{
    static const size_t product_file_dots[] = {3, 6, 5, 5};
    return 1 + 7 + product_file_dots[product_type];
}

// A package archive of SIZE bytes (22 to 65,557) that holds no files: a ZIP
// end record whose comment is FILL bytes. Nothing needs unpacking, so an
// install with it succeeds also where nothing can be unpacked, such as
// without a command interpreter, and its copies' dots follow from SIZE.
inline std::string empty_package(size_t size, char fill = 'z')
{
    std::string end_record("PK\x05\x06", 4);
    end_record.append(16, '\0');  // disks, entries, directory size and offset
    size_t comment = size - 22;
    end_record += static_cast<char>(comment & 0xFF);
    end_record += static_cast<char>((comment >> 8) & 0xFF);
    return end_record + std::string(comment, fill);
}

class Drives {
  public:
    Drives()
    {
        tree.mkdir("a");
        tree.mkdir("c");
    }

    support::TempTree tree;

    std::string host(const std::string &relative) const
    {
        return tree.path(relative);
    }

    // The installer as FILE on the floppy (a copy of the build's deskprep).
    void put_installer(const std::string &file = "a/AUINSTAL.EXE") const
    {
        fs::copy_file(support::bin("deskprep"), host(file), fs::copy_options::overwrite_existing);
        fs::permissions(host(file), fs::perms::owner_all, fs::perm_options::add);
    }

    // A floppy with the installer as A:\NAME, its archive (a package of no
    // files, see empty_package) and the show settings file, of the sizes
    // given.
    void put_source(const std::string &name = "AUINSTAL.EXE", size_t archive_size = 1500,
                    size_t settings_size = 100) const
    {
        put_installer("a/" + name);
        std::string base = name.substr(0, name.find('.'));
        for (char &c : base)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        write("a/" + base + ".z", empty_package(archive_size));
        write("a/lumarc.ssf", std::string(settings_size, 's'));
    }

    // Dots of the three copies of the deployment when they all open, for the
    // installer SELF on the floppy.
    size_t deploy_copy_dots(const std::string &self = "a/AUINSTAL.EXE",
                            const std::string &archive = "a/auinstal.z") const
    {
        return copy_dots(file_size(host(self))) + 2 * copy_dots(file_size(host(archive)));
    }

    bool exists(const std::string &relative) const
    {
        return tree.exists(relative);
    }
    std::string read(const std::string &relative) const
    {
        return tree.read(relative);
    }
    void write(const std::string &relative, const std::string &content) const
    {
        tree.write(relative, content);
    }

    void make_read_only(const std::string &relative) const
    {
        fs::permissions(host(relative),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    bool read_only(const std::string &relative) const
    {
        return (fs::status(host(relative)).permissions() & fs::perms::owner_write) ==
               fs::perms::none;
    }

    struct Run {
        std::vector<std::string> args;
        std::string input;
        std::string cwd = "c";                   // the start directory, below the tree
        std::string program = "a/AUINSTAL.EXE";  // below the tree
        bool comspec = false;                    // COMSPEC = the host command interpreter
        std::vector<std::string> extra_drives;   // "D=d" maps D: to the tree's d
        bool attrib = true;                      // attrib.exe on the PATH
    };

    support::RunResult run(const Run &r) const
    {
        support::RunOptions options;
        options.inherit_env = false;
        options.args = r.args;
        options.input = r.input;
        options.cwd = host(r.cwd);
        options.env["DOS_DRIVE_A"] = host("a");
        options.env["DOS_DRIVE_C"] = host("c");
        for (const std::string &d : r.extra_drives)
            options.env["DOS_DRIVE_" + d.substr(0, 1)] = host(d.substr(2));
        options.env["PATH"] = r.attrib ? support::bin_dir() : host("no-tools");
        if (r.comspec)
            options.env["COMSPEC"] = support::bin("command");
        return support::run(host(r.program), options);
    }
};

// The loader batch file for the given values, as the installer writes it.
inline std::string loader_batch(const std::string &self_name, const std::string &program_dir,
                                const std::string &program_name, const std::string &show_dir,
                                bool vortex)
{
    std::string s;
    auto line = [&s](const std::string &text) { s += text + "\r\n"; };
    line("@echo off");
    line(":: Created by Lumarc Lighting " + self_name + ".");
    if (!vortex) {
        line("set tntold=%tnt%");
        line("set tnt=");
    }
    line(":Runos");
    line(program_dir + (vortex ? "hwprobe silent vga cpu= 3 dos= 3 ram= 450 xms= 1000"
                               : "hwprobe silent vga cmos cpu= 4 dos= 5 ram= 500 xms= 3000"));
    line("if errorlevel 1 goto PcError");
    line(program_dir + "introvue " + program_name + ".vin");
    line("set el=99");
    line(program_dir + program_name + " " + show_dir);
    line("");
    line(":: Display the error code that caused the program to exit.");
    for (int n = 0; n <= 20; n++)
        line("if errorlevel " + std::to_string(n) + " set el=" + std::to_string(n));
    for (const char *text : {"",
                             "if %el%==0 goto Exit",
                             "if %el%==11 goto Install",
                             "if %el%==18 goto Test",
                             "",
                             "mode co80",
                             "@echo Error: program terminated with exit code %el%",
                             "goto End",
                             "",
                             ":PcError",
                             "@echo Error: program cannot be run on this PC",
                             "goto End",
                             "",
                             ":Install",
                             "if exist install.bat call install.bat",
                             "if exist install.bat del install.bat",
                             "goto Runos",
                             "",
                             ":Test",
                             "if exist 470test.exe 470test.exe",
                             "goto Runos",
                             "",
                             ":Exit",
                             "mode co80",
                             "",
                             ":End"})
        line(text);
    if (!vortex) {
        line("set tnt=%tntold%");
        line("set tntold=");
    }
    line("set el=");
    return s;
}

}  // namespace installer_test

#endif
