/*
 * Runs DOS programs in a throwaway emulated machine and hands back their output, exit code and
 * files. A Machine owns a temporary host directory that holds a subdirectory for each drive it is
 * asked for, and drive Y: for its own traffic. run writes the program's input and a batch file
 * there; session then builds the disk images, mounts the drives and starts the emulator, and run
 * reads the captures when it returns. DOSBox takes its commands as arguments, while DOSBox-X goes
 * through session_x, a config file and a Node script. Files on an image drive live in the drive's
 * directory between sessions: they are packed before the start and unpacked after the end. Trouble
 * during a session ends up in Outcome::problem, while a malformed DOS path or drive letter throws.
 */
#include "tests/dosbox/dosbox_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support.h"

extern char **environ;

namespace fs = std::filesystem;

namespace dosbox {

namespace {

// The harness's own drive: the runner, the batch file and the captures.
const char HARNESS_DRIVE = 'Y';

void spill(const fs::path &path, const std::string &content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Stream errors stick, so this one test covers a failed open, a failed write and a failed
    // flush.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

bool executable(const fs::path &p)
{
    // access also grants X_OK on a directory that may be searched, so a directory called dosbox or
    // node has to be ruled out separately.
    return ::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p);
}

// DOS path -> (drive letter, components).
std::pair<char, std::vector<std::string>> split_dos_path(const std::string &dos_path)
{
    // The drive letter is required because no current drive is known here. "C:" alone passes and
    // yields no components, and "C:x.txt" is taken from the root, like "C:\x.txt".
    if (dos_path.size() < 2 || dos_path[1] != ':' ||
        !std::isalpha(static_cast<unsigned char>(dos_path[0])))
        throw std::invalid_argument("not a full DOS path: " + dos_path);
    std::vector<std::string> parts;
    std::string part;
    // The loop runs one step past the end and sees a made-up backslash there, which stores the
    // last component. Empty components are dropped: "c:\SUB\\x.txt" gives 'C' with "SUB" and
    // "x.txt". The case of the components is kept, as are "." and "..".
    for (size_t i = 2; i <= dos_path.size(); ++i) {
        char c = i < dos_path.size() ? dos_path[i] : '\\';
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return {static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0]))), parts};
}

// "C:\AURORA\x.exe" -> 'C' and "AURORA/X.EXE", as the attributes are kept.
std::pair<char, std::string> image_key(const std::string &dos_path)
{
    auto [letter, parts] = split_dos_path(dos_path);
    std::string key;
    for (auto &part : parts)
        key += (key.empty() ? "" : "/") + support::upper(part);
    return {letter, key};
}

std::string quoted(const fs::path &p)
{
    return "\"" + p.string() + "\"";
}

}  // namespace

const char *name_of(Emulator emulator)
{
    return emulator == Emulator::DOSBOX ? "DOSBox" : "DOSBox-X";
}

namespace {

fs::path dosbox_x_dir()
{
    // A variable that is set but empty counts as unset, here and in the lookups below.
    if (const char *set = std::getenv("DESKPREP_DOSBOX_X_DIR"); set && *set)
        return set;
    return DOSBOX_X_DIR;
}

}  // namespace

// Returns the host program that session starts: the dosbox binary, or node for DOSBox-X. An empty
// string means the emulator cannot be used, and the reason goes to why, which may be null.
std::string find_emulator(Emulator emulator, std::string *why)
{
    if (emulator == Emulator::DOSBOX)
        return find_dosbox(why);
    std::string node;
    // A DESKPREP_NODE that names no executable leaves node empty. The search of PATH is not a
    // fallback for it.
    if (const char *set = std::getenv("DESKPREP_NODE"); set && *set)
        node = executable(set) ? set : "";
    else
        node = support::on_path("node");
    std::string reason;
    if (node.empty())
        reason = "Node is not installed (Debian package nodejs); DOSBox-X was not tested";
    else if (!fs::exists(dosbox_x_dir() / "node_modules" / "emulators" / "package.json"))
        reason = "the emulators package is not installed in " + dosbox_x_dir().string() +
                 " (sh scripts/setup.sh installs it); DOSBox-X was not tested";
    if (!reason.empty()) {
        if (why)
            *why = reason;
        return {};
    }
    return node;
}

