// Running DOS programs under a headless DOSBox, one session per run.
//
// A Machine is a set of DOS drives, each a fresh temporary directory that
// DOSBox mounts. Machine::run starts DOSBox (under timeout, with its own
// HOME and a generated configuration), which calls a generated batch file
// on the harness drive Y:. There RUNNER.EXE puts the program's standard
// handles on files, runs it and records its exit code; the harness then
// reads back standard output, standard error and the exit code, and the
// drives hold whatever the program left. Sessions share nothing, so tests
// run in parallel.
//
// A drive can be a FAT disk image instead (Machine::use_image): DOSBox
// mounts it with IMGMOUNT, and its own FAT driver keeps attributes there
// (see fat_image.h).
//
// Machine::run_batch runs a batch file in DOSBox's own shell instead, for
// what only that shell does right: a called batch file that returns (a
// nested "COMMAND /C" stops its batch file when a called one ends).
//
// A Machine runs on one of two emulators: DOSBox 0.74 (Debian's dosbox), or
// DOSBox-X as npm's `emulators` package builds it to WebAssembly, run by
// Node (tests/dosbox/dosbox-x/session.js). DOSBox-X keeps attributes on a
// directory mount, as a read-only file without its write bits (so a drive's
// directory shows afterwards which files are read-only) and the hidden bit
// in a file of its own beside it, which the harness leaves out. There the
// programs' COMSPEC is SHELL.EXE (tests/dosbox/shell.cpp).
#ifndef TESTS_DOSBOX_DOSBOX_HARNESS_H
#define TESTS_DOSBOX_DOSBOX_HARNESS_H

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/dosbox/fat_image.h"

namespace dosbox {

enum class Emulator { DOSBOX, DOSBOX_X };

// "DOSBox" or "DOSBox-X".
const char *name_of(Emulator emulator);

// The DOSBox executable: $DESKPREP_DOSBOX, else "dosbox" found on PATH.
// Empty, with the reason in *why, when there is none.
std::string find_dosbox(std::string *why);

// What starts EMULATOR: the DOSBox executable, or for DOSBox-X the Node
// executable ($DESKPREP_NODE, else "node" on PATH) once the package is
// installed beside session.js ($DESKPREP_DOSBOX_X_DIR, else the source
// tree's tests/dosbox/dosbox-x). Empty, with the reason in *why, when it
// cannot run here.
std::string find_emulator(Emulator emulator, std::string *why);

// Directory holding RUNNER.EXE and PROBE.EXE ($DOSBOX_TEST_DOS_DIR, else the
// build's own), and the one holding the product programs ($DESKPREP_DOS_DIR,
// else the build's dos/).
std::filesystem::path harness_programs();
std::filesystem::path product_programs();

struct Outcome {
    std::string out;     // standard output, bytes as written (CR LF)
    std::string err;     // standard error
    int exit_code = -1;  // -1 when the program did not run
    // After it ended: the current drive and directory ("C:\START"), then
    // the current directory of every other drive, as DOS reports them.
    std::vector<std::string> directories_after;
    std::string problem;  // why it did not run: timeout, exec error, ...
    std::string log;      // DOSBox's own output, for diagnostics
};

struct RunOptions {
    std::optional<std::string> stdin_text;  // none: an empty file
    // Variables set in the DOS environment before the run; an empty value
    // removes the variable (e.g. COMSPEC).
    std::vector<std::pair<std::string, std::string>> env;
    std::string current_dir = "C:\\";      // drive and directory of the run
    std::vector<std::string> batch_lines;  // DOS commands before the run
    int timeout_seconds = 60;
};

class Machine {
  public:
    explicit Machine(Emulator emulator = Emulator::DOSBOX);
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // The host directory of DOS drive LETTER (A to X), mounted from now on.
    std::filesystem::path drive(char letter);
    // Mounts drive LETTER from a directory of drive OUTER's, named by the
    // letter in lower case: one directory seen as two drives, which DOS
    // itself knows nothing of. Before LETTER is used.
    std::filesystem::path nest_drive(char letter, char outer);
    // From now on DOSBox mounts drive LETTER from a FAT disk image instead
    // of its directory: A: and B: as 1.44 MB floppies, the others as hard
    // disks. Each run writes the image afresh from the drive's directory,
    // and afterwards the directory holds what the image holds.
    void use_image(char letter);
    // Attribute bits (ATTR_READ_ONLY, ATTR_HIDDEN, ATTR_SYSTEM) that a file
    // or directory of an image drive has on the image from the next run on.
    void set_attributes(const std::string &dos_path, unsigned bits);
    // The image drives, and the entries with attribute bits on the image of
    // LETTER as the last run left it (before any run, as set): path below
    // the root with '/' separators, in upper case -> bits.
    std::string image_drives() const;
    std::map<std::string, unsigned> attributes(char letter) const;
    // The host path of a DOS path "C:\DIR\FILE" (no case folding).
    std::filesystem::path host_path(const std::string &dos_path);
    void write_file(const std::string &dos_path, const std::string &content);
    void copy_in(const std::filesystem::path &host_file, const std::string &dos_path);
    // The content of a file, looked up without regard to case; nullopt when
    // absent.
    std::optional<std::string> read_file(const std::string &dos_path);

    // Runs PROGRAM (a full DOS file name) with ARGUMENTS typed after it. The
    // runner's command tail holds both: at most 125 characters together.
    Outcome run(const std::string &program, const std::string &arguments,
                const RunOptions &options = {});

    // Runs LINES as a batch file at the top level of DOSBox's shell, with
    // the harness drive Y: current. Only problem and log of the Outcome are
    // filled; the lines leave their results in files. Y:\RUNNER.EXE is
    // there to be used, as in run().
    Outcome run_batch(const std::vector<std::string> &lines, int timeout_seconds = 60);

    // The host directory of the harness drive Y:.
    std::filesystem::path harness_dir() const
    {
        return root_ / "drive-y";
    }

    const std::filesystem::path &root() const
    {
        return root_;
    }

    Emulator emulator() const
    {
        return emulator_;
    }

  private:
    // Starts DOSBox on Y:\RUN.BAT with the drives mounted; fills problem
    // and log.
    void session(const std::string &batch, int timeout_seconds, Outcome &result);
    // The same on DOSBox-X: the drives' mounts in the configuration's
    // autoexec section.
    void session_x(const std::string &node, int timeout_seconds, Outcome &result);
    std::filesystem::path image_file(char letter) const;
    // Writes the image of LETTER's drive from its directory and notes its
    // capacity; false, with RESULT's problem said, when it cannot be made.
    bool write_drive_image(char letter, std::map<char, uint64_t> &capacity, Outcome &result);
    void read_images(const std::map<char, uint64_t> &capacity, Outcome &result);

    struct Image {
        std::map<std::string, unsigned> attributes;
    };

    Emulator emulator_;
    std::filesystem::path root_;
    std::map<char, std::filesystem::path> drives_;
    std::map<char, Image> images_;
    bool keep_ = false;
};

// Every file below ROOT: path with '/' separators -> content. Directories
// appear as "NAME/" with empty content. With fold_case the names are upper
// case, as DOSBox creates them, so host and DOS trees compare.
std::map<std::string, std::string> snapshot(const std::filesystem::path &root, bool fold_case);

// Output of a DOS program as the host build writes it: CR LF -> LF.
std::string host_newlines(const std::string &dos_text);

}  // namespace dosbox

#endif
