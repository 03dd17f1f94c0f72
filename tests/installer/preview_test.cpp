// deskprep plan: the preview of an install command line, held to the
// install itself. Each row runs the preview, checks that it changed nothing
// on any drive, runs the install of the same command line over the same
// tree, and checks that the install did what the preview said: the lines
// applied to the tree as it was give the tree as the install left it, and
// both end with the same code.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "fixture.h"
#include "product_package.h"

namespace installer_test {
namespace {

using support::PACKAGE_FILES;

// Every file and directory below the tree, by lower-case path ("c/aurora/x"),
// directories as DIR.
const std::string DIR = "<directory>";

// Paths are taken relative to the tree's root and in lower case, which is the form key_of gives a
// DOS path. A file put there as c/CONFIG.SYS and a preview line naming c:\config.sys so meet under
// the one key c/config.sys.
std::map<std::string, std::string> snapshot(const Drives &d)
{
    std::map<std::string, std::string> files;
    for (auto &entry : fs::recursive_directory_iterator(d.tree.path(""))) {
        std::string key = fs::relative(entry.path(), d.tree.path("")).string();
        // std::tolower is undefined for a negative char, so each character goes through unsigned
        // char first.
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        files[key] = entry.is_directory() ? DIR : support::read_file(entry.path().string());
    }
    return files;
}

// "c:\aurora\x" -> "c/aurora/x".
std::string key_of(const std::string &dos_path)
{
    // The path must start with a drive letter: dos_path[0] is read unchecked, and the loop starts
    // at 2 to step over the colon.
    std::string key(1, static_cast<char>(std::tolower(static_cast<unsigned char>(dos_path[0]))));
    for (size_t i = 2; i < dos_path.size(); i++)
        key += dos_path[i] == '\\'
                   ? '/'
                   : static_cast<char>(std::tolower(static_cast<unsigned char>(dos_path[i])));
    // Snapshot keys have no slash at the end, so "C:\Aurora\" becomes "c/aurora/" and then
    // "c/aurora". A bare root "c:\" comes out as "c".
    if (key.back() == '/')
        key.pop_back();
    return key;
}

// Stands for content the preview cannot tell beforehand. The test puts the real content in its
// place before it compares, so for such a file only its presence is checked.
const std::string WRITTEN = "<written by the install>";

// The tree as the preview's lines say the install leaves it. A line this
// does not know is a failure: the test must learn every verb.
std::map<std::string, std::string> as_said(std::map<std::string, std::string> files,
                                           const std::string &preview)
{
    std::istringstream in(preview);
    // Whatever comes before the heading, such as the banner or the questions of an interactive
    // run, is no change and is passed over.
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Preview: nothing is changed. The install would:") {
            started = true;
            continue;
        }
        if (!started || line.empty() || line.rfind("Preview: the install would end", 0) == 0)
            continue;
        // Words are split at blanks, so a path must hold none. "copy A to B" gives first = A, to =
        // "to", second = B, while "make directory D" has its path in to.
        std::istringstream words(line);
        std::string verb, first, to, second;
        words >> verb >> first >> to >> second;
        if (verb == "make") {  // make directory D
            files[key_of(to)] = DIR;
        } else if (verb == "copy") {
            // Checked before the line below, where operator[] would quietly make an empty entry
            // for a missing source.
            EXPECT_TRUE(files.count(key_of(first))) << "copied from nothing: " << line;
            files[key_of(second)] = files[key_of(first)];
        } else if (verb == "unpack") {
            // The content is looked up by bare file name: c:\aurora\470au.exe gives the key
            // c/aurora/470au.exe and the name 470au.exe. put_package fills the package from the
            // same function, so the bytes must agree.
            std::string key = key_of(first);
            files[key] = support::package_file_content(key.substr(key.rfind('/') + 1));
        } else if (verb == "delete") {
            // erase returns the number of entries removed, so 0 means the preview deletes a file
            // that was not there at this point of its own list.
            EXPECT_TRUE(files.erase(key_of(first))) << "deleted nothing: " << line;
        } else if (verb == "rename") {
            // The new name is a bare one and stays in the old directory: c/os/a.tmp renamed to
            // b.old gives "c/os/" + "b.old". It does not pass through key_of, so it has to be in
            // lower case already.
            std::string key = key_of(first);
            std::string renamed = key.substr(0, key.rfind('/') + 1) + second;
            files[renamed] = files[key];
            files.erase(key);
        } else if (verb == "add") {  // add a record of this run to LOG
            // The log's path is the eighth word, beyond the four read above, so it is cut from
            // after the last blank of the line.
            files[key_of(line.substr(line.rfind(' ') + 1))] = WRITTEN;
        } else if (verb == "write") {
            files[key_of(first)] = WRITTEN;
        } else if (verb != "run" && verb != "keep" && verb != "leave" && verb != "settle") {
            // A reason for an early end stands on a line of its own.
            EXPECT_NE(preview.find("Preview: the install would end with code"), std::string::npos)
                << "unknown line: " << line;
        }
    }
    return files;
}