std::string find_dosbox(std::string *why)
{
    // A bad override fails here and does not fall through to PATH, so the tests cannot quietly run
    // under a different DOSBox from the one asked for.
    if (const char *set = std::getenv("DESKPREP_DOSBOX"); set && *set) {
        if (executable(set))
            return set;
        if (why)
            *why = std::string("DESKPREP_DOSBOX names no executable: ") + set;
        return {};
    }
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH means the current directory, as it does in a POSIX shell.
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / "dosbox";
        if (executable(candidate))
            return candidate.string();
    }
    if (why)
        *why = "DOSBox is not installed (Debian package dosbox); the DOS build was not tested";
    return {};
}

fs::path harness_programs()
{
    if (const char *set = std::getenv("DOSBOX_TEST_DOS_DIR"); set && *set)
        return set;
    return DOSBOX_TEST_DOS_DIR;
}

fs::path product_programs()
{
    if (const char *set = std::getenv("DESKPREP_DOS_DIR"); set && *set)
        return set;
    return DESKPREP_DOS_DIR;
}

Machine::Machine(Emulator emulator) : emulator_(emulator)
{
    std::string pattern = (fs::temp_directory_path() / "dosbox-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs the string's own
    // buffer, and pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    const char *keep = std::getenv("DOSBOX_TEST_KEEP");
    // Any value that is not empty keeps the directory, "0" included.
    keep_ = keep && *keep;
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "drive-y");
}

Machine::~Machine()
{
    if (keep_)
        return;
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Looks the drive up and creates it on first use. Creating it also registers it in drives_, and
// later sessions mount whatever is registered, so a mere host_path or read_file on a new letter
// adds a drive to the machine. Y is refused because the harness uses it, and Z because DOSBox
// keeps its own drive there.
fs::path Machine::drive(char letter)
{
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'X')
        throw std::invalid_argument("drive letters A to X only");
    auto found = drives_.find(letter);
    if (found != drives_.end())
        return found->second;
    fs::path dir = root_ / (std::string("drive-") + static_cast<char>(std::tolower(letter)));
    fs::create_directories(dir);
    drives_[letter] = dir;
    return dir;
}

// Places one drive inside another's directory, so the same files are seen through both:
// nest_drive('D', 'C') uses drive-c/d, and D:\X.TXT is also C:\D\X.TXT. The letter is pointed at
// the new directory even if it had one before, and files already written to the old one are not
// moved, so nest a drive before filling it.
fs::path Machine::nest_drive(char letter, char outer)
{
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    fs::path dir = drive(outer) / std::string(1, static_cast<char>(std::tolower(letter)));
    fs::create_directories(dir);
    drives_[letter] = dir;
    return dir;
}

void Machine::use_image(char letter)
{
    // This checks the letter and makes sure that each image drive also has a directory in drives_.
    // The session loops walk drives_ and would otherwise miss the image.
    drive(letter);
    // The subscript alone creates the entry. A second call finds it and leaves its attributes as
    // they are.
    images_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))];
}

void Machine::set_attributes(const std::string &dos_path, unsigned bits)
{
    auto [letter, key] = image_key(dos_path);
    auto image = images_.find(letter);
    if (image == images_.end())
        throw std::invalid_argument(
            "attributes need an image drive (DOSBox keeps none on a directory): " + dos_path);
    // No bits means no entry, so the map holds just the files whose attributes were set. The file
    // itself need not exist yet.
    if (bits)
        image->second.attributes[key] = bits;
    else
        image->second.attributes.erase(key);
}

std::string Machine::image_drives() const
{
    std::string letters;
    for (auto &[letter, image] : images_)
        letters += letter;
    return letters;
}

std::map<std::string, unsigned> Machine::attributes(char letter) const
{
    auto image = images_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    return image == images_.end() ? std::map<std::string, unsigned>{} : image->second.attributes;
}

