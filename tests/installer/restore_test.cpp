// deskprep restore PROGDIR: the start-up files a force run replaced, put
// back from the program directory's backups.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fixture.h"
#include "product_package.h"

namespace installer_test {
namespace {

// Different from each other and from one another's backups, so a file put back under the wrong
// name shows up in the comparison.
const std::string USER_CONFIG = "FILES=40\r\nBUFFERS=20\r\n";
const std::string USER_AUTOEXEC = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
// The same function fills the package built in RestoreAfterForce, so a real force run must leave
// exactly these bytes on C:.
const std::string PACKAGE_CONFIG = support::package_file_content("config.sys");
const std::string PACKAGE_AUTOEXEC = support::package_file_content("autoexec.bat");

Drives::Run run_of(const std::vector<std::string> &args)
{
    Drives::Run r;
    r.args = args;
    r.comspec = true;
    return r;
}

// C: as a force run into c:\os leaves it over the user's own files.
void after_a_force_run(Drives &d)
{
    // The state is written by hand, so the rows need neither a package nor a force run that works.
    // The root holds the package's files and c:\os the user's, under the .old names.
    d.tree.mkdir("c/os");
    d.write("c/config.sys", PACKAGE_CONFIG);
    d.write("c/autoexec.bat", PACKAGE_AUTOEXEC);
    d.write("c/os/config.old", USER_CONFIG);
    d.write("c/os/autoexec.old", USER_AUTOEXEC);
}

// setup may be null, which leaves a drive with nothing but the installer's. A row without then
// checks the code and the output alone.
struct Row {
    std::string name;
    std::vector<std::string> args;
    std::function<void(Drives &)> setup;
    int code;
    std::string out_has;
    // Afterwards, below the tree: content, or nothing for a file that is gone.
    std::map<std::string, std::optional<std::string>> then = {};
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

const std::vector<std::string> RESTORE = {"restore", "c:\\os"};

std::vector<Row> rows()
{
    // The first row also wants config.old still there after it was put back, and the journal and
    // the $$n and $$o files gone.
    return {
        {"after a force run",
         RESTORE,
         after_a_force_run,
         0,
         "c:\\config.sys is back from c:\\os\\config.old; the one it replaced is "
         "c:\\os\\config.bak.\n......\nc:\\autoexec.bat is back from c:\\os\\autoexec.old; the one "
         "it "
         "replaced is c:\\os\\autoexec.bak.\nStart-up files restored.\n",
         {{"c/config.sys", USER_CONFIG},
          {"c/autoexec.bat", USER_AUTOEXEC},
          {"c/os/config.bak", PACKAGE_CONFIG},
          {"c/os/autoexec.bak", PACKAGE_AUTOEXEC},
          {"c/os/config.old", USER_CONFIG},
          {"c/deskprep.jnl", std::nullopt},
          {"c/config.$$n", std::nullopt},
          {"c/config.$$o", std::nullopt}}},
        {"in upper case, with only one backup, and the root file gone",
         {"RESTORE", "C:\\OS\\"},
         [](Drives &d) {
             d.tree.mkdir("c/os");
             // With no c:\config.sys there is nothing to set aside, so the row wants config.old
             // put back and no config.bak made.
             d.write("c/os/config.old", USER_CONFIG);
         },
         0,
         "c:\\config.sys is back from c:\\os\\config.old",
         {{"c/config.sys", USER_CONFIG}, {"c/os/config.bak", std::nullopt}}},
        {"a second restore finds the backups in place", RESTORE,
         [](Drives &d) {
             after_a_force_run(d);
             // The root files now equal their backups byte for byte, and the restore has to say so
             // and still end with code 0.
             d.write("c/config.sys", USER_CONFIG);
             d.write("c/autoexec.bat", USER_AUTOEXEC);
         },
         0,
         "c:\\config.sys holds c:\\os\\config.old already.\n"
         "c:\\autoexec.bat holds c:\\os\\autoexec.old already.\nStart-up files restored.\n"},
        {"nothing to restore",
         RESTORE,
         [](Drives &d) {
             d.tree.mkdir("c/os");
             d.write("c/config.sys", USER_CONFIG);
         },
         1,
         "\nc:\\os holds no config.old or autoexec.old.\nNothing to restore.\n",
         {{"c/config.sys", USER_CONFIG}}},
        {"no directory", {"restore"}, nullptr, 2, outcome(2)},
        {"two directories", {"restore", "c:\\os", "c:\\x"}, nullptr, 2, outcome(2)},
        {"a drive root",
         {"restore", "c:\\"},
         nullptr,
         4,
         "The program directory cannot be the root of a drive.\n"
         "Error: Start-up files not restored.\n"},
        {"a backup a force run was cut off writing",
         RESTORE,
         [](Drives &d) {
             after_a_force_run(d);
             // This file and the partial autoexec.$$$ are all that differs from the first row, so
             // they alone make autoexec.old count as not whole. The zeros are built by count
             // because a literal would end at the first one. Neither start-up file may change,
             // though config.old is in order.
             d.write("c/os/startup.$$$", std::string("DPN1") + std::string(18, '\0'));
             d.write("c/os/autoexec.$$$", "@ECHO");
         },
         7,
         "c:\\os\\autoexec.old is not whole: a force run was cut short while writing it.\n",
         {{"c/config.sys", PACKAGE_CONFIG}, {"c/autoexec.bat", PACKAGE_AUTOEXEC}}},
        {"a backup that is a directory",
         RESTORE,
         [](Drives &d) {
             after_a_force_run(d);
             // The file has to go before a directory can take its name. config.sys must stay the
             // package's too: one unreadable backup holds back both files.
             fs::remove(d.host("c/os/autoexec.old"));
             d.tree.mkdir("c/os/autoexec.old");
         },
         7,
         "c:\\os\\autoexec.old cannot be read.\n",
         {{"c/config.sys", PACKAGE_CONFIG}}},
        {"someone's config.bak is kept",
         RESTORE,
         [](Drives &d) {
             after_a_force_run(d);
             // A restore sets the replaced config.sys aside under this name. With other content
             // already there it has to stop with code 7, since going on would cost the user that
             // file.
             d.write("c/os/config.bak", "mine");
         },
         7,
         "c:\\config.sys was left as it was: c:\\os\\config.bak is in the way, and is kept.\n",
         {{"c/config.sys", PACKAGE_CONFIG}, {"c/os/config.bak", "mine"}}},
    };
}

class Restore : public ::testing::TestWithParam<Row> {};

TEST_P(Restore, PutsBackOnlyWholeBackups)
{
    const Row &row = GetParam();
    Drives d;
    d.put_installer("a/AUINSTAL.EXE");
    // Calling an empty std::function throws, so rows with a null setup are passed over here.
    if (row.setup)
        row.setup(d);
    support::RunResult r = d.run(run_of(row.args));
    EXPECT_EQ(r.status, row.code) << r.out;
    EXPECT_NE(r.out.find(row.out_has), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Install successfull."), std::string::npos);
    // A path with no content must be gone. For the others, existence is checked first, so that a
    // missing file is reported as such and never read.
    for (const auto &[path, content] : row.then) {
        if (!content)
            EXPECT_FALSE(d.exists(path)) << path << " is left";
        else if (!d.exists(path))
            ADD_FAILURE() << path << " is gone";
        else
            EXPECT_EQ(d.read(path), *content) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Restore, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return support::test_name(info.param.name);
                         });

// Over the user's own start-up files, a restore (with nothing to restore),
// a force run and a restore leave them as they were, byte for byte; so
// does a second force run and restore after that.
TEST(RestoreAfterForce, LeavesTheUsersOwnFiles)
{
    Drives d;
    d.put_installer("a/AUINSTAL.EXE");
    support::TempTree staging;
    std::vector<std::string> args = {"-q", "-o", d.host("a/auinstal.z")};
    for (const std::string &f : support::PACKAGE_FILES) {
        staging.write(f, support::package_file_content(f));
        args.push_back(staging.path(f));
    }
    ASSERT_EQ(support::run(support::bin("mkpackage"), {.args = args}).status, 0);
    d.write("c/config.sys", USER_CONFIG);
    d.write("c/autoexec.bat", USER_AUTOEXEC);

    // Nothing has made c:\os yet, so there are no backups and the restore must end with code 1.
    EXPECT_EQ(d.run(run_of(RESTORE)).status, 1);
    // The second round starts with config.old and config.bak left by the first. The force run must
    // accept that backup, and the restore must get past a config.bak of its own making, unlike the
    // foreign one in the rows above.
    for (int round = 0; round < 2; round++) {
        support::RunResult force = d.run(run_of({"470instal", "c:\\os", "c:\\shows"}));
        ASSERT_EQ(force.status, 0) << force.out;
        // Shows that the force run really replaced the file. Without this, the comparison after
        // the restore would also pass if neither run had done anything.
        EXPECT_EQ(d.read("c/config.sys"), PACKAGE_CONFIG);
        support::RunResult restore = d.run(run_of(RESTORE));
        EXPECT_EQ(restore.status, 0) << restore.out;
        EXPECT_EQ(d.read("c/config.sys"), USER_CONFIG) << "round " << round;
        EXPECT_EQ(d.read("c/autoexec.bat"), USER_AUTOEXEC) << "round " << round;
    }
}

}  // namespace
}  // namespace installer_test