// The paths whose content differs, one a line: "+" only afterwards, "-"
// only as the preview said, "~" both but with other content.
std::string differences(const std::map<std::string, std::string> &said,
                        const std::map<std::string, std::string> &after)
{
    std::string out;
    // The else belongs to the inner if: at() is reached only for a key that count() has found, so
    // it cannot throw.
    for (auto &[key, content] : said)
        if (!after.count(key))
            out += "- " + key + "\n";
        else if (after.at(key) != content)
            out += "~ " + key + "\n";
    for (auto &[key, content] : after)
        if (!said.count(key))
            out += "+ " + key + "\n";
    return out;
}

// code is expected of the preview and of the install alike. setup runs before the first snapshot,
// so whatever it leaves counts as found on the drives.
struct Row {
    std::string name;
    std::vector<std::string> args;  // of the install; the preview puts plan in front
    int code;
    std::function<void(Drives &)> setup = nullptr;
    std::string input = "";
    std::string preview_has = "";
};

// gtest finds this by the type of its argument, so it must stay in Row's namespace. Without it a
// failing row would be shown as raw bytes.
void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

void put_package(Drives &d, const std::string &where)
{
    support::TempTree staging;
    std::vector<std::string> args = {"-q", "-o", d.host(where)};
    for (const std::string &f : PACKAGE_FILES) {
        staging.write(f, support::package_file_content(f));
        args.push_back(staging.path(f));
    }
    // ASSERT needs a function returning void and leaves only this one. The calling test goes on
    // without a package.
    ASSERT_EQ(support::run(support::bin("mkpackage"), {.args = args}).status, 0);
}

// Preview and install both get their settings here, so the two runs of a row differ in the word
// plan alone.
Drives::Run install_run(const std::vector<std::string> &args, const std::string &input = "")
{
    Drives::Run r;
    r.args = args;
    r.input = input;
    r.comspec = true;
    return r;
}

void user_startup_files(Drives &d)
{
    d.write("c/CONFIG.SYS", "user's config.sys\r\n");
    d.write("c/AUTOEXEC.BAT", "user's autoexec.bat\r\n");
}

// Named because some setups run the same command line first, to give the row an earlier install to
// work over.
const std::vector<std::string> AURORA = {"auupdate", "c:\\aurora", "c:\\shows"};
const std::vector<std::string> FORCE = {"470instal", "c:\\os", "c:\\shows"};

std::vector<Row> rows()
{
    // The interactive row has no arguments and feeds two line ends as its answers. The preview
    // must still name c:\aurora, so both runs have to read the same input.
    std::vector<Row> r = {
        {"generic OS", {"xxupdate", "c:\\os", "c:\\shows"}, 0},
        {"Aurora Deck", AURORA, 0},
        {"Vortex+", {"vpupdate", "c:\\vortexp", "c:\\shows"}, 0},
        {"Vortex", {"v_update", "c:\\vortex", "c:\\shows"}, 0},
        {"interactive Aurora Deck", {}, 0, nullptr, "\n\n", "make directory c:\\aurora"},
        {"force mode over the user's start-up files", FORCE, 0, user_startup_files, "",
         "copy c:\\config.sys to c:\\os\\config.old"},
        {"force mode without start-up files on C:", FORCE, 0, nullptr, "",
         "keep nothing of c:\\config.sys (there is none)"},
        {"Aurora Deck over an earlier install", AURORA, 0,
         [](Drives &d) { d.run(install_run(AURORA)); }, "", "delete c:\\aurora\\470au.exe"},
        {"force mode repeated", FORCE, 0,
         [](Drives &d) {
             // The user's files must be there before the first force run, which backs them up. The
             // row's own run then finds the package's config.sys on C: and has to keep config.old,
             // not copy over it.
             user_startup_files(d);
             d.run(install_run(FORCE));
         },
         "", "keep c:\\os\\config.old (c:\\config.sys is the package's"},
        {"the log started",
         {"log", "auupdate", "c:\\aurora", "c:\\shows"},
         0,
         nullptr,
         "",
         "add a record of this run to c:\\aurora\\deskprep.log"},
        {"Aurora Deck with its log", AURORA, 0,
         [](Drives &d) {
             // Only this earlier run has the word log. The row's command line lacks it, and the
             // preview must still announce a record because the log exists.
             d.run(install_run({"log", "auupdate", "c:\\aurora", "c:\\shows"}));
         },
         "", "add a record of this run to c:\\aurora\\deskprep.log"},
        {"someone else's file under the log's name",
         {"log", "auupdate", "c:\\aurora", "c:\\shows"},
         0,
         [](Drives &d) {
             d.tree.mkdir("c/aurora");
             // Unless the preview lists a change to this file, any change the install makes to it
             // shows as a "~" line.
             d.write("c/aurora/deskprep.log", "my own notes\r\n");
         }},
        {"show directory inside a new program directory",
         {"auupdate", "c:\\aurora", "c:\\aurora\\shows"},
         0,
         nullptr,
         "",
         "make directory c:\\aurora\\shows"},

        // Refusals: the preview ends with the install's code.
        {"a bad command line", {"auupdate", "c:\\aurora"}, 2},
        {"a drive root", {"auupdate", "c:\\aurora\\..", "c:\\shows"}, 4},
        {"a drive that is not there", {"auupdate", "q:\\aurora", "c:\\shows"}, 4},
        {"a program directory whose parent is missing",
         {"auupdate", "c:\\new\\aurora", "c:\\shows"},
         4,
         nullptr,
         "",
         "The directory above c:\\new\\aurora is missing."},
        {"a show directory whose parent is missing", {"auupdate", "c:\\aurora", "c:\\x\\shows"}, 5},
        {"a show directory that is a file", AURORA, 5,
         [](Drives &d) { d.write("c/shows", "a file"); }},
        {"no package", AURORA, 6, [](Drives &d) { fs::remove(d.host("a/auinstal.z")); }},
        {"a package that does not read", AURORA, 7,
         [](Drives &d) { d.write("a/auinstal.z", "not a package"); }, "",
         "The package cannot be read: auinstal.z is damaged."},
        {"a backup that is not one", FORCE, 7,
         [](Drives &d) {
             // c:\config.sys and config.old now hold different text, so the backup cannot be one
             // of this config.sys. Both runs must end with code 7.
             user_startup_files(d);
             d.tree.mkdir("c/os");
             d.write("c/os/config.old", "someone's file\r\n");
         },
         "", "holds another file as its backup"},
        {"a loader batch file that is a directory", AURORA, 8,
         [](Drives &d) { d.tree.mkdir("c/aurora/aurora.bat"); }},
    };
    return r;
}