// Joins the components in the case given, without looking for an existing file whose name differs
// in case; read_file does that search.
fs::path Machine::host_path(const std::string &dos_path)
{
    auto [letter, parts] = split_dos_path(dos_path);
    fs::path p = drive(letter);
    for (auto &part : parts)
        p /= part;
    return p;
}

void Machine::write_file(const std::string &dos_path, const std::string &content)
{
    spill(host_path(dos_path), content);
}

void Machine::copy_in(const fs::path &host_file, const std::string &dos_path)
{
    fs::path target = host_path(dos_path);
    fs::create_directories(target.parent_path());
    fs::copy_file(host_file, target, fs::copy_options::overwrite_existing);
}

// Finds the file as DOS would, ignoring case at each level, because a DOS program may have written
// a name in another case than the test uses. A missing component and a path that ends at a
// directory both give nullopt.
std::optional<std::string> Machine::read_file(const std::string &dos_path)
{
    auto [letter, parts] = split_dos_path(dos_path);
    fs::path p = drive(letter);
    for (auto &part : parts) {
        std::error_code ec;
        fs::path match;
        // With the error code, a directory that is missing or unreadable gives an empty loop and
        // not an exception, and match stays empty.
        for (auto &entry : fs::directory_iterator(p, ec))
            if (support::upper(entry.path().filename().string()) == support::upper(part))
                match = entry.path();
        if (match.empty())
            return std::nullopt;
        p = match;
    }
    if (!fs::is_regular_file(p))
        return std::nullopt;
    return support::slurp(p);
}

Outcome Machine::run(const std::string &program, const std::string &arguments,
                     const RunOptions &options)
{
    Outcome result;
    // The 1 is the blank between the two. "C:\PROBE.EXE" has 12 characters, so its arguments may
    // have up to 112. A longer line is reported here, before any emulator starts.
    if (program.size() + 1 + arguments.size() > 125) {
        result.problem = "program and arguments exceed a DOS command tail";
        return result;
    }
    fs::path y = harness_dir();
    // Captures of an earlier run on the same machine must go first, or a session that fails would
    // appear to have produced them.
    for (const char *name : {"OUT.TXT", "ERR.TXT", "RC.TXT"})
        fs::remove(y / name);
    // Written even when no input is given, so that input from the previous run cannot be read
    // again.
    spill(y / "IN.TXT", options.stdin_text.value_or(""));

    std::string batch = "@echo off\r\n";
    // The order matters: variables first, then the extra lines, then the change of directory, so
    // batch_lines can still create the directory the program starts in. An empty value gives "set
    // NAME=", which removes the variable in DOS.
    for (auto &[name, value] : options.env)
        batch += "set " + name + "=" + value + "\r\n";
    for (auto &line : options.batch_lines)
        batch += line + "\r\n";
    // CD does not change the drive, so the two are set separately: "C:\SUB" becomes "C:" and then
    // "cd \SUB". Without a drive in current_dir nothing is written, and the program starts on Y:,
    // where session has put the batch file.
    if (options.current_dir.size() >= 2 && options.current_dir[1] == ':') {
        batch += options.current_dir.substr(0, 2) + "\r\n";
        std::string dir = options.current_dir.substr(2);
        if (!dir.empty())
            batch += "cd " + dir + "\r\n";
    }
    batch += "Y:\\RUNNER.EXE " + program;
    if (!arguments.empty())
        batch += " " + arguments;
    batch += "\r\n";
    session(batch, options.timeout_seconds, result);
    // The captures are read before the problem is looked at, so a run that timed out still shows
    // whatever output was caught.
    result.out = support::slurp(y / "OUT.TXT");
    result.err = support::slurp(y / "ERR.TXT");
    if (!result.problem.empty())
        return result;
    if (fs::exists(y / "RC.TXT")) {
        std::string rc = support::slurp(y / "RC.TXT");
        // RC.TXT holds the exit code on its first line and directories on the lines after it.
        // "7\r\nC:\SUB\r\n" gives exit code 7 and one directory, since stoi stops at the CR. A
        // text that does not start with a digit is taken as the runner's own error message.
        if (!rc.empty() && std::isdigit(static_cast<unsigned char>(rc[0]))) {
            result.exit_code = std::stoi(rc);
            std::istringstream lines(rc);
            std::string line;
            std::getline(lines, line);  // the exit code
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    result.directories_after.push_back(line);
            }
        } else
            result.problem = "runner: " + rc.substr(0, rc.find('\r'));
    } else {
        result.problem = "the runner left no exit code";
    }
    return result;
}

