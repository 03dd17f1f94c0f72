// Whole installs through the real tools: the command interpreter that
// COMSPEC names, attrib.exe on PATH, and a package archive that mkpackage
// builds around the letmeout stub.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixture.h"
#include "product_package.h"

namespace installer_test {
namespace {

using support::PACKAGE_FILES;

// The expected bytes are rebuilt from name and version instead of being kept, so the tests rely on
// the same pair giving the same content each time. Version "2" stands for a newer package, which
// lets a test tell a replaced file from one left by the run before.
std::string content_of(const std::string &file, const std::string &version = "1")
{
    return support::package_file_content(file, version);
}

// Takes its own copy, so a braced list or a temporary can be passed and the caller's vector keeps
// its order.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a host directory.
std::vector<std::string> names_in(const std::string &host_dir)
{
    // Subdirectories are listed too, by their last name alone. A directory that does not exist
    // makes the iterator throw, which fails the test instead of passing for an empty one.
    std::vector<std::string> names;
    for (auto &entry : fs::directory_iterator(host_dir))
        names.push_back(entry.path().filename().string());
    // The iterator gives entries in no set order, so both sides of a comparison have to be sorted.
    return sorted(names);
}

// Each test gets its own drives and its own floppy, so nothing of one test's install reaches
// another. Tests that need several independent installs copy this floppy into further Drives
// objects.
class Install : public ::testing::Test {
  protected:
    // The floppy: A:\AUINSTAL.EXE, its package and the show settings file.
    void SetUp() override
    {
        d.put_installer("a/AUINSTAL.EXE");
        // An ASSERT that fails in put_package returns from that helper alone, but gtest counts it
        // as a fatal failure of SetUp and does not run the test body.
        put_package("a/auinstal.z");
        // The size is repeated as copy_dots(2100) in the dot sums and as std::string(2100, 's') in
        // the content checks; change them together.
        d.write("a/lumarc.ssf", std::string(2100, 's'));
    }

