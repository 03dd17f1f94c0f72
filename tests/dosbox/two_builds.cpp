/*
 * Runs one scenario twice, once with the host programs on directories that stand for drives and
 * once with the DOS programs in an emulator, and lists where the two outcomes differ. run_both()
 * stages the package files once, builds each side's packages from them and hands the finished
 * bytes to run_host() and run_dos(), which lay out the drives, start the program and read the
 * outcome back into a Result. The padded programs are prepared on first use and shared by the
 * packing and running steps. In the file trees each build's own binaries become markers, so that
 * differences() can compare plain strings.
 */
#include "tests/dosbox/two_builds.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support.h"
#include "tests/dosbox/dosbox_harness.h"

namespace fs = std::filesystem;

namespace builds {

namespace {

// Allowed to each of the two runs separately, not to the pair.
const int TIMEOUT_SECONDS = 60;

using support::upper;

// "C:\AURORA\X" -> 'C' and "AURORA/X" (spelling kept).
std::pair<char, std::string> split(const std::string &dos_path)
{
    if (dos_path.size() < 2 || dos_path[1] != ':')
        throw std::invalid_argument("not a DOS path: " + dos_path);
    std::string rest;
    for (size_t i = 2; i < dos_path.size(); ++i) {
        char c = dos_path[i] == '\\' ? '/' : dos_path[i];
        // Leading and doubled separators are dropped, so "C:\A\\B" gives "A/B". The leading one
        // matters most: host_path() joins REST to the drive's directory, and joining a path that
        // starts with '/' would replace that directory instead of extending it.
        if (c == '/' && (rest.empty() || rest.back() == '/'))
            continue;
        rest += c;
    }
    // Doubled separators are already gone, so at most one can be left at the end. "C:\AURORA\"
    // gives "AURORA", and "C:\" gives an empty rest, which means the root of the drive.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return {upper(dos_path[0]), rest};
}

// The drive letters a scenario uses.
std::string letters(const Scenario &s)
{
    // The set removes duplicates and sorts, so the result for files on D: and A: is "ACD" whatever
    // order the scenario names them in.
    std::set<char> used = {'A', 'C'};
    for (char c : s.drives)
        used.insert(upper(c));
    // Both ends of a nesting count: the outer drive has to be mapped even when no path names it.
    // The letters are taken as spelled, without upper().
    for (auto [letter, outer] : s.nested)
        used.insert({letter, outer});
    // Paths without a drive part are passed over. An empty program_path is the usual case: the
    // program then lies on no drive of the scenario.
    auto add = [&used](const std::string &path) {
        if (path.size() >= 2 && path[1] == ':')
            used.insert(upper(path[0]));
    };
    for (auto &[path, content] : s.files)
        add(path);
    for (auto &path : s.dirs)
        add(path);
    for (auto &[path, package] : s.packages)
        add(path);
    for (auto &[path, attributes] : s.attributes)
        add(path);
    for (char c : s.images)
        used.insert(upper(c));
    add(s.program_path);
    add(s.current_dir);
    return std::string(used.begin(), used.end());
}

// Splits at white space only. A quote is an ordinary character, so "a b" in quotes still becomes
// two arguments.
std::vector<std::string> words(const std::string &typed)
{
    std::vector<std::string> out;
    std::istringstream in(typed);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The host directory for a drive letter. A nested drive is found by going outwards until a letter
// has no entry: with 'C' -> 'D', C: is ROOT/drive-d/c and D: is ROOT/drive-d. NESTED must
// therefore hold no circle, or the recursion would not end. The lookup uses LETTER as given, so it
// has to be spelled like the keys.
fs::path host_drive(const fs::path &root, char letter, const std::map<char, char> &nested = {})
{
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    auto outer = nested.find(letter);
    if (outer != nested.end())
        return host_drive(root, outer->second, nested) / std::string(1, lower);
    return root / (std::string("drive-") + lower);
}

fs::path host_path(const fs::path &root, const std::string &dos_path,
                   const std::map<char, char> &nested = {})
{
    auto [letter, rest] = split(dos_path);
    fs::path drive = host_drive(root, letter, nested);
    // Joining an empty REST would add a trailing separator to the directory's name, so the root of
    // a drive is returned as it is.
    return rest.empty() ? drive : drive / rest;
}

// The files and directories of each drive, by DOS name, with the build's
// own files replaced by markers.
std::map<std::string, std::string> drive_files(const std::map<char, fs::path> &drives,
                                               const std::map<std::string, std::string> &markers)
{
    std::map<std::string, std::string> files;
    for (auto &[letter, dir] : drives)
        for (auto &[name, content] : dosbox::snapshot(dir, true)) {
            std::string key = std::string(1, letter) + ":/" + name;
            auto marker = markers.find(content);
            // Markers are found by the whole content, not by name, so a renamed copy is recognised
            // and a copy that is one byte short is not; it stays as raw bytes and shows up as a
            // difference. Empty content is left alone because directories have it too.
            files[key] = marker != markers.end() && !content.empty() ? marker->second : content;
        }
    return files;
}

// Turns "rh" into both bits. Order and repeats do not matter, but another letter, including a
// capital, throws, so a misspelt scenario stops instead of running without its attribute.
unsigned attribute_bits(const std::string &letters)
{
    unsigned bits = 0;
    for (char c : letters) {
        if (c == 'r')
            bits |= dosbox::ATTR_READ_ONLY;
        else if (c == 'h')
            bits |= dosbox::ATTR_HIDDEN;
        else
            throw std::invalid_argument("attributes are r and h: " + letters);
    }
    return bits;
}

// --- The programs, as both builds get them ----------------------------------

std::string strip_copy(const std::string &program, const fs::path &dir)
{
    // Stripping goes to a copy in DIR, so the program in the build tree is not changed.
    fs::path out = dir / (fs::path(program).filename().string() + ".stripped");
    std::string strip = DOSBOX_TEST_STRIP;
    if (!strip.empty()) {
        support::RunOptions options;
        options.args = {"-o", out.string(), program};
        if (support::run(strip, options).status == 0)
            return support::read_file(out);
    }
    // Reached when no strip tool is configured or when it fails. The unstripped program serves as
    // well, since pad_pair() evens out the sizes afterwards; the pair only gets larger.
    return support::read_file(program);
}

// The program bytes used by both runs. The stub files lie inside DIR, so their paths are good only
// as long as this object lives.
struct Programs {
    std::string host_deskprep, dos_deskprep;  // of one size
    std::string host_stub, dos_stub;          // of one size
    fs::path host_stub_file, dos_stub_file;   // the padded stubs, for mkpackage
    support::TempTree dir;
};

// Brings both to the larger size: 100 and 120 bytes become 120 and 120. Zeros go at the end, so
// the offsets of the existing bytes do not move.
void pad_pair(std::string &a, std::string &b)
{
    size_t size = std::max(a.size(), b.size());
    a.resize(size, '\0');
    b.resize(size, '\0');
}

void fill(Programs &p)
{
    fs::path dir = p.dir.root();
    p.host_deskprep = strip_copy(support::bin("deskprep"), dir);
    p.dos_deskprep = support::read_file(dosbox::product_programs() / "DESKPREP.EXE");
    pad_pair(p.host_deskprep, p.dos_deskprep);
    p.host_stub = strip_copy(support::bin("letmeout"), dir);
    p.dos_stub = support::read_file(dosbox::product_programs() / "LETMEOUT.EXE");
    // Padding has to come before the stubs are written out below, because mkpackage reads those
    // files and not the strings.
    pad_pair(p.host_stub, p.dos_stub);
    p.host_stub_file = dir / "host-stub";
    p.dos_stub_file = dir / "dos-stub";
    support::write_file(p.host_stub_file, p.host_stub);
    support::write_file(p.dos_stub_file, p.dos_stub);
    fs::permissions(p.host_stub_file, fs::perms::owner_all, fs::perm_options::add);
}

// Prepares the programs at the first call and returns the same object afterwards, so the stripping
// is done once for all scenarios of the process.
const Programs &programs()
{
    static Programs p;
    // The initialiser of a static runs once, which makes this the guard for fill(). If fill()
    // throws, the variable counts as not initialised and the next call tries again.
    static bool filled = (fill(p), true);
    (void)filled;
    return p;
}

// Builds each package of S for one build, from files staged in STAGING.
std::map<std::string, std::string> make_packages(const Scenario &s, bool dos,
                                                 const fs::path &staging)
{
    std::map<std::string, std::string> made;
    // N counts the packages in map order, exactly as stage() does, so package 1 finds its files in
    // STAGING/1. The two loops must keep the same order and count every package. The outputs,
    // "1.host" and "1.dos", differ by build and can share the staging directory.
    int n = 0;
    for (auto &[path, package] : s.packages) {
        fs::path files = staging / std::to_string(n);
        fs::path out = staging / (std::to_string(n) + (dos ? ".dos" : ".host"));
        ++n;
        support::RunOptions options;
        options.args = {"-o", out.string()};
        if (dos)
            options.args.push_back("--dos");
        if (!package.stubs_as_built) {
            options.args.push_back("--stub");
            options.args.push_back(
                (dos ? programs().dos_stub_file : programs().host_stub_file).string());
        }
        // The map gives the names in sorted order, so both builds pass the files to mkpackage in
        // the same order.
        for (auto &[name, content] : package.files)
            options.args.push_back((files / name).string());
        support::RunResult result = support::run(support::bin("mkpackage"), options);
        // A package that cannot be built is thrown as an error and not put in Result::problem,
        // since neither run has started yet.
        if (result.status != 0)
            throw std::runtime_error("mkpackage: " + result.err);
        // The damage is done to the bytes in memory, after packing. These bytes are what lands on
        // the drives and also what markers_for() looks for, so a damaged package is still
        // recognised as this build's own.
        made[path] = support::read_file(out);
        if (package.damage)
            package.damage(made[path]);
    }
    return made;
}

// Writes each package's files once, for both builds to pack from. It must run before
// make_packages(), which only names these files to mkpackage.
void stage(const Scenario &s, const fs::path &staging)
{
    int n = 0;
    for (auto &[path, package] : s.packages) {
        for (auto &[name, content] : package.files)
            support::write_file(staging / std::to_string(n) / name, content);
        ++n;
    }
}

std::map<std::string, std::string> markers_for(const std::string &deskprep,
                                               const std::map<std::string, std::string> &packages)
{
    // Keyed by content. Packages with equal bytes share one entry, and the marker then names the
    // one whose path sorts last.
    std::map<std::string, std::string> markers;
    markers[deskprep] = "<deskprep of this build>";
    for (auto &[path, bytes] : packages)
        markers[bytes] = "<package " + path + " of this build>";
    return markers;
}

// The files without their owner-write bit, on every drive of DRIVES: how
// both the host build and DOSBox-X keep the read-only bit.
void read_only_files(const std::map<char, fs::path> &drives, Result &result)
{
    for (auto &[letter, dir] : drives) {
        result.attributes_known += letter;
        // Only regular files are looked at, so a directory without its write bit is not reported.
        // Names are put in the form "C:/DIR/NAME" that the keys of Result::files have.
        for (auto &entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() &&
                (entry.status().permissions() & fs::perms::owner_write) == fs::perms::none)
                result.read_only.insert(std::string(1, letter) + ":/" +
                                        upper(fs::relative(entry.path(), dir).generic_string()));
    }
}

// Lays out the drives, runs the program in the emulator and reads the drives back. The two
// emulators differ in how attributes get set and read: through disk images on DOSBox, through
// ATTRIB.EXE and the host's permission bits on DOSBox-X.
Result run_dos(const Scenario &s, const std::map<std::string, std::string> &packages,
               dosbox::Emulator emulator)
{
    Result result;
    result.on = dosbox::name_of(emulator);
    bool x = emulator == dosbox::Emulator::DOSBOX_X;
    std::string why;
    // Without an emulator the result keeps exit code -1 and no files; the caller learns the reason
    // from PROBLEM.
    if (dosbox::find_emulator(emulator, &why).empty()) {
        result.problem = why;
        return result;
    }
    dosbox::Machine machine(emulator);
    std::map<char, fs::path> drives;
    // letters() returns the nested letters as well, so the next loop asks the machine for these
    // drives again, and its answers are the ones that stay in DRIVES.
    for (auto [letter, outer] : s.nested)
        drives[letter] = machine.nest_drive(letter, outer);
    for (char letter : letters(s))
        drives[letter] = machine.drive(letter);
    for (auto &[path, content] : s.files)
        machine.write_file(path, content);
    for (auto &path : s.dirs)
        fs::create_directories(machine.host_path(path));
    for (auto &[path, bytes] : packages)
        machine.write_file(path, bytes);
    fs::create_directories(machine.host_path(s.current_dir));
    if (!x) {
        for (char letter : s.images)
            machine.use_image(letter);
        for (auto &[path, letters] : s.attributes)
            machine.set_attributes(path, attribute_bits(letters));
    }

    std::string upper_name;
    for (char c : s.program)
        upper_name += upper(c);
    // The harness directory is drive Y: in the emulator, so this is Y:\BIN. It is not in DRIVES,
    // and what is put here does not appear among the compared files.
    fs::path bin = machine.harness_dir() / "BIN";
    fs::create_directories(bin);
    fs::copy_file(dosbox::product_programs() / "ATTRIB.EXE", bin / "ATTRIB.EXE");
    std::string program = s.program_path;
    // The installer must be the padded one: its size has to match the host's, and its bytes have
    // to match the key that markers_for() gets below. Other programs are taken as built.
    std::string bytes =
        s.program == "deskprep"
            ? programs().dos_deskprep
            : support::read_file(dosbox::product_programs() / (upper_name + ".EXE"));
    if (program.empty()) {
        program = "Y:\\BIN\\" + upper_name + ".EXE";
        support::write_file(bin / (upper_name + ".EXE"), bytes);
    } else {
        machine.write_file(program, bytes);
    }

    dosbox::RunOptions options;
    options.stdin_text = s.answers;
    // DOSBox's own shell is the command interpreter (COMSPEC=Z:\COMMAND.COM,
    // as DOSBox sets it), and the DOS ATTRIB.EXE is on the PATH. That shell
    // takes "attrib.exe" for its built-in ATTRIB, though, which does
    // nothing (it does nothing on an image either, where attributes are
    // kept).
    options.env = {{"PATH", s.attrib_on_path ? "Z:\\;Y:\\BIN" : "Z:\\"}};
    // One batch line for each path, for example "Y:\BIN\ATTRIB.EXE +r +h A:\X" for the letters
    // "rh".
    if (x)
        for (auto &[path, letters] : s.attributes) {
            std::string set = "Y:\\BIN\\ATTRIB.EXE";
            for (char c : letters)
                set += std::string(" +") + c;
            options.batch_lines.push_back(set + " " + path);
        }
    if (!s.comspec)
        options.env.push_back({"COMSPEC", ""});
    options.current_dir = s.current_dir;
    options.timeout_seconds = TIMEOUT_SECONDS;
    dosbox::Outcome run = machine.run(program, s.arguments, options);
    result.out = dosbox::host_newlines(run.out);
    result.err = dosbox::host_newlines(run.err);
    result.exit_code = run.exit_code;
    result.problem = run.problem;
    // Read after the run, with the DOS build's own bytes as keys. The host run uses its own set,
    // and both give the same marker text.
    result.files = drive_files(drives, markers_for(programs().dos_deskprep, packages));
    if (x) {
        read_only_files(drives, result);
        return result;
    }
    result.attributes_known = machine.image_drives();
    for (char letter : result.attributes_known)
        for (auto &[path, bits] : machine.attributes(letter)) {
            std::string key = std::string(1, letter) + ":/" + path;
            // Only names that are also in FILES are taken, so that READ_ONLY never holds a name
            // the comparison does not know.
            if ((bits & dosbox::ATTR_READ_ONLY) && result.files.count(key))
                result.read_only.insert(key);
        }
    return result;
}

// Lays out the same scenario in a temporary tree and runs the host program there. The tree goes
// away on return, so all that is needed later is read into the Result first.
Result run_host(const Scenario &s, const std::map<std::string, std::string> &packages)
{
    Result result;
    support::TempTree tree;
    fs::path root = tree.root();
    std::map<char, fs::path> drives;
    // attrib.exe is in bin/. Nothing else is looked for on the PATH: the
    // host build's programs are started by their full names, and the
    // package in the current directory.
    std::vector<std::string> env;
    if (s.attrib_on_path)
        env.push_back("PATH=" + support::bin_dir());
    // Every drive gets its directory and its variable, for example DOS_DRIVE_C, before any file is
    // written.
    for (char letter : letters(s)) {
        drives[letter] = host_drive(root, letter, s.nested);
        fs::create_directories(drives[letter]);
        env.push_back(std::string("DOS_DRIVE_") + letter + "=" + drives[letter].string());
    }
    if (s.comspec)
        env.push_back("COMSPEC=" + support::bin("command"));
    for (auto &[path, content] : s.files)
        support::write_file(host_path(root, path, s.nested), content);
    for (auto &path : s.dirs)
        fs::create_directories(host_path(root, path, s.nested));
    for (auto &[path, bytes] : packages)
        support::write_file(host_path(root, path, s.nested), bytes);
    fs::create_directories(host_path(root, s.current_dir, s.nested));
    // Write permission is taken away only after the files and packages are in place, as writing
    // them needs it. Hidden has no counterpart here and is skipped, though attribute_bits() still
    // checks the letters.
    for (auto &[path, letters] : s.attributes)
        if (attribute_bits(letters) & dosbox::ATTR_READ_ONLY)
            fs::permissions(host_path(root, path, s.nested),
                            fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                            fs::perm_options::remove);

    std::string program = support::bin(s.program);
    if (!s.program_path.empty()) {
        fs::path placed = host_path(root, s.program_path, s.nested);
        // The padded installer again, as in run_dos(), so that its copies have the same size on
        // both builds and match the marker.
        support::write_file(placed, s.program == "deskprep" ? programs().host_deskprep
                                                            : support::read_file(program));
        fs::permissions(placed, fs::perms::owner_all, fs::perm_options::add);
        program = placed.string();
    }
    std::string in;
    if (s.answers) {
        in = (root / "answers.txt").string();
        // The answers and the two output files lie in ROOT beside the drive directories, not
        // inside one, so they do not turn up in the compared trees.
        support::write_file(in, *s.answers);
    }
    std::vector<std::string> argv = {program};
    for (auto &w : words(s.arguments))
        argv.push_back(w);
    support::Child child;
    child.argv = argv;
    child.env = env;
    child.dir = host_path(root, s.current_dir, s.nested).string();
    child.own_group = true;
    int status = support::run_with_files(child, in, (root / "out.txt").string(),
                                         (root / "err.txt").string(), TIMEOUT_SECONDS);
    // A negative status means the time ran out; 126 and 127 are the usual codes for a program that
    // could not be started.
    if (status < 0)
        result.problem = "the host run timed out";
    else if (status == 126 || status == 127)
        result.problem = "could not start " + program;
    // Stored even when a problem was noted, so differences() can report both.
    result.exit_code = status;
    result.out = support::read_file(root / "out.txt");
    result.err = support::read_file(root / "err.txt");
    result.files = drive_files(drives, markers_for(programs().host_deskprep, packages));
    read_only_files(drives, result);
    return result;
}

}  // namespace

// The order matters: staging comes first, then both sets of packages, then the runs. The host run
// takes place even when the emulator is missing. Runs holds copies of the bytes, so it outlives
// the staging tree.
Runs run_both(const Scenario &s, dosbox::Emulator emulator)
{
    Runs runs;
    support::TempTree staging;
    stage(s, staging.root());
    runs.host_packages = make_packages(s, false, staging.root());
    runs.dos_packages = make_packages(s, true, staging.root());
    runs.host = run_host(s, runs.host_packages);
    runs.dos = run_dos(s, runs.dos_packages, emulator);
    return runs;
}

namespace {

// Makes content printable on one line. The loop variable is unsigned so that a byte such as E9
// compares as 233 and prints as \xE9; as a negative char it would be widened to more digits.
std::string shown(const std::string &content)
{
    std::string out = "\"";
    for (unsigned char c : content) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// The two texts in full when short, else the sizes and what stands around
// the first difference.
std::string both(const std::string &host, const std::string &dos, const std::string &on)
{
    // Lines up the two quoted texts under each other. For "DOSBox", six characters, "host" gets
    // two extra blanks; for a name shorter than four, the name gets them instead.
    std::string pad(on.size() > 4 ? 0 : 4 - on.size(), ' ');
    std::string host_pad(on.size() > 4 ? on.size() - 4 : 0, ' ');
    if (host.size() + dos.size() <= 600)
        return "  host " + host_pad + shown(host) + "\n  " + on + pad + " " + shown(dos) + "\n";
    // Stops at the first unequal byte, or at the end of the shorter text when that is the
    // beginning of the longer one.
    size_t at = 0;
    while (at < host.size() && at < dos.size() && host[at] == dos[at])
        ++at;
    // Starts up to 40 bytes before the difference: at 100 it shows bytes 60 to 179, at 10 it
    // starts at 0. FROM is never beyond the end of either text, which substr() would answer with
    // an exception.
    size_t from = at > 40 ? at - 40 : 0;
    return "  host " + std::to_string(host.size()) + " bytes, " + on + " " +
           std::to_string(dos.size()) + " bytes, first difference at " + std::to_string(at) +
           ":\n  host " + host_pad + "..." + shown(host.substr(from, 120)) + "\n  " + on + pad +
           " ..." + shown(dos.substr(from, 120)) + "\n";
}

}  // namespace

// Collects the differences of all kinds instead of stopping at the first. A problem on either side
// makes the result non-empty, so a run that did not happen cannot pass as agreement; the
// comparisons still follow, and files known to one side only are then listed too.
std::string differences(const Result &host, const Result &dos)
{
    std::string d;
    if (!host.problem.empty())
        d += "host run: " + host.problem + "\n";
    if (!dos.problem.empty())
        d += dos.on + " run: " + dos.problem + "\n";
    if (host.exit_code != dos.exit_code)
        d += "exit code: host " + std::to_string(host.exit_code) + ", " + dos.on + " " +
             std::to_string(dos.exit_code) + "\n";
    if (host.out != dos.out)
        d += "standard output:\n" + both(host.out, dos.out, dos.on);
    if (host.err != dos.err)
        d += "standard error:\n" + both(host.err, dos.err, dos.on);
    // This pass finds what is missing under DOS and what differs; the next one needs to look only
    // for names that the host does not have.
    for (auto &[name, content] : host.files) {
        auto other = dos.files.find(name);
        if (other == dos.files.end())
            d += "only on the host: " + name + "\n";
        else if (other->second != content)
            d += "differs: " + name + "\n" + both(content, other->second, dos.on);
    }
    for (auto &[name, content] : dos.files)
        if (!host.files.count(name))
            d += "only under " + dos.on + ": " + name + "\n";
    // NAME starts with its drive letter. If only A: is an image under DOSBox, a read-only file on
    // the host's C: is not reported, because the DOS run cannot tell whether it is read-only
    // there.
    auto both_show = [&host, &dos](const std::string &name) {
        return host.attributes_known.find(name[0]) != std::string::npos &&
               dos.attributes_known.find(name[0]) != std::string::npos;
    };
    for (auto &name : host.read_only)
        if (both_show(name) && !dos.read_only.count(name))
            d += "read-only only on the host: " + name + "\n";
    for (auto &name : dos.read_only)
        if (both_show(name) && !host.read_only.count(name))
            d += "read-only only under " + dos.on + ": " + name + "\n";
    return d;
}

}  // namespace builds