// Runs the lines without RUNNER.EXE, so out, err and the exit code are not filled in: just problem
// and log are. Results have to be left in files on a drive.
Outcome Machine::run_batch(const std::vector<std::string> &lines, int timeout_seconds)
{
    Outcome result;
    std::string batch;
    for (auto &line : lines)
        batch += line + "\r\n";
    session(batch, timeout_seconds, result);
    return result;
}

// The common part of both emulators. It reports through problem and log and leaves the captures to
// run. An early return means that the emulator was not started and the drives are as they were.
void Machine::session(const std::string &batch, int timeout_seconds, Outcome &result)
{
    std::string why;
    std::string dosbox = find_emulator(emulator_, &why);
    if (dosbox.empty()) {
        result.problem = why;
        return;
    }
    fs::path y = harness_dir();
    for (const char *name : {"RUNNER.EXE", "SHELL.EXE"}) {
        fs::path from = harness_programs() / name;
        if (!fs::exists(from)) {
            result.problem = "missing " + from.string() + " (build the DOS programs first)";
            return;
        }
        fs::copy_file(from, y / name, fs::copy_options::overwrite_existing);
    }
    spill(y / "RUN.BAT", batch);
    // For DOSBox-X the string called dosbox is the path of node.
    if (emulator_ == Emulator::DOSBOX_X) {
        session_x(dosbox, timeout_seconds, result);
        return;
    }

    spill(root_ / "dosbox.conf", "[sdl]\noutput=surface\n"
                                 "[cpu]\ncycles=max\n"
                                 "[mixer]\nnosound=true\n"
                                 "[midi]\nmpu401=none\nmididevice=none\n"
                                 "[speaker]\npcspeaker=false\n");

    // timeout asks the emulator to end after the given seconds and kills it five seconds later if
    // it is still there.
    std::vector<std::string> argv = {"timeout",
                                     "-k",
                                     "5",
                                     std::to_string(timeout_seconds),
                                     dosbox,
                                     "-conf",
                                     (root_ / "dosbox.conf").string()};
    // DOSBox runs the -c commands in the order they are given, so the order of these calls is the
    // order in the session.
    auto command = [&argv](const std::string &line) {
        argv.push_back("-c");
        argv.push_back(line);
    };
    // Filled by write_drive_image for each image and read again by read_images, which needs an
    // entry for each of them.
    std::map<char, uint64_t> capacity;
    for (auto &[letter, dir] : drives_) {
        auto image = images_.find(letter);
        if (image == images_.end()) {
            command(std::string("mount ") + letter + " " + quoted(dir));
            continue;
        }
        if (!write_drive_image(letter, capacity, result))
            return;
        command(std::string("imgmount ") + letter + " " + quoted(image_file(letter)) + " -t " +
                imgmount_type(image_kind_of(letter)));
    }
    command(std::string("mount ") + HARNESS_DRIVE + " " + quoted(y));
    command(std::string(1, HARNESS_DRIVE) + ":");
    // With call, control comes back for the exit that follows. A batch file started without it
    // does not return to its caller, and the session would sit at the prompt until the timeout.
    command(std::string("call ") + HARNESS_DRIVE + ":\\RUN.BAT");
    command("exit");

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        // These are replaced below or left out, so that the user's own DOSBox settings and screen
        // play no part. An entry is dropped when its start matches, name and equals sign together,
        // so HOMEPAGE= would stay.
        for (const char *drop : {"HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "DISPLAY="})
            if (entry.rfind(drop, 0) == 0)
                entry.clear();
        if (!entry.empty())
            env.push_back(entry);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");

    // Its own process group, so that timeout's kill reaches everything.
    support::Child child;
    child.argv = argv;
    child.env = env;
    child.dir = root_.string();
    child.own_group = true;
    std::string log = (root_ / "dosbox.log").string();
    int status = support::run_with_files(child, "", log, log);
    result.log = support::slurp(log);
    // 124 is timeout's own status for a limit that was reached. 126 and 127 are those for a
    // command that could not be run.
    if (status == 124) {
        result.problem = "DOSBox timed out after " + std::to_string(timeout_seconds) + " s";
    } else if (status >= 126) {
        result.problem = "could not start " + dosbox;
    }
    // Done after a timeout too, so the files written up to then can be looked at. A problem
    // already recorded is kept.
    read_images(capacity, result);
}

void Machine::session_x(const std::string &node, int timeout_seconds, Outcome &result)
{
    // The last line of the autoexec section creates this file, once RUN.BAT has returned. The path
    // is relative to the root, like the other entries session.js is given.
    const char *const END = "drive-y/SESSION.END";
    std::string conf = "[sdl]\noutput=surface\n"
                       "[cpu]\ncycles=max\n"
                       "[mixer]\nnosound=true\n"
                       "[autoexec]\n";
    // The session.js carries these entries of the root into the emulator
    // and back: the drives' directories (a nested drive's within its
    // outer one's) and images.
    std::set<std::string> carried = {"drive-y"};
    std::map<char, uint64_t> capacity;
    for (auto &[letter, dir] : drives_) {
        // Mounts use paths relative to the root. A drive D nested in C gives "drive-c/d", and just
        // the first part, "drive-c", is carried; the set keeps it from being listed twice.
        std::string below = fs::relative(dir, root_).generic_string();
        auto image = images_.find(letter);
        if (image == images_.end()) {
            conf += std::string("mount ") + letter + " " + below + "\n";
            carried.insert(below.substr(0, below.find('/')));
            continue;
        }
        if (!write_drive_image(letter, capacity, result))
            return;
        std::string name = image_file(letter).filename().string();
        conf += std::string("imgmount ") + letter + " " + name + " -t " +
                imgmount_type(image_kind_of(letter)) + "\n";
        // An image drive is carried as its .img file and not as its directory, which read_images
        // fills again afterwards.
        carried.insert(name);
    }
    // The programs' COMSPEC is SHELL.EXE (see shell.cpp), unless the batch
    // file sets another.
    conf += std::string("mount ") + HARNESS_DRIVE + " drive-y\n" + HARNESS_DRIVE + ":\n" +
            "set COMSPEC=" + HARNESS_DRIVE + ":\\SHELL.EXE\n" + "call " + HARNESS_DRIVE +
            ":\\RUN.BAT\n" + "echo end>" + HARNESS_DRIVE + ":\\SESSION.END\n";
    spill(root_ / "dosbox.conf", conf);

    std::vector<std::string> argv = {"timeout",
                                     "-k",
                                     "5",
                                     std::to_string(timeout_seconds),
                                     node,
                                     (dosbox_x_dir() / "session.js").string(),
                                     root_.string(),
                                     END};
    for (auto &entry : carried)
        argv.push_back(entry);
    support::Child child;
    child.argv = argv;
    child.env = support::environment();
    child.dir = root_.string();
    child.own_group = true;
    std::string log = (root_ / "dosbox.log").string();
    // The WebAssembly build crashes now and then as a program ends with a
    // handle on a file open, its standard output redirected by the runner or
    // by the shell's ">" alike ("RuntimeError: null function or function
    // signature mismatch" in DOS_CloseFile, called by DOS_Terminate): a
    // session in ten or so on an idle machine, one in two under a heavy
    // load. session.js then writes nothing back, so the same session starts
    // again from the same files; twenty tries leave a row under a heavy load
    // a chance of about one in a million of failing by the crash alone.
    int status = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A marker left by an earlier session or attempt would make this one look finished from
        // the start.
        fs::remove(root_ / END);
        status = support::run_with_files(child, "", log, log);
        result.log = support::slurp(log);
        // Any other ending, a timeout included, leaves the loop at once. Each attempt has the full
        // timeout, so repeated crashes can make a run last much longer than timeout_seconds.
        if (result.log.find("RuntimeError: null function") == std::string::npos)
            break;
    }
    // The message quotes at most the last 2000 characters of the log: one of 5000 is cut at 3000.
    // Comparing the size first keeps the unsigned subtraction from wrapping on a short log.
    if (status == 124)
        result.problem = "DOSBox-X timed out after " + std::to_string(timeout_seconds) + " s";
    else if (status != 0)
        result.problem = "DOSBox-X ended with status " + std::to_string(status) + ": " +
                         result.log.substr(result.log.size() > 2000 ? result.log.size() - 2000 : 0);
    read_images(capacity, result);
}

fs::path Machine::image_file(char letter) const
{
    return root_ / (std::string("drive-") +
                    static_cast<char>(std::tolower(static_cast<unsigned char>(letter))) + ".img");
}

// Packs the drive's directory and the attributes kept for it into a fresh image before the
// session. A runtime_error becomes the session's problem, and false tells the caller to stop.
bool Machine::write_drive_image(char letter, std::map<char, uint64_t> &capacity, Outcome &result)
{
    try {
        capacity[letter] = write_image(image_file(letter), image_kind_of(letter), drives_[letter],
                                       images_.at(letter).attributes);
        return true;
    } catch (const std::runtime_error &e) {
        result.problem = std::string("the image of ") + letter + ": " + e.what();
        return false;
    }
}

// Each image's files back in its drive's directory, and its attributes.
// DOSBox says on its log what it mounted; an IMGMOUNT that failed leaves
// only a message on the DOS screen.
void Machine::read_images(const std::map<char, uint64_t> &capacity, Outcome &result)
{
    size_t mounted = 0;
    for (size_t at = 0; (at = result.log.find("Mounted FAT volume", at)) != std::string::npos; ++at)
        ++mounted;
    // Reported just when nothing else went wrong, since a timeout or a failed start explains the
    // missing mounts better.
    if (emulator_ == Emulator::DOSBOX && mounted < images_.size() && result.problem.empty())
        result.problem = "DOSBox mounted " + std::to_string(mounted) + " of " +
                         std::to_string(images_.size()) + " disk images";
    for (auto &[letter, image] : images_) {
        try {
            // The attributes found on the image replace the old ones, so a later session on this
            // machine starts from what the DOS programs left behind.
            image.attributes =
                read_image(image_file(letter), image_kind_of(letter), drives_[letter]);
            uint64_t left = image_free_bytes(image_file(letter), image_kind_of(letter));
            // The limit is a quarter of the figure noted when the image was written: for 1000000,
            // anything under 250000 bytes free is reported.
            if (left < capacity.at(letter) / 4 && result.problem.empty())
                result.problem =
                    std::string("the image of ") + letter + " has only " + std::to_string(left) +
                    " bytes free: DOSBox damages an image that fills up, so give it fewer files";
        } catch (const std::runtime_error &e) {
            // The first problem stands, and the loop goes on, so one unreadable image does not
            // keep the others from being read back.
            if (result.problem.empty())
                result.problem = std::string("the image of ") + letter + ": " + e.what();
        }
    }
}

// Maps each relative path to its content, for comparing whole trees. A directory gets a trailing
// slash and an empty value, so an empty directory still shows and differs from an empty file. A
// missing root gives an empty map. With fold_case, two names that differ in case alone share one
// entry.
std::map<std::string, std::string> snapshot(const fs::path &root, bool fold_case)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (auto &entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_string();
        if (fold_case)
            name = support::upper(name);
        if (entry.is_directory())
            files[name + "/"] = "";
        else
            files[name] = support::slurp(entry.path());
    }
    return files;
}

std::string host_newlines(const std::string &dos_text)
{
    std::string out;
    // Drops a CR just where an LF follows. A lone CR is output worth checking, such as a counter
    // that rewrites its line: "[1]\r[9]\r\n" becomes "[1]\r[9]\n".
    for (size_t i = 0; i < dos_text.size(); ++i)
        if (!(dos_text[i] == '\r' && i + 1 < dos_text.size() && dos_text[i + 1] == '\n'))
            out += dos_text[i];
    return out;
}

}  // namespace dosbox
