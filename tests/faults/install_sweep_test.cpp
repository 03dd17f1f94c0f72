// deskprep's end-to-end installs with a failure at every call position.
//
// Every run must end with an exit code of the table whose message is the
// last line printed; "Install successfull." only when the loader batch file
// is whole and the package was unpacked; code 6 whenever the copy of the
// archive to letmeout.exe failed and code 8 whenever the loader batch file
// did; and no file that was there before the run may be lost, changed or
// left half-written unless the install itself replaces it. In force mode the
// user's own start-up files must survive whole, in the root or as backups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "product_package.h"
#include "support.h"
#include "sweep.h"
#include "tests/installer/fixture.h"

namespace fs = std::filesystem;

namespace faults {
namespace {

const std::vector<std::string> INSTALL_KINDS = {
    "open",   "create", "read",   "stdin",   "write",    "close",   "mkdir", "delete",
    "rename", "chdir",  "getcwd", "getattr", "truename", "command", "seek",
};

using support::PACKAGE_FILES;

// The package of this run, and of the earlier install that an update finds.
std::string package_content(const std::string &name, const std::string &version = "new")
{
    return version + " package: " + name + "\r\n";
}

// Every name the install may write, replace or delete in the program
// directory.
const std::set<std::string> &program_dir_names()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> n(PACKAGE_FILES.begin(), PACKAGE_FILES.end());
        for (const char *name :
             {"auinstal.exe", "auinstal.z",   "letmeout.exe", "letmeout.$$$", "os.bat",
              "vortex.bat",   "vortexp.bat",  "aurora.bat",   "470au.exe",    "470vp.exe",
              "479v_.exe",    "479v_.vin",    "aurora.pif",   "vortexp.pif",  "vortex.pif",
              "config.old",   "autoexec.old", "autoexec.nrm", "config.$$$",   "autoexec.$$$",
              "startup.$$$",  "letmeout.old", "letmeout.jnl", "deskprep.log", "deskprep.$$l"})
            n.insert(name);
        return n;
    }();
    return names;
}

// The small stub of the packages, and the same through the shim, for the
// power cuts.
const char PLAIN_STUB[] = "letmeout-stub";
const char CRASH_STUB[] = "letmeout-crash-stub";

// A package made by mkpackage around a small stub, once per version.
const std::string &package(const std::string &version = "new", const std::string &stub = PLAIN_STUB)
{
    static std::map<std::string, std::string> made;
    std::string &bytes = made[stub + " " + version];
    if (bytes.empty()) {
        support::TempTree staging;
        std::vector<std::string> args = {"-o", staging.path("auinstal.z"), "--stub",
                                         fault_program(stub)};
        for (const std::string &f : PACKAGE_FILES) {
            staging.write("files/" + f, package_content(f, version));
            args.push_back(staging.path("files/" + f));
        }
        support::RunOptions options;
        options.args = args;
        support::RunResult r = support::run(support::bin("mkpackage"), options);
        if (r.status != 0)
            throw std::runtime_error("mkpackage failed: " + r.err);
        bytes = support::read_file(staging.path("auinstal.z"));
    }
    return bytes;
}

struct Scenario {
    const char *title;
    std::vector<std::string> args;
    std::string input;
    std::string program_dir;  // below the tree
    std::string show_dir;     // below the tree
    std::string batch;
    bool force = false;
    std::vector<std::string> drives = {"A=a", "C=c"};
    std::map<std::string, std::string> files;  // before the run, below the tree
    std::vector<std::string> read_only;
    std::vector<std::pair<std::string, std::string>> hard_links;  // new name, existing file
};

// The record of the runs, as an earlier run left it.
const std::string LOG_HEADER = "deskprep log: date time;installer;version;release;product;mode;"
                               "program dir;show dir;start-up files;code;outcome;reason";
