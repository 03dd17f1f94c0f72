// One scenario, run on both builds: the host programs of the build tree's
// bin/ over DOS drives mapped onto directories (DOS_DRIVE_X), and the DOS
// programs under DOSBox, each on drives laid out alike. The comparison is
// made in one place, differences(): standard output and standard error
// (CR LF read as LF), the exit code, and every file of every drive (names
// in upper case, as DOSBox creates them; contents byte for byte), with
// which files are read-only where both runs show it (a drive of the DOS
// run that is a FAT image, read back with mtools).
//
// What necessarily differs between the builds is replaced before the trees
// are compared: the installer (a different program on each build) and each
// package (the same ZIP after a different stub) become markers naming what
// they are, wherever a copy of them lies. So the trees agree only when each
// copy is a whole copy of the build's own file.
//
// Copies print one progress dot per 1,024 bytes, so the installer and the
// package stub are given the same size on both builds: the host programs
// are stripped of their symbols and the smaller of each pair is padded with
// zero bytes. Neither loader minds: Linux maps only what the ELF headers
// name, and DOS loads only the image that the MZ header declares.
#ifndef TESTS_DOSBOX_TWO_BUILDS_H
#define TESTS_DOSBOX_TWO_BUILDS_H

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support.h"
#include "tests/dosbox/dosbox_harness.h"

namespace builds {

// A package: each build puts its own stub in front of a ZIP of FILES.
struct Package {
    std::map<std::string, std::string> files;  // entry name -> content
    // The stubs as the build makes them (mkpackage's defaults: the host
    // letmeout, the DOS LETMEOUT.EXE), of different sizes; otherwise the
    // padded stubs of one size.
    bool stubs_as_built = false;
    // Done to each build's package as made (a cut, a flipped byte), the
    // same on both: the archive after the stub is the same.
    std::function<void(std::string &package)> damage;
};

struct Scenario {
    std::string name;
    // Before the run, the same on both builds: DOS path -> content.
    std::map<std::string, std::string> files;
    std::vector<std::string> dirs;            // DOS paths of directories to make
    std::map<std::string, Package> packages;  // DOS path -> package
    // "deskprep" or "verifile". PROGRAM_PATH is where it is put and started
    // from (e.g. "A:\AUINSTAL.EXE"); empty, it runs from where the build
    // keeps it (bin/ on the host, Y:\BIN under DOSBox), on no drive of the
    // scenario.
    std::string program;
    std::string program_path;
    std::string arguments;               // as typed; DOS has no quoting
    std::optional<std::string> answers;  // standard input, from a file
    std::string current_dir = "C:\\";    // must exist
    bool comspec = true;                 // false: no COMSPEC at all
    // Drives to map even when no file names them (those the arguments or
    // the answers name). A and C always are.
    std::string drives;
    // Drives whose directory lies inside another drive's, as a directory
    // named by the letter in lower case: 'C' -> 'D' maps C: onto D:\C.
    std::map<char, char> nested;
    // Drives that DOSBox mounts as FAT disk images made from the same files
    // (A: a floppy, the others hard disks), as users have them; the others
    // are host directories.
    std::string images;
    // Attributes before the run, the same on both builds: DOS path -> "r"
    // (read-only), "h" (hidden) or "rh". Read-only on the host is a file
    // without its write bits; hidden means nothing there outside FAT
    // volumes and is set on the images only. Under DOSBox only an image
    // keeps attributes, so every path named here must be on one.
    std::map<std::string, std::string> attributes;
    // false: the host build has no attrib.exe on its PATH, and its command
    // interpreter says "Bad command or file name" on standard error for
    // each attribute command. Those commands then change nothing on either
    // build: DOSBox's shell takes "attrib.exe" for its own ATTRIB, which
    // does nothing, and no ATTRIB.EXE is on the DOS PATH either.
    bool attrib_on_path = true;
};

struct Result {
    std::string on = "host";  // the build or emulator: "host", "DOSBox", "DOSBox-X"
    std::string out, err;     // line ends LF
    int exit_code = -1;
    std::string problem;  // why the run did not happen
    // "C:/AURORA/470AU.EXE" -> content for every file of every drive;
    // directories end in '/', with empty content.
    std::map<std::string, std::string> files;
    // The read-only files, by the names of FILES, of the drives whose
    // attributes the run shows: every drive on the host and on DOSBox-X, the
    // images under DOSBox.
    std::set<std::string> read_only;
    std::string attributes_known;
};

struct Runs {
    Result host, dos;
    // The packages as each build got them, by DOS path.
    std::map<std::string, std::string> host_packages, dos_packages;
};

// Runs SCENARIO on both builds, the DOS build on EMULATOR, from the same
// staged package files. When the emulator is missing, dos.problem says so.
// On DOSBox-X every drive is a directory (it keeps attributes there, so
// IMAGES are not needed), and the attributes are set by ATTRIB.EXE, called
// by its full name before the run: the shell takes a bare "attrib.exe" for
// its own built-in ATTRIB.
Runs run_both(const Scenario &scenario, dosbox::Emulator emulator = dosbox::Emulator::DOSBOX);

// Every difference between the runs, one per line; empty when they agree.
std::string differences(const Result &host, const Result &dos);

using support::copy_dots;

}  // namespace builds

#endif