    // Builds the archive from freshly written files. A later call with the same path puts another
    // version in place of the floppy's archive, and more_files adds names the usual package does
    // not have.
    void put_package(const std::string &where, const std::string &version = "1",
                     const std::vector<std::string> &more_files = {})
    {
        // The output path has to be a host path, since mkpackage runs on the host and knows
        // nothing of the drive letters.
        std::vector<std::string> args = {"-o", d.host(where)};
        // A copy, because PACKAGE_FILES is shared by the tests and more_files must not stay in it.
        std::vector<std::string> files = PACKAGE_FILES;
        files.insert(files.end(), more_files.begin(), more_files.end());
        for (const std::string &f : files) {
            staging.write(f, content_of(f, version));
            args.push_back(staging.path(f));
        }
        auto result = support::run(support::bin("mkpackage"), {.args = args});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Switches the command interpreter on whatever the caller passed, as unpacking needs it. A
    // test that wants a run without it has to call d.run itself.
    support::RunResult install(Drives::Run r)
    {
        r.comspec = true;
        return d.run(r);
    }

    // Worked out from the archive on the floppy at the moment of the call, so it follows a
    // put_package made before it. It cannot be used once a test has removed that archive.
    size_t archive_dots() const
    {
        return copy_dots(file_size(d.host("a/auinstal.z")));
    }
    size_t installer_dots() const
    {
        return copy_dots(file_size(d.host("a/AUINSTAL.EXE")));
    }
    // The dots of a whole non-force install from the floppy.
    size_t full_dots(int product_type) const
    {
        // The archive counts twice: one pass is its copy from the floppy, and the other remains
        // even when the installer runs from its own program directory and copies nothing. The last
        // 1 is the batch file's dot, which is missing when that step fails with code 8.
        return 6 + installer_dots() + 2 * archive_dots() + arrange_dots(product_type) +
               copy_dots(2100) + 1;
    }

    Drives d;
    // Apart from the drives, so the package's loose files never show up in a listing of a drive.
    support::TempTree staging;
};

// No keyword is given, and the result is still the same set of files as auupdate, product type 3.
TEST_F(Install, TypicalInteractiveAuroraDeck)
{
    // Two empty lines, one for each question, so both default directories are taken.
    auto result = install({.input = "\n\n"});
    EXPECT_EQ(result.status, 0);
    // The whole text is compared, so the wording, the prompts and the number of dots are all fixed
    // here. The empty answers do not appear in it: the second prompt runs straight into the
    // waiting message.
    EXPECT_EQ(result.out, "deskprep  Operating Software installer  2026-12-22\n"
                          "\n"
                          "\n"
                          "Please enter the full path of where to install the OLE.\n"
                          "The default directory is c:\\aurora\n"
                          "> \n"
                          "Please enter the full path of where the show files are to be kept.\n"
                          "The default directory is c:\\shows\n"
                          "> Please wait while installing/configuring Operating Software.\n"
                          "This will take some time...\n" +
                              dots(full_dots(3)) +
                              "\n"
                              "Use aurora.bat to run software.\n"
                              "\n"
                              "Install successfull.\n");
    // A run that is not a force run must put no config.sys or autoexec.bat in the root, though the
    // package carries both.
    EXPECT_EQ(names_in(d.host("c")), sorted({"aurora", "shows"}));
    // An exact listing: a letmeout.exe left after the unpacking, or a package file that this
    // product does not use, would fail it.
    EXPECT_EQ(
        names_in(d.host("c/aurora")),
        sorted({"auinstal.exe", "auinstal.z", "aurora.bat", "470au.exe", "aurora.pif", "470au.vin",
                "479os.exe", "479os.pif", "479os.vin", "hwprobe.exe", "introvue.exe"}));
    // The names change on the way: 470os.exe becomes 470au.exe and 470os.pif becomes aurora.pif,
    // while 470au.vin is already named for this product in the package.
    EXPECT_EQ(d.read("c/aurora/470au.exe"), content_of("470os.exe"));
    EXPECT_EQ(d.read("c/aurora/aurora.pif"), content_of("470os.pif"));
    EXPECT_EQ(d.read("c/aurora/470au.vin"), content_of("470au.vin"));
    // Compared inside EXPECT_TRUE so that a difference prints one short line and not two whole
    // binary files.
    EXPECT_TRUE(d.read("c/aurora/auinstal.exe") == d.read("a/AUINSTAL.EXE"))
        << "c/aurora/auinstal.exe differs";
    EXPECT_TRUE(d.read("c/aurora/auinstal.z") == d.read("a/auinstal.z"))
        << "c/aurora/auinstal.z differs";
    EXPECT_EQ(d.read("c/aurora/aurora.bat"),
              loader_batch("auinstal", "c:\\aurora\\", "470au", "c:\\shows\\", false));
    EXPECT_EQ(names_in(d.host("c/shows")), std::vector<std::string>{"lumarc.ssf"});
    EXPECT_EQ(d.read("c/shows/lumarc.ssf"), std::string(2100, 's'));
}

// One update keyword with the results that depend on it. The product type goes into arrange_dots,
// the one part of the dot count that differs between the rows.
struct Update {
    const char *keyword;
    int product_type;
    std::string batch;
    // Program directory contents beyond the installer, its archive and the
    // batch file, with where each came from in the package.
    std::map<std::string, std::string> files;
};

// The map runs from installed name to package name. For v_update, {"479v_.exe", "479os.exe"} means
// that 479v_.exe must hold the content packed as 479os.exe. A pair of equal names is a file that
// keeps its name.
const Update updates[] = {
    {"xxupdate",
     0,
     "os.bat",
     {{"470os.exe", "470os.exe"},
      {"470os.vin", "470os.vin"},
      {"479os.exe", "479os.exe"},
      {"479os.pif", "479os.pif"},
      {"479os.vin", "479os.vin"}}},
    {"v_update",
     1,
     "vortex.bat",
     {{"479v_.exe", "479os.exe"},
      {"vortex.pif", "479os.pif"},
      {"479v_.vin", "479os.vin"},
      {"470os.exe", "470os.exe"},
      {"470os.pif", "470os.pif"},
      {"470os.vin", "470os.vin"},
      {"470au.vin", "470au.vin"},
      {"470vp.vin", "470vp.vin"}}},
    {"vpupdate",
     2,
     "vortexp.bat",
     {{"470vp.exe", "470os.exe"},
      {"vortexp.pif", "470os.pif"},
      {"470vp.vin", "470vp.vin"},
      {"479os.exe", "479os.exe"},
      {"479os.pif", "479os.pif"},
      {"479os.vin", "479os.vin"}}},
    {"auupdate",
     3,
     "aurora.bat",
     {{"470au.exe", "470os.exe"},
      {"aurora.pif", "470os.pif"},
      {"470au.vin", "470au.vin"},
      {"479os.exe", "479os.exe"},
      {"479os.pif", "479os.pif"},
      {"479os.vin", "479os.vin"}}},
};

TEST_F(Install, EachUpdateKeyword)
{
    for (const Update &u : updates) {
        SCOPED_TRACE(u.keyword);
        // A new set of drives for each keyword, since files of the product before would count as
        // an earlier install and spoil the exact listing.
        Drives fresh;  // with a copy of the fixture's floppy
        fs::copy(d.host("a"), fresh.host("a"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // This calls run on the new drives and not the fixture's install, so comspec has to be set
        // here.
        auto result = fresh.run({.args = {u.keyword, "c:\\prog", "c:\\shows"}, .comspec = true});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, BANNER + WAIT_LINES + dots(full_dots(u.product_type)) + "\nUse " +
                                  u.batch + " to run software.\n" + outcome(0));
        std::vector<std::string> expected = {"auinstal.exe", "auinstal.z", u.batch};
        for (auto &[name, from] : u.files) {
            expected.push_back(name);
            EXPECT_EQ(fresh.read("c/prog/" + name), content_of(from)) << name;
        }
        // These two are installed under their own names for each of the four products, so they are
        // added here and not repeated in the table.
        expected.push_back("hwprobe.exe");
        expected.push_back("introvue.exe");
        EXPECT_EQ(names_in(fresh.host("c/prog")), sorted(expected));
        EXPECT_EQ(names_in(fresh.host("c")), sorted({"prog", "shows"}));
    }
}

// The force run's own dots: the two attribute commands have none, and each
// of the five copies that opens its files adds its own.
size_t force_dots(size_t copies)
{
    // The 5 is one dot for each copy, whether or not it finds its source. With no start-up files
    // in the root the two backups open nothing, so copies then covers three files; with both
    // present it covers five.
    return 5 + copies;
}

TEST_F(Install, ForceRunWithoutStartUpFilesInTheRoot)
{
    auto result = install({.args = {"470instal", "c:\\tx", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    // autoexec.bat counts twice because its content ends up in two places, the root and
    // autoexec.nrm in the program directory; config.sys is copied once.
    size_t copies = copy_dots(content_of("config.sys").size()) +
                    2 * copy_dots(content_of("autoexec.bat").size());
    // A force run has no arrange_dots in its sum and no line naming a batch file to use, although
    // os.bat is written.
    EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                              dots(6 + installer_dots() + 2 * archive_dots() + force_dots(copies) +
                                   copy_dots(2100) + 1) +
                              outcome(0));
    EXPECT_EQ(d.read("c/config.sys"), content_of("config.sys"));
    EXPECT_EQ(d.read("c/autoexec.bat"), content_of("autoexec.bat"));
    // No config.old or autoexec.old is listed: with nothing in the root there was nothing to back
    // up.
    EXPECT_EQ(names_in(d.host("c/tx")),
              sorted({"auinstal.exe", "auinstal.z", "os.bat", "config.sys", "autoexec.nrm",
                      "autoexec.pct", "autoexec.tst", "470code.rec", "470boot.rec", "470os.exe",
                      "470os.vin", "479os.exe", "479os.pif", "479os.vin", "hwprobe.exe",
                      "introvue.exe"}));
    EXPECT_EQ(d.read("c/tx/autoexec.nrm"), content_of("autoexec.bat"));
    EXPECT_EQ(d.read("c/tx/os.bat"),
              loader_batch("auinstal", "c:\\tx\\", "470os", "c:\\shows\\", false));
}

TEST_F(Install, ForceRunsKeepTheFirstBackups)
{
    d.write("c/config.sys", "user's config.sys\r\n");
    d.write("c/autoexec.bat", "user's autoexec.bat\r\n");
    // Read-only, so the run passes only if it clears the attribute before it replaces the root
    // files.
    d.make_read_only("c/config.sys");
    d.make_read_only("c/autoexec.bat");
    auto result = install({.args = {"470instal", "c:\\tx", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    size_t installs = copy_dots(content_of("config.sys").size()) +
                      2 * copy_dots(content_of("autoexec.bat").size());
    // The two user files are 19 and 21 bytes long, and 20 stands for both. That holds as long as
    // copy_dots gives the same number for all three sizes.
    size_t backups = 2 * copy_dots(20);
    EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                              dots(6 + installer_dots() + 2 * archive_dots() +
                                   force_dots(installs + backups) + copy_dots(2100) + 1) +
                              outcome(0));
    EXPECT_EQ(d.read("c/config.sys"), content_of("config.sys"));
    EXPECT_EQ(d.read("c/autoexec.bat"), content_of("autoexec.bat"));
    EXPECT_EQ(d.read("c/tx/config.old"), "user's config.sys\r\n");
    EXPECT_EQ(d.read("c/tx/autoexec.old"), "user's autoexec.bat\r\n");
    EXPECT_FALSE(d.exists("c/tx/autoexec.bat"));

    // Again: the backups still hold the user's files, not those the first
    // run installed; an earlier install is found, so its attributes are
    // cleared first.
    d.make_read_only("c/tx/470os.exe");
    result = install({.args = {"470instal", "c:\\tx", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    // The sum differs from the first run's by the two backups alone: they exist already, so those
    // copies add no dots of their own while the fixed 5 stays.
    EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                              dots(6 + installer_dots() + 2 * archive_dots() +
                                   force_dots(installs) + copy_dots(2100) + 1) +
                              outcome(0));
    EXPECT_EQ(d.read("c/tx/config.old"), "user's config.sys\r\n");
    EXPECT_EQ(d.read("c/tx/autoexec.old"), "user's autoexec.bat\r\n");
    EXPECT_EQ(d.read("c/config.sys"), content_of("config.sys"));
}

// Several cases depend on this text: "FILES=" is its beginning and so passes for a backup cut
// short, while "notes" is not. It must stay above backup_cases, which copies it when the table is
// initialised.
const std::string USER = "FILES=40\r\nBUFFERS=20\r\n";
const std::string LEFT_AS_IT_WAS =
    "c:\\config.sys was left as it was: the program directory holds another file as its backup.";

// Builds the refusal for a file that occupies one of the installer's working names. The root file
// is fixed as c:\config.sys because the table tests no other.
std::string in_the_way(const std::string &name)
{
    return "c:\\config.sys was left as it was: " + name + " is in the way, and is kept.";
}

// A root start-up file is replaced only while its content is kept: in a
// backup that really holds it, or because it is the file being installed
// or the one the last force run installed. Otherwise it stays, and the run
// does not pass for a complete install.
struct BackupCase {
    // Also becomes the test's name through support::test_name, so two cases must not end up with
    // the same name there.
    const char *what;
    std::map<std::string, std::string> files;  // below the tree; "/" at the end: a directory
    bool earlier_force_run;                    // version 1 installed before, by the real installer
    int status;
    std::string root;    // c/config.sys afterwards
    std::string backup;  // c/tx/config.old afterwards ("/" a directory)
    std::string why = LEFT_AS_IT_WAS;
};

// An empty backup means that config.old must not exist afterwards, as in the cases refused over a
// name in the program directory. Those refused over a name in the root expect USER in it, as the
// backup is made before the swap is tried. The last field is left out where the default reason
// fits or the run succeeds.
const BackupCase backup_cases[] = {
    {"a backup cut short is written whole",
     {{"c/config.sys", USER}, {"c/tx/config.old", "FILES="}},
     false,
     0,
     content_of("config.sys"),
     USER},
    {"a backup equal to the root file is kept",
     {{"c/config.sys", USER}, {"c/tx/config.old", USER}},
     false,
     0,
     content_of("config.sys"),
     USER},
    {"an unrelated file is no backup",
     {{"c/config.sys", USER}, {"c/tx/config.old", "notes"}},
     false,
     7,
     USER,
     "notes"},
    {"a directory is no backup",
     {{"c/config.sys", USER}, {"c/tx/config.old/", ""}},
     false,
     7,
     USER,
     "/"},
    {"a root file equal to the package's may go",
     {{"c/config.sys", content_of("config.sys")}, {"c/tx/config.old", "notes"}},
     false,
     0,
     content_of("config.sys"),
     "notes"},
    // What a run killed in the middle of the swap leaves: the user's file
    // stepped aside, the new one unfinished, and the record of both.
    {"an interrupted swap is put back first",
     {{"c/config.$$o", USER},
      {"c/config.$$n", "cut"},
      {"c/deskprep.jnl", support::swap_record(USER)}},
     false,
     0,
     content_of("config.sys"),
     USER},
    // The same names without a record of ours are the user's files.
    {"a user's config.$$n is kept",
     {{"c/config.sys", USER}, {"c/config.$$n", "mine"}},
     false,
     7,
     USER,
     USER,
     in_the_way("c:\\config.$$n")},
    {"a user's config.$$o is kept",
     {{"c/config.sys", USER}, {"c/config.$$o", USER}},
     false,
     7,
     USER,
     USER,
     in_the_way("c:\\config.$$o")},
    {"a record that is not ours is kept",
     {{"c/config.sys", USER}, {"c/deskprep.jnl", "mine"}},
     false,
     7,
     USER,
     USER,
     in_the_way("c:\\deskprep.jnl")},
    {"a user's config.$$$ in the program directory is kept",
     {{"c/config.sys", USER}, {"c/tx/config.$$$", "mine"}},
     false,
     7,
     USER,
     "",
     in_the_way("c:\\tx\\config.$$$")},
    {"a user's startup.$$$ in the program directory is kept",
     {{"c/config.sys", USER}, {"c/tx/startup.$$$", "mine"}},
     false,
     7,
     USER,
     "",
     in_the_way("c:\\tx\\startup.$$$")},
    {"a new package replaces what the last force run installed",
     {},
     true,
     0,
     content_of("config.sys", "2"),
     USER},
};

// The package stub's own names may be a user's files: they are kept, and
// the install says that it did not unpack.
TEST_F(Install, AUsersFileUnderTheStubsNamesIsKept)
{
    // The file is put there before the run, which also creates the program directory. The second
    // round runs over what the refused first one left in it.
    for (const char *name : {"LETMEOUT.$$$", "LETMEOUT.JNL"}) {
        SCOPED_TRACE(name);
        std::string path = std::string("c/aurora/") + name;
        d.write(path, "the user's own");
        auto result = install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
        EXPECT_EQ(result.status, 7) << result.out;
        EXPECT_EQ(d.read(path), "the user's own");
        // Removed so that the next name is tested alone; otherwise this file would still cause the
        // refusal.
        fs::remove(d.host(path));
    }
}

// A force run refused after its unpack keeps its note of what C: holds; an
// update that follows leaves no file of the force run's behind.
TEST_F(Install, NothingOfARefusedForceRunOutlastsAGoodRun)
{
    d.write("c/config.sys", USER);
    // Neither USER nor the beginning of it, so it cannot count as a backup and the force run has
    // to refuse.
    d.write("c/tx/config.old", "notes");
    ASSERT_EQ(install({.args = {"470instal", "c:\\tx", "c:\\shows"}}).status, 7);
    // Makes sure the note is really there, or its absence after the update would prove nothing.
    ASSERT_TRUE(d.exists("c/tx/startup.$$$"));
    // The same program directory under another keyword; the clean-up must not depend on the next
    // run being a force run.
    ASSERT_EQ(install({.args = {"xxupdate", "c:\\tx", "c:\\shows"}}).status, 0);
    for (const char *left : {"c/tx/startup.$$$", "c/tx/config.$$$", "c/tx/autoexec.$$$",
                             "c/tx/LETMEOUT.$$$", "c/tx/LETMEOUT.JNL", "c/tx/LETMEOUT.OLD",
                             "c/tx/deskprep.$$0", "c/config.$$n", "c/config.$$o", "c/deskprep.jnl"})
        EXPECT_FALSE(d.exists(left)) << left;
    EXPECT_EQ(d.read("c/config.sys"), USER);
}

// A package that carries a file of a backup's name would unpack it over
// the user's only copy of a start-up file.
TEST_F(Install, APackageNeverUnpacksOverTheBackups)
{
    d.write("c/config.sys", USER);
    // This run makes config.old out of USER, the one copy left once the root holds the package's
    // file.
    ASSERT_EQ(install({.args = {"470instal", "c:\\tx", "c:\\shows"}}).status, 0);
    put_package("a/auinstal.z", "2", {"config.old"});
    auto result = install({.args = {"470instal", "c:\\tx", "c:\\shows"}});
    EXPECT_EQ(result.status, 7);
    std::string tail =
        "\nThe package would replace config.old, the backup of a start-up file." + outcome(7);
    // Compares the end of the output. The min covers output shorter than the tail: with 10
    // characters against 40 the start is 10 - 10 = 0 and the whole output is shown, where 10 - 40
    // would wrap round and make substr throw.
    EXPECT_EQ(result.out.substr(result.out.size() - std::min(tail.size(), result.out.size())),
              tail);
    EXPECT_EQ(d.read("c/tx/config.old"), USER);
    // Still version 1: the refusal comes before anything of the version 2 package reaches the
    // root.
    EXPECT_EQ(d.read("c/config.sys"), content_of("config.sys"));
}

// gtest finds this by the argument's type, so it has to stay in the namespace of BackupCase.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const BackupCase &c, std::ostream *os)
{
    *os << c.what;
}

class ForceBackups : public Install, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(ForceBackups, ReplaceOnlyWhatIsKept)
{
    const BackupCase &c = GetParam();
    // The real installer makes the starting point here: USER moves to config.old and the root gets
    // version 1. The floppy then gets version 2, so the run under test finds a root file that is
    // neither the user's nor the new package's.
    if (c.earlier_force_run) {
        d.write("c/config.sys", USER);
        ASSERT_EQ(install({.args = {"470instal", "c:\\tx", "c:\\shows"}}).status, 0);
        put_package("a/auinstal.z", "2");
    }
    // Written after any earlier run, so that the run under test is the first to see them.
    for (const auto &[path, content] : c.files) {
        if (path.back() == '/')
            d.tree.mkdir(path.substr(0, path.size() - 1));
        else
            d.write(path, content);
    }
    auto result = install({.args = {"470instal", "c:\\tx", "c:\\shows"}});
    EXPECT_EQ(result.status, c.status);
    // The reason is looked for only when a refusal is expected, so the default text in a
    // successful case is never compared.
    std::string tail = c.status == 0 ? outcome(0) : "\n" + c.why + outcome(c.status);
    EXPECT_EQ(result.out.substr(result.out.size() - std::min(tail.size(), result.out.size())),
              tail);
    EXPECT_EQ(d.read("c/config.sys"), c.root);
    // Three outcomes to tell apart: a directory still in place, no backup at all, or a file with
    // exactly this content.
    if (c.backup == "/")
        EXPECT_TRUE(fs::is_directory(d.host("c/tx/config.old")));
    else if (c.backup.empty())
        EXPECT_FALSE(d.exists("c/tx/config.old"));
    else
        EXPECT_EQ(d.read("c/tx/config.old"), c.backup);
    // Ours are gone after a run that ends well (a refused one keeps its note
    // of what C: holds, for the next); a user's stay as they were.
    for (const char *left : {"c/config.$$n", "c/config.$$o", "c/deskprep.jnl", "c/tx/config.$$$",
                             "c/tx/startup.$$$"}) {
        // A name that the case supplied must be unchanged after a refusal. After a success it must
        // be gone, supplied or not, which covers the leftovers of the interrupted swap. On a
        // refusal startup.$$$ is checked only if the case supplied it.
        auto given = c.files.find(left);
        if (given != c.files.end() && c.status != 0)
            EXPECT_EQ(d.read(left), given->second) << left;
        else if (c.status == 0 || std::string(left) != "c/tx/startup.$$$")
            EXPECT_FALSE(d.exists(left)) << left;
    }
}

// gtest takes only letters, digits and underscores in such names, so the descriptions with their
// spaces and signs go through test_name.
INSTANTIATE_TEST_SUITE_P(Cases, ForceBackups, ::testing::ValuesIn(backup_cases),
                         [](const auto &info) { return support::test_name(info.param.what); });

TEST_F(Install, UpdateOverAnEarlierInstallWithReadOnlyFiles)
{
    ASSERT_EQ(install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}}).status, 0);
    for (const char *f : {"auinstal.exe", "auinstal.z", "470au.exe", "aurora.pif", "470au.vin",
                          "hwprobe.exe", "aurora.bat"})
        d.make_read_only(std::string("c/aurora/") + f);
    // A name that a force run leaves and an update does not install; the update is expected to
    // remove it.
    d.write("c/aurora/autoexec.nrm", "left by a force run");
    // With another version in the archive, a file that was skipped for being read-only shows by
    // its old content.
    put_package("a/auinstal.z", "2");

    auto result = install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    // The full count also shows that no copy was skipped because its target was read-only.
    EXPECT_EQ(result.out, BANNER + WAIT_LINES + dots(full_dots(3)) +
                              "\nUse aurora.bat to run software.\n" + outcome(0));
    EXPECT_EQ(d.read("c/aurora/470au.exe"), content_of("470os.exe", "2"));
    EXPECT_EQ(d.read("c/aurora/aurora.pif"), content_of("470os.pif", "2"));
    EXPECT_EQ(d.read("c/aurora/470au.vin"), content_of("470au.vin", "2"));
    EXPECT_EQ(d.read("c/aurora/hwprobe.exe"), content_of("hwprobe.exe", "2"));
    EXPECT_TRUE(d.read("c/aurora/auinstal.z") == d.read("a/auinstal.z"))
        << "c/aurora/auinstal.z differs";
    EXPECT_FALSE(d.exists("c/aurora/autoexec.nrm"));
    // Goes through what is really in the directory, so files that this test never made read-only
    // are checked as well.
    for (const std::string &f : names_in(d.host("c/aurora")))
        EXPECT_FALSE(d.read_only("c/aurora/" + f)) << f;
}

// Without an attribute tool nothing clears an old program's read-only bit:
// it stays, and the run must not end as if the new one had taken its name.
TEST_F(Install, AnOldReadOnlyProgramThatStaysEndsTheRun)
{
    d.write("c/aurora/470au.exe", "old program");
    d.write("c/aurora/aurora.pif", "old pif");
    d.make_read_only("c/aurora/470au.exe");
    d.make_read_only("c/aurora/aurora.pif");
    // The interpreter is there and the package unpacks; what is missing is the tool that would
    // clear the attributes.
    auto result = install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}, .attrib = false});
    EXPECT_EQ(result.status, 7) << result.out;
    std::string tail =
        "\n470au.exe could not be replaced by the package's program (read-only?)." + outcome(7);
    EXPECT_EQ(result.out.substr(result.out.size() - std::min(tail.size(), result.out.size())),
              tail);
    EXPECT_EQ(d.read("c/aurora/470au.exe"), "old program");
    // The run ends before the batch file is written, so nothing is left that would start the old
    // program as if it were the new one.
    EXPECT_FALSE(d.exists("c/aurora/aurora.bat"));
}

// Over another product's install nothing clears the attributes before the
// installer is copied, so a read-only copy of it stays; the unpacking's own
// attribute command then clears it.
TEST_F(Install, ReadOnlyInstallerOfAnotherInstallStays)
{
    d.write("c/aurora/auinstal.exe", "old installer");
    d.make_read_only("c/aurora/auinstal.exe");
    auto result = install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    // The copy that cannot open its target prints no dots of its own, so exactly installer_dots()
    // is missing from the full count.
    EXPECT_EQ(result.out, BANNER + WAIT_LINES + dots(full_dots(3) - installer_dots()) +
                              "\nUse aurora.bat to run software.\n" + outcome(0));
    EXPECT_EQ(d.read("c/aurora/auinstal.exe"), "old installer");
    EXPECT_FALSE(d.read_only("c/aurora/auinstal.exe"));
    EXPECT_EQ(d.read("c/aurora/470au.exe"), content_of("470os.exe"));
}

TEST_F(Install, ReadOnlyLetmeoutOfAnEarlierInstallIsCleared)
{
    // The complete install comes first so that the next run recognises it and clears the
    // attributes. The same read-only letmeout.exe without an earlier install ends with code 6.
    ASSERT_EQ(install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}}).status, 0);
    d.write("c/aurora/letmeout.exe", "left behind");
    d.make_read_only("c/aurora/letmeout.exe");
    auto result = install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(d.exists("c/aurora/letmeout.exe"));
}

TEST_F(Install, FailuresLeaveWhatWasDone)
{
    {
        // Code 8 after everything else: the arranged files stay.
        Drives f;
        fs::copy(d.host("a"), f.host("a"), fs::copy_options::recursive);
        // A directory under the batch file's name: no file can be created there, whatever the
        // attributes are.
        f.tree.mkdir("c/aurora/aurora.bat");
        auto result = f.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}, .comspec = true});
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(result.out, BANNER + WAIT_LINES + dots(full_dots(3) - 1) + outcome(8));
        EXPECT_EQ(f.read("c/aurora/470au.exe"), content_of("470os.exe"));
        EXPECT_EQ(f.read("c/shows/lumarc.ssf"), std::string(2100, 's'));
        EXPECT_FALSE(f.exists("c/aurora/letmeout.exe"));
    }
    {
        // Code 6: a read-only letmeout.exe and no earlier install to clear it.
        Drives f;
        fs::copy(d.host("a"), f.host("a"), fs::copy_options::recursive);
        f.write("c/aurora/letmeout.exe", "left behind");
        f.make_read_only("c/aurora/letmeout.exe");
        auto result = f.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}, .comspec = true});
        EXPECT_EQ(result.status, 6);
        // The run stops once the installer and the archive are copied, so the sum has one archive
        // pass, no arranging and no show settings file.
        EXPECT_EQ(result.out,
                  BANNER + WAIT_LINES + dots(2 + installer_dots() + archive_dots()) + outcome(6));
        EXPECT_EQ(names_in(f.host("c/aurora")),
                  sorted({"auinstal.exe", "auinstal.z", "letmeout.exe"}));
        EXPECT_TRUE(fs::is_directory(f.host("c/shows")));
    }
    {
        // Codes 4 and 5: the program directory made first stays.
        Drives f;
        fs::copy(d.host("a"), f.host("a"), fs::copy_options::recursive);
        // c:\no does not exist, and the installer makes only the last directory of a path, so the
        // show directory fails after the program directory was made.
        auto result = f.run({.args = {"auupdate", "c:\\aurora", "c:\\no\\shows"}, .comspec = true});
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(names_in(f.host("c")), std::vector<std::string>{"aurora"});
        EXPECT_TRUE(names_in(f.host("c/aurora")).empty());
        // The same drives again, so aurora is from the run before. The program directory comes
        // first and fails, and c:\shows is therefore not made.
        result = f.run({.args = {"auupdate", "c:\\no\\aurora", "c:\\shows"}, .comspec = true});
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(names_in(f.host("c")), std::vector<std::string>{"aurora"});
    }
}