const std::string EARLIER_LOG =
    LOG_HEADER +
    "\r\n2026-12-24 09:30:00;auinstal;1.0;2026-12-22;Aurora Deck;update;c:\\aurora\\;"
    "c:\\shows\\;config.sys left alone, autoexec.bat left alone;0;Install successfull.;\r\n";

bool is_log_file(const std::string &name)
{
    std::string n = lower(name);
    for (const char *log : {"deskprep.log", "deskprep.$$l"})
        if (n.size() >= 12 && n.compare(n.size() - 12, 12, log) == 0)
            return true;
    return false;
}

const std::map<std::string, std::string> USER_ROOT = {
    {"c/config.sys", "FILES=40\r\nBUFFERS=20\r\n"},
    {"c/autoexec.bat", "@ECHO OFF\r\nPATH C:\\DOS\r\n"},
    {"c/dos/mouse.com", "a mouse driver"},
};

Scenario interactive()
{
    // The log is started by this run.
    Scenario s{"install-interactive", {"log"}, "\n\n", "c/aurora", "c/shows", "aurora.bat"};
    s.files = USER_ROOT;
    s.read_only = {"c/autoexec.bat"};
    return s;
}

// An update over an earlier install of the same product, shows on drive D.
Scenario update()
{
    Scenario s{"install-update", {"auupdate", "c:\\aurora", "d:\\shows"}, "", "c/aurora", "d/shows",
               "aurora.bat"};
    s.drives.push_back("D=d");
    s.files = USER_ROOT;
    for (const char *name : {"470au.exe", "aurora.pif", "470au.vin", "auinstal.exe", "aurora.bat",
                             "hwprobe.exe", "introvue.exe"})
        s.files[std::string("c/aurora/") + name] = std::string("installed ") + name;
    s.files["c/aurora/auinstal.z"] = package("old");
    s.files["c/aurora/notes.txt"] = "the user's notes";
    s.files["d/shows/lumarc.ssf"] = "old settings";
    s.files["d/shows/show1.shw"] = "the user's show";
    s.files["c/aurora/deskprep.log"] = EARLIER_LOG;
    s.read_only = {"c/aurora/470au.exe", "c/aurora/aurora.pif"};
    return s;
}

// Force mode into c:\tx, with the user's own start-up files in the root of C:.
Scenario force_install(const char *name)
{
    Scenario s{name, {"470instal", "c:\\tx", "c:\\shows"}, "", "c/tx", "c/shows", "os.bat", true};
    s.files = USER_ROOT;
    return s;
}

Scenario force()
{
    Scenario s = force_install("install-force");
    s.args.insert(s.args.begin(), "log");
    s.read_only = {"c/config.sys"};
    return s;
}

// A second force run: the root holds what the first one installed, the
// program directory the backups of the user's own files.
Scenario force_again()
{
    Scenario s = force_install("install-force-again");
    s.files["c/tx/config.old"] = USER_ROOT.at("c/config.sys");
    s.files["c/tx/autoexec.old"] = USER_ROOT.at("c/autoexec.bat");
    s.files["c/config.sys"] = package_content("config.sys", "old");
    s.files["c/autoexec.bat"] = package_content("autoexec.bat", "old");
    for (const char *name : {"470os.exe", "470os.vin", "os.bat"})
        s.files[std::string("c/tx/") + name] = std::string("installed ") + name;
    // What the first run put on C: it left in the program directory.
    s.files["c/tx/config.sys"] = package_content("config.sys", "old");
    s.files["c/tx/autoexec.nrm"] = package_content("autoexec.bat", "old");
    s.files["c/tx/auinstal.z"] = package("old");
    s.files["c/tx/deskprep.log"] = EARLIER_LOG;
    return s;
}

// A restore after a force run: the backups go back on C: through the swap.
Scenario restore()
{
    Scenario s = force_again();
    s.title = "restore";
    s.args = {"restore", "c:\\tx"};
    return s;
}