class Preview : public ::testing::TestWithParam<Row> {};

TEST_P(Preview, ChangesNothingAndTheInstallDoesWhatItSays)
{
    const Row &row = GetParam();
    Drives d;
    d.put_installer("a/AUINSTAL.EXE");
    put_package(d, "a/auinstal.z");
    d.write("a/lumarc.ssf", std::string(2100, 's'));
    // Comes after the installer and package are in place, because some rows remove auinstal.z or
    // write over it.
    if (row.setup)
        row.setup(d);

    // Taken after setup, which may itself have run an install. This is the tree the preview's
    // lines are applied to later.
    auto before = snapshot(d);
    std::vector<std::string> plan_args = {"plan"};
    plan_args.insert(plan_args.end(), row.args.begin(), row.args.end());
    support::RunResult preview = d.run(install_run(plan_args, row.input));
    // Has to stand before the install, whose own changes would otherwise be laid to the preview.
    EXPECT_EQ(snapshot(d), before) << "the preview changed the drives";
    support::RunResult install = d.run(install_run(row.args, row.input));

    // Each run is held to the row's code, not just to the other run: two runs failing in the same
    // way would agree.
    EXPECT_EQ(preview.status, row.code) << preview.out;
    EXPECT_EQ(install.status, row.code) << install.out;
    EXPECT_NE(preview.out.find("Preview: the install would end with code " +
                               std::to_string(row.code) + ": " + exit_message(row.code) + "\n"),
              std::string::npos)
        << preview.out;
    EXPECT_NE(preview.out.find(row.preview_has), std::string::npos) << preview.out;

    auto expected = as_said(before, preview.out);
    auto after = snapshot(d);
    // Takes over the real content where the preview said only that a file is written. A file the
    // install failed to leave keeps the marker and shows as "-", a directory in its place as "~".
    // count() comes before operator[], which would add the key and turn a "+" into a "~".
    for (auto &[key, content] : after)
        if (content == DIR || !expected.count(key) || expected[key] != WRITTEN)
            continue;
        else
            expected[key] = content;
    EXPECT_EQ(differences(expected, after), "") << preview.out << install.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, Preview, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and wants each one unique. Row names with blanks and signs are
                             // converted, and Vortex+ and Vortex must still differ afterwards.
                             return support::test_name(info.param.name);
                         });

// The installer's own lines of a run are those of the run: a preview
// prints no progress dots and none of the install's waiting lines.
TEST(PreviewOutput, OneLinePerChangeAndNoDots)
{
    Drives d;
    d.put_installer("a/AUINSTAL.EXE");
    put_package(d, "a/auinstal.z");
    d.write("a/lumarc.ssf", "s");
    // The words and the directory are given in upper and mixed case, while the lines expected
    // below are all in lower case.
    support::RunResult preview =
        d.run(install_run({"PLAN", "AUUPDATE", "C:\\Aurora", "c:\\shows"}));
    EXPECT_EQ(preview.status, 0);
    // rfind from position 0 matches only at the very start, so banner, heading and the first three
    // changes must come in exactly this order. What follows them is left open.
    EXPECT_EQ(preview.out.rfind(BANNER + "Preview: nothing is changed. The install would:\n"
                                         "make directory c:\\aurora\n"
                                         "make directory c:\\shows\n"
                                         "copy a:\\auinstal.exe to c:\\aurora\\auinstal.exe\n",
                                0),
              0u)
        << preview.out;
    // Single dots occur in file names, so two in a row are the sign of progress dots.
    EXPECT_EQ(preview.out.find(".."), std::string::npos);
    EXPECT_EQ(preview.out.find("Please wait"), std::string::npos);
}

}  // namespace
}  // namespace installer_test