// Nothing is unpacked, and the run says so instead of passing for an
// install.
TEST_F(Install, WithoutComspecNothingIsUnpacked)
{
    // Called on d directly because the fixture's install would switch the interpreter on.
    auto result = d.run({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 7);
    // Both archive passes are still counted; arranging, the show settings file and the batch file
    // are not, as the run ends at the check of the unpacked files.
    EXPECT_EQ(result.out, BANNER + WAIT_LINES + dots(6 + installer_dots() + 2 * archive_dots()) +
                              "\nThe package did not unpack: 470os.exe is missing or damaged." +
                              outcome(7));
    EXPECT_EQ(names_in(d.host("c/aurora")), sorted({"auinstal.exe", "auinstal.z"}));
}

TEST_F(Install, StartedFromItsOwnProgramDirectory)
{
    ASSERT_EQ(install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}}).status, 0);
    // The installed copy is started as a program of the host here, which needs the execute bit.
    fs::permissions(d.host("c/aurora/auinstal.exe"), fs::perms::owner_exec, fs::perm_options::add);
    // Damaged on purpose: the right content afterwards proves that the archive was unpacked again.
    d.write("c/aurora/470au.exe", "damaged");
    // Read before the runs, because a copy of the archive onto itself could empty the very file it
    // would be compared with.
    std::string archive = d.read("c/aurora/auinstal.z");
    size_t own_archive_dots = copy_dots(archive.size());

    // Spelled exactly like the source directory, and under another drive
    // letter for the same disk: either way no file is copied onto itself.
    for (const char *program_dir : {"c:\\aurora", "d:\\aurora"}) {
        SCOPED_TRACE(program_dir);
        // D=c maps a second letter to the same host directory, so d:\aurora and c:\aurora differ
        // as text but are one place.
        auto result = install({.args = {"auupdate", program_dir, "c:\\shows"},
                               .program = "c/aurora/auinstal.exe",
                               .extra_drives = {"D=c"}});
        EXPECT_EQ(result.status, 0);
        // No installer dots, one archive pass instead of two, and none for the show settings file,
        // which is not in this source directory.
        EXPECT_EQ(result.out, BANNER + WAIT_LINES +
                                  dots(6 + own_archive_dots + arrange_dots(3) + 1) +
                                  "\nUse aurora.bat to run software.\n" + outcome(0));
        EXPECT_TRUE(d.read("c/aurora/auinstal.z") == archive) << "c/aurora/auinstal.z differs";
        EXPECT_TRUE(d.read("c/aurora/auinstal.exe") == d.read("a/AUINSTAL.EXE"))
            << "c/aurora/auinstal.exe differs";
        EXPECT_EQ(d.read("c/aurora/470au.exe"), content_of("470os.exe"));
        // Damaged again, or the second round would find the program that the first one repaired.
        d.write("c/aurora/470au.exe", "damaged");
    }
}

TEST_F(Install, SourceWithoutTheArchive)
{
    ASSERT_EQ(install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}}).status, 0);
    fs::remove(d.host("a/auinstal.z"));
    // Removed so that it can only come back out of the archive that the first install left in the
    // program directory.
    fs::remove(d.host("c/aurora/470au.exe"));
    auto result = install({.args = {"auupdate", "c:\\aurora", "c:\\shows"}});
    EXPECT_EQ(result.status, 0);
    // One archive pass, sized from the installed copy: there is no archive on the floppy to copy,
    // but the one in place is still used. The installer and the show settings file are copied as
    // usual.
    EXPECT_EQ(result.out,
              BANNER + WAIT_LINES +
                  dots(6 + installer_dots() + copy_dots(file_size(d.host("c/aurora/auinstal.z"))) +
                       arrange_dots(3) + copy_dots(2100) + 1) +
                  "\nUse aurora.bat to run software.\n" + outcome(0));
    EXPECT_EQ(d.read("c/aurora/470au.exe"), content_of("470os.exe"));
}

}  // namespace
}  // namespace installer_test