// Vortex, built from the 479 files, into a new directory below an existing one.
Scenario vortex()
{
    Scenario s{"install-vortex",
               {"v_update", "c:\\lumarc\\vortex", "c:\\shows"},
               "",
               "c/lumarc/vortex",
               "c/shows",
               "vortex.bat"};
    s.files = USER_ROOT;
    s.files["c/lumarc/readme.txt"] = "the user's readme";
    s.files["c/shows/old.shw"] = "an old show";
    return s;
}

// C:'s root reached as a directory of D:, with C: mapped onto D:\C. The
// install is refused before anything is touched; nothing it names as the
// program directory may change.
Scenario nested()
{
    Scenario s{"install-nested", {"auupdate", "d:\\c", "c:\\shows"}, "", "d/c/nothing", "d/c/shows",
               "aurora.bat"};
    s.drives = {"A=a", "D=d", "C=d/c"};
    for (const auto &[path, content] : USER_ROOT)
        s.files["d/" + path] = content;
    return s;
}

// The program directory's archive is the floppy's own, by a hard link: the
// copy of one onto the other must not cut it.
Scenario hard_linked()
{
    Scenario s{
        "install-hard-linked", {"auupdate", "c:\\aurora", "c:\\shows"}, "", "c/aurora", "c/shows",
        "aurora.bat"};
    s.files = USER_ROOT;
    s.files["c/aurora/notes.txt"] = "the user's notes";
    s.hard_links = {{"c/aurora/auinstal.z", "a/auinstal.z"}};
    return s;
}

bool under(const std::string &path, const std::string &dir)
{
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

class InstallCase : public Case {
  public:
    explicit InstallCase(const Scenario &s, const std::string &stub = PLAIN_STUB) : s_(s)
    {
        tree_.mkdir("a");
        tree_.mkdir("c");
        for (const std::string &d : s.drives)
            tree_.mkdir(d.substr(2));
        // The program that runs is the fault build's deskprep; the floppy
        // holds a small stand-in under the installer's name, which is what
        // the install copies.
        tree_.write("a/AUINSTAL.EXE", std::string(2500, 'i'));
        tree_.write("a/auinstal.z", package("new", stub));
        tree_.write("a/lumarc.ssf", std::string(1500, 's'));
        for (const auto &[path, content] : s.files)
            tree_.write(path, content);
        for (const auto &[name, existing] : s.hard_links)
            fs::create_hard_link(tree_.path(existing), tree_.path(name));
        for (const std::string &path : s.read_only)
            fs::permissions(tree_.path(path),
                            fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                            fs::perm_options::remove);
        before_ = snapshot(tree_.root());
        program_dos_ = "c:\\" + s.program_dir.substr(2) + "\\";
        for (char &c : program_dos_)
            if (c == '/')
                c = '\\';
    }

    support::RunResult run(support::RunOptions options) override
    {
        options.args = s_.args;
        options.input = s_.input;
        options.cwd = tree_.path("c");
        options.argv0 = tree_.path("a/AUINSTAL.EXE");
        for (const std::string &d : s_.drives)
            options.env["DOS_DRIVE_" + d.substr(0, 1)] = tree_.path(d.substr(2));
        options.env["PATH"] = support::bin_dir();
        options.env["COMSPEC"] = support::bin("command");
        return support::run(fault_program("deskprep"), options);
    }

    const support::TempTree &tree() const
    {
        return tree_;
    }
    // Runs another command line over the same tree from now on.
    void use_args(const std::vector<std::string> &args)
    {
        s_.args = args;
    }
    const Scenario &scenario() const
    {
        return s_;
    }

    void check(const support::RunResult &r, const Log &log) override
    {
        int status = r.status;
        ASSERT_TRUE(status == 0 || (status >= 4 && status <= 8)) << "exit code " << status;
        std::string last = installer_test::outcome(status);
        EXPECT_TRUE(r.out.size() >= last.size() &&
                    r.out.compare(r.out.size() - last.size(), last.size(), last) == 0)
            << "the last message is not that of code " << status;

        std::string letmeout = program_dos_ + "letmeout.exe";
        std::string archive = program_dos_ + "auinstal.z";
        bool checked_copy = log.any_fault([&](const Fault &f) {
            std::string what = lower(f.what);
            return ((f.kind == "create" || f.kind == "write" || f.kind == "close") &&
                    what == letmeout);
        });
        // The archive is read for the copy to letmeout.exe and again for
        // the check of what it unpacked.
        bool archive_read = log.any_fault([&](const Fault &f) {
            return (f.kind == "open" || f.kind == "read" || f.kind == "seek") &&
                   lower(f.what) == archive;
        });
        bool batch = log.any_fault([&](const Fault &f) {
            return (f.kind == "create" || f.kind == "write" || f.kind == "close") &&
                   lower(f.what) == s_.batch;
        });
        // A short write that is followed up until everything is written is
        // no failure: the run may then succeed, and the checks of success
        // below prove the file whole.
        if (checked_copy)
            EXPECT_TRUE(status == 6 || status == 0)
                << "the copy of the archive to letmeout.exe failed";
        else if (archive_read)
            EXPECT_TRUE(status == 6 || status == 7 || status == 0)
                << "the archive could not be read";
        else if (batch)
            EXPECT_TRUE(status == 8 || status == 0)
                << "the loader batch file was not written whole";

        // Whatever befalls the log, the run ends as it does without a fault.
        Outcome &clean = clean_outcome()[s_.title];
        if (log.faults.empty()) {
            clean.result = r;
        } else if (std::all_of(log.faults.begin(), log.faults.end(),
                               [](const Fault &f) { return is_log_file(f.what); })) {
            EXPECT_EQ(status, clean.result.status) << "a failing log call changed the exit code";
            EXPECT_EQ(r.out, clean.result.out) << "a failing log call changed the output";
        }

        std::string batch_path = s_.program_dir + "/" + s_.batch;
        // A loader cut short must not stay to run half its lines.
        bool batch_cut = log.any_fault([&](const Fault &f) {
            return (f.kind == "write" || f.kind == "close") && lower(f.what) == s_.batch;
        });
        if (status == 8 && batch_cut)
            EXPECT_FALSE(tree_.exists(batch_path)) << "a cut loader batch file was left behind";
        std::string &expected = expected_batch()[s_.title];
        if (log.faults.empty() && tree_.exists(batch_path))
            expected = tree_.read(batch_path);
        if (status == 0) {
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(tree_.exists(batch_path) && tree_.read(batch_path) == expected)
                << "\"Install successfull.\" without a whole loader batch file";
            // The package's tools are never renamed: they are there exactly
            // when a package was unpacked, and nothing may keep it from
            // that unnoticed, not even a command that did not run. That
            // package is this run's, or the earlier install's when this
            // one's could not be opened.
            std::string hwprobe = s_.program_dir + "/hwprobe.exe";
            std::string unpacked = tree_.exists(hwprobe) ? tree_.read(hwprobe) : "";
            EXPECT_TRUE(unpacked == package_content("hwprobe.exe") ||
                        unpacked == package_content("hwprobe.exe", "old"))
                << "\"Install successfull.\" without the package unpacked";
        }

        check_files();
    }

  private:
    static std::map<std::string, Outcome> &clean_outcome()
    {
        static std::map<std::string, Outcome> outcomes;
        return outcomes;
    }
    static std::map<std::string, std::string> &expected_batch()
    {
        static std::map<std::string, std::string> batches;
        return batches;
    }

    // What the install may change: its own names in the program directory,
    // the show settings file, and in force mode the start-up files of C:.
    // The probe for a root that DOS does not know is an empty file, left
    // where its deletion failed.
    bool may_change(const std::string &path) const
    {
        if (path.size() > 13 && path.compare(path.size() - 13, 13, "/deskprep.$$0") == 0 &&
            tree_.read(path).empty())
            return true;
        if (under(path, s_.program_dir) &&
            path.find('/', s_.program_dir.size() + 1) == std::string::npos)
            return program_dir_names().count(lower(path.substr(s_.program_dir.size() + 1))) > 0;
        if (path == s_.show_dir + "/lumarc.ssf" || path == s_.show_dir + "/lumarc.$$$")
            return true;
        return s_.force &&
               (path == "c/config.sys" || path == "c/autoexec.bat" || path == "c/config.$$n" ||
                path == "c/autoexec.$$n" || path == "c/config.$$o" || path == "c/autoexec.$$o" ||
                path == "c/deskprep.jnl");
    }

    void check_files()
    {
        Snapshot after = snapshot(tree_.root());
        for (const auto &[path, entry] : before_) {
            if (may_change(path))
                continue;
            auto it = after.find(path);
            if (it == after.end()) {
                ADD_FAILURE() << path << " is lost";
                continue;
            }
            EXPECT_EQ(it->second.content, entry.content) << path << " was changed";
            // The attribute command clears read-only in the program directory.
            if (!under(path, s_.program_dir))
                EXPECT_EQ(it->second.mode, entry.mode) << path << "'s attributes were changed";
        }
        for (const auto &[path, entry] : after) {
            if (before_.count(path) > 0 || may_change(path) || path == s_.program_dir ||
                path == s_.show_dir)
                continue;
            ADD_FAILURE() << path << " was made outside the program and show directories";
        }
        // The show settings are replaced whole or not at all: a full show
        // drive must not cost the user the file they had.
        std::string settings = s_.show_dir + "/lumarc.ssf";
        if (before_.count(settings)) {
            auto now = after.find(settings);
            EXPECT_TRUE(now != after.end() &&
                        (now->second.content == before_.at(settings).content ||
                         now->second.content == std::string(1500, 's')))
                << settings << " is not whole";
        }
        // An earlier log keeps its records, with at most this run's added;
        // where the new log could not take its name, it waits under its
        // temporary one.
        std::string old_log = s_.program_dir + "/deskprep.log";
        if (before_.count(old_log)) {
            const std::string &earlier = before_.at(old_log).content;
            std::string now = after.count(old_log)
                                  ? after[old_log].content
                                  : after[s_.program_dir + "/deskprep.$$l"].content;
            EXPECT_EQ(now.compare(0, earlier.size(), earlier), 0) << "the log lost its records";
            std::string added = now.size() > earlier.size() ? now.substr(earlier.size()) : "";
            EXPECT_TRUE(added.empty() || (added.find("\r\n") == added.size() - 2))
                << "the log gained other than one record: " << added;
        }
        if (s_.force) {
            // The user's start-up files are replaced, but never lost: each
            // stays whole in the root or in its backup. After an earlier
            // force run the backup holds the user's file.
            for (const char *name : {"config", "autoexec"}) {
                std::string root = std::string("c/") + name + (name[0] == 'c' ? ".sys" : ".bat");
                std::string backup = s_.program_dir + "/" + name + ".old";
                const std::string &original =
                    before_.count(backup) ? before_.at(backup).content : before_.at(root).content;
                bool kept = (after.count(root) && after[root].content == original) ||
                            (after.count(backup) && after[backup].content == original);
                EXPECT_TRUE(kept) << "the user's " << root << " is lost";
            }
        }
    }

    Scenario s_;
    support::TempTree tree_;
    Snapshot before_;
    std::string program_dos_;
};

using Param = SweepParam<Scenario>;

Factory factory(Scenario (*make)())
{
    return [make] { return std::unique_ptr<Case>(new InstallCase(make())); };
}

class InstallSweep : public ::testing::TestWithParam<Param> {};

TEST_P(InstallSweep, SurvivesEveryPosition)
{
    sweep(GetParam().scenario().title, GetParam().kind, factory(GetParam().scenario));
}

INSTANTIATE_TEST_SUITE_P(Faults, InstallSweep,
                         ::testing::ValuesIn(sweep_params<Scenario>(
                             {interactive, update, force, force_again, vortex, nested, hard_linked},
                             INSTALL_KINDS)),
                         sweep_name<::testing::TestParamInfo<Param>>);

// The faults the sweeps found, each pinned to the call that showed it and
// the exit code the install must then end with.
struct Pinned {
    const char *what;
    Scenario (*scenario)();
    const char *fault;
    int status;
};

const Pinned pinned[] = {
    // A failed change into the program directory went unnoticed: the steps
    // then deleted C:\CONFIG.SYS and C:\AUTOEXEC.BAT, wrote the loader batch
    // file into C:\ and reported success.
    {"entering the program directory", update, "chdir:1:persist@c:\\aurora", 6},
    // A full disk or a read error while the archive was copied into the
    // program directory left a cut archive there, which was copied to
    // letmeout.exe, unpacked nothing, and the install reported success.
    {"a full disk during the archive's copy", update, "write:1@c:\\aurora\\auinstal.z", 6},
    {"a read error during the archive's copy", interactive, "read:1@a:\\auinstal.z", 6},
    // Force mode replaced the root's start-up file although its backup had
    // not been made, and the user's own file was gone. The root file now
    // stays, and the run says that the install is not complete.
    {"the root file cannot be read for its backup", force, "open:1@c:\\config.sys", 7},
    {"the backup cannot be created", force, "create:1@c:\\tx\\config.$$$", 7},
    {"a full disk during the backup", force, "write:1@c:\\tx\\autoexec.$$$", 7},
    // A full C: cut the new start-up file short, which was then deleted:
    // C: was left without one.
    {"a full root disk", force, "write:1@c:\\config.$$n", 7},
    // A full show drive cut the copy of the show settings over the old
    // ones, which were then deleted, and the run ended well.
    {"a full show drive", update, "write:1@d:\\shows\\lumarc.$$$", 5},
    // A failing existence test of the first run's backup made a second run
    // save the installed file over the user's.
    {"the earlier backup cannot be tested", force_again, "getattr:1@c:\\tx\\config.old", 0},
};

TEST(InstallSweep, Regressions)
{
    for (const Pinned &p : pinned) {
        SCOPED_TRACE(p.what);
        // The run without a fault, for the loader batch file to compare with.
        InstallCase clean(p.scenario());
        Outcome baseline = run_case(clean, "");
        clean.check(baseline.result, baseline.log);

        InstallCase c(p.scenario());
        Outcome o = run_case(c, p.fault);
        ASSERT_FALSE(o.log.faults.empty()) << p.fault << " was never reached";
        check_survived(o);
        EXPECT_EQ(o.result.status, p.status) << describe(o);
        c.check(o.result, o.log);
    }
}

TEST(InstallSweep, SweepsEveryKindOfCallItMakes)
{
    for (Scenario (*s)() : {interactive, update, force, force_again, vortex, nested, hard_linked})
        expect_only_kinds(factory(s), INSTALL_KINDS);
}

// --- Power cuts ----------------------------------------------------------
//
// The install is cut off at every call that can change the disk, in
// deskprep and in the package stub it runs, as a power cut would end it:
// every program of the install killed at once, nothing flushed or cleaned
// up. A cut between two such calls leaves the disk as a cut at the next one
// does, so these are all the states a cut can leave. At that moment the
// user's start-up files must be whole on C: or in a backup; the same
// install run again must then end exactly as a clean install does, with
// nothing of an unfinished step left behind.

const int KILLED = 128 + 9;

struct PowerCut {
    support::RunResult result;
    long positions = 0;  // calls that could change the disk, when not cut
};

PowerCut run_with_power_cut(InstallCase &c, long at)
{
    support::TempTree counter_dir;
    support::RunOptions options;
    options.inherit_env = false;
    options.env["DESKPREP_CRASH"] = std::to_string(at) + "@" + counter_dir.path("calls");
    sanitizer_env(options);
    PowerCut cut;
    cut.result = c.run(options);
    if (fs::exists(counter_dir.path("calls"))) {
        std::string count = support::read_file(counter_dir.path("calls"));
        if (count.size() == sizeof(long))
            memcpy(&cut.positions, count.data(), sizeof(long));
    }
    return cut;
}

support::RunResult run_plainly(InstallCase &c)
{
    support::RunOptions options;
    options.inherit_env = false;
    sanitizer_env(options);
    return c.run(options);
}

// The user's own start-up files, whole in the root or in their backups;
// and a backup, wherever there is one, is the user's whole file.
void expect_start_up_files_kept(const Snapshot &before, const Snapshot &now,
                                const std::string &program_dir)
{
    for (const char *name : {"config", "autoexec"}) {
        std::string root = std::string("c/") + name + (name[0] == 'c' ? ".sys" : ".bat");
        std::string backup = program_dir + "/" + name + ".old";
        if (!before.count(root))
            continue;
        const std::string &original =
            before.count(backup) ? before.at(backup).content : before.at(root).content;
        bool kept = (now.count(root) && now.at(root).content == original) ||
                    (now.count(backup) && now.at(backup).content == original);
        EXPECT_TRUE(kept) << "the user's " << root << " is lost";
        if (now.count(backup))
            EXPECT_EQ(now.at(backup).content, original) << backup << " is not the user's file";
    }
}

std::vector<std::string> differences(const Snapshot &expected, const Snapshot &actual)
{
    std::vector<std::string> paths;
    for (const auto &[path, entry] : expected)
        if (!actual.count(path) || !(actual.at(path) == entry))
            paths.push_back(actual.count(path) ? path + " differs" : path + " is missing");
    for (const auto &[path, entry] : actual)
        if (!expected.count(path))
            paths.push_back(path + " is left over");
    return paths;
}

// The log's records without their date and time, which differ from run to
// run, and without what became of the start-up files: a run after a cut
// one may find some already in place, and says so.
std::vector<std::string> undated_records(const std::string &log)
{
    std::vector<std::string> records;
    size_t start = 0;
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = log.substr(start, end - start);
        if (!records.empty() && line.size() >= 19) {
            line = line.substr(19);
            size_t from = 0;
            for (int i = 0; i < 7 && from != std::string::npos; i++)
                from = line.find(';', from + 1);
            size_t to = from == std::string::npos ? from : line.find(';', from + 1);
            if (to != std::string::npos)
                line.erase(from, to - from);
        }
        records.push_back(line);
    }
    if (start < log.size())
        records.push_back(log.substr(start));
    return records;
}

// NOW's log, where it says what EXPECTED's says, takes EXPECTED's content.
// A run cut off as it gave the log its name has its own record there, just
// before the record of the run that settled it.
Snapshot with_logs_compared(const Snapshot &expected, Snapshot now)
{
    for (auto &[path, entry] : now) {
        if (!is_log_file(path) || !expected.count(path))
            continue;
        std::vector<std::string> want = undated_records(expected.at(path).content);
        std::vector<std::string> got = undated_records(entry.content);
        if (got.size() == want.size() + 1 && got.size() >= 2 && got[got.size() - 2] == got.back())
            got.erase(got.end() - 2);
        if (got == want)
            entry.content = expected.at(path).content;
    }
    return now;
}

class CrashSweep : public ::testing::TestWithParam<Scenario (*)()> {};

// What a test's listing says of its scenario (not the function's address).
void PrintTo(Scenario (*make)(), std::ostream *os)
{
    *os << make().title;
}

TEST_P(CrashSweep, EveryPowerCutIsSurvived)
{
    const Scenario scenario = GetParam()();
    InstallCase clean(scenario, CRASH_STUB);
    PowerCut uncut = run_with_power_cut(clean, 0);
    // A refused install is swept as well: cut anywhere, it is refused again.
    const int status = uncut.result.status;
    ASSERT_TRUE(status == 0 || status == 4) << uncut.result.out;
    ASSERT_GT(uncut.positions, 0);
    const Snapshot clean_end = snapshot(clean.tree().root());
    // The outcome line of the run as it ends uncut: an install's or a
    // restore's.
    std::string last = uncut.result.out.substr(0, uncut.result.out.size() - 1);
    const std::string clean_end_line = "\n" + last.substr(last.rfind('\n') + 1) + "\n";

    long survived = 0;
    for (long at = 1; at <= uncut.positions; at++) {
        SCOPED_TRACE("power cut at call " + std::to_string(at));
        InstallCase c(scenario, CRASH_STUB);
        Snapshot before = snapshot(c.tree().root());
        PowerCut cut = run_with_power_cut(c, at);
        ASSERT_EQ(cut.result.status, KILLED) << "the run was not cut: " << cut.result.out;
        Snapshot after_cut = snapshot(c.tree().root());
        expect_start_up_files_kept(before, after_cut, scenario.program_dir);

        support::RunResult again = run_plainly(c);
        // Its dots may differ: a copy the cut run made may now be found done.
        EXPECT_EQ(again.status, status) << again.out;
        EXPECT_TRUE(again.out.size() > clean_end_line.size() &&
                    again.out.compare(again.out.size() - clean_end_line.size(),
                                      clean_end_line.size(), clean_end_line) == 0)
            << again.out;
        std::vector<std::string> diff =
            differences(clean_end, with_logs_compared(clean_end, snapshot(c.tree().root())));
        EXPECT_TRUE(diff.empty()) << "after the second run: " << ::testing::PrintToString(diff);
        if (::testing::Test::HasFailure())
            return;
        survived++;
    }
    std::printf("[ crashes  ] %s: %ld positions, %ld runs, %ld survived\n", scenario.title,
                uncut.positions, 2 * uncut.positions + 1, survived);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashSweep,
                         ::testing::Values(interactive, update, force, force_again, nested,
                                           hard_linked, restore),
                         [](const ::testing::TestParamInfo<Scenario (*)()> &info) {
                             return support::test_name(info.param().title);
                         });

}  // namespace
// A force run cut off anywhere, its swap on C: included, and then an update
// into another directory: whatever mode the next run is in, it puts C:'s
// start-up files right first, so that the machine boots with them.
TEST(CrashSweep, AnUpdateAfterACutForceRunPutsCRight)
{
    InstallCase clean(force(), CRASH_STUB);
    PowerCut uncut = run_with_power_cut(clean, 0);
    ASSERT_EQ(uncut.result.status, 0) << uncut.result.out;
    long survived = 0;
    for (long at = 1; at <= uncut.positions; at++) {
        SCOPED_TRACE("power cut at call " + std::to_string(at));
        InstallCase c(force(), CRASH_STUB);
        Snapshot before = snapshot(c.tree().root());
        ASSERT_EQ(run_with_power_cut(c, at).result.status, KILLED);
        c.use_args({"auupdate", "c:\\aurora", "c:\\shows"});
        support::RunResult update = run_plainly(c);
        EXPECT_EQ(update.status, 0) << update.out;
        Snapshot now = snapshot(c.tree().root());
        expect_start_up_files_kept(before, now, "c/tx");
        for (const char *root : {"c/config.sys", "c/autoexec.bat"}) {
            std::string name = std::string(root).substr(2);
            bool whole = now.count(root) && (now.at(root).content == before.at(root).content ||
                                             now.at(root).content == package_content(name));
            EXPECT_TRUE(whole) << root << " is not a whole start-up file";
        }
        for (const char *left :
             {"c/config.$$n", "c/config.$$o", "c/autoexec.$$n", "c/autoexec.$$o", "c/deskprep.jnl"})
            EXPECT_EQ(now.count(left), 0u) << left << " is left on C:";
        if (::testing::Test::HasFailure())
            return;
        survived++;
    }
    std::printf(
        "[ crashes  ] install-force, then an update: %ld positions, %ld runs, %ld survived\n",
        uncut.positions, 2 * uncut.positions + 1, survived);
}

}  // namespace faults
