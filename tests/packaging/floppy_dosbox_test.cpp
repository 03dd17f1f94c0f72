// The README's installation floppy, run as written: its shell recipe makes
// the image, and DOSBox installs from it mounted as A: (imgmount, DOSBox's
// own FAT driver), as users do; then verifile passes on what was
// installed. The fleet section's UPDATE.BAT runs from such a disk, and its
// log and branches are what the README says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "packaging.h"
#include "tests/dosbox/dosbox_harness.h"

namespace packaging {
namespace {

namespace fs = std::filesystem;

const char FLOPPY_HEADING[] = "### An installation floppy";
const char FLEET_HEADING[] = "### Updates across a fleet";
const char MOUNT_IMAGE[] = "imgmount a y:\\disk.img -t floppy";

class FromAFloppy : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string why;
        if (dosbox::find_dosbox(&why).empty())
            GTEST_SKIP() << why;
        if (!dos_build())
            GTEST_SKIP() << "the DOS programs are not built";
    }
};

// A directory in which the README's commands run as they do at the top of
// the repository after a build: build/ and samples/ are the real ones.
void repository_view(const support::TempTree &tree)
{
    fs::create_directory_symlink(BUILD_DIR, tree.path("build"));
    fs::create_directory_symlink(source("samples"), tree.path("samples"));
}

std::string log_of(dosbox::Machine &machine)
{
    return dosbox::host_newlines(machine.read_file("C:\\UPDATE.LOG").value_or("(no log)"));
}

TEST_F(FromAFloppy, TheReadmeRecipeMakesADiskThatDosboxInstallsFrom)
{
    std::vector<std::string> recipe = readme_block(FLOPPY_HEADING, "sh");
    ASSERT_FALSE(recipe.empty()) << "no sh block under " << FLOPPY_HEADING;
    ASSERT_EQ(recipe.back(), "dosbox -c \"imgmount a auinstal.img -t floppy\" -c \"mount c c\" -c "
                             "\"a:\" -c \"auinstal\"")
        << "the harness runs what the last line does";

    // Every line but the interactive DOSBox session, through a shell, and
    // again: a user repeats a recipe after a change.
    support::TempTree tree;
    repository_view(tree);
    std::string script = "set -e\n";
    for (size_t i = 0; i + 1 < recipe.size(); i++)
        script += recipe[i] + "\n";
    for (const char *time : {"first", "second"}) {
        support::RunResult made = run("sh", {"-c", script}, tree.root());
        ASSERT_EQ(made.status, 0) << time << " run\n" << made.out << made.err;
    }
    EXPECT_EQ(
        floppy_root(tree.path("auinstal.img")),
        (std::vector<std::string>{"AUINSTAL.EXE", "AUINSTAL.Z", "LUMARC.SSF", "VERIFILE.EXE"}));

    // auinstal from A:, both answers the defaults; then verifile there.
    dosbox::Machine machine;
    machine.drive('C');
    fs::copy_file(tree.path("auinstal.img"), machine.harness_dir() / "DISK.IMG");
    dosbox::RunOptions options;
    options.batch_lines = {MOUNT_IMAGE};
    options.stdin_text = "\r\n\r\n";
    dosbox::Outcome install = machine.run("A:\\AUINSTAL.EXE", "", options);
    ASSERT_EQ(install.problem, "") << install.log;
    EXPECT_EQ(install.exit_code, 0) << install.out << install.log;
    EXPECT_NE(install.out.find("Install successfull."), std::string::npos) << install.out;

    options.stdin_text.reset();
    options.current_dir = "C:\\AURORA";
    dosbox::Outcome verify = machine.run("A:\\VERIFILE.EXE", "", options);
    ASSERT_EQ(verify.problem, "") << verify.log;
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("[8] files checked"), std::string::npos) << verify.out;
}

struct Disk {
    const char *name;
    const char *listed_for;        // the product mkcrcfile lists the package for
    bool package = true;           // AUINSTAL.Z on the disk
    std::vector<std::string> log;  // lines the log must hold, in this order
    const char *last;              // its last line
    const char *recorded;          // the end of the run's record in DESKPREP.LOG
};

TEST_F(FromAFloppy, TheFleetBatchFileLogsEachOutcomeAndBranchesOnIt)
{
    std::vector<std::string> batch = readme_block(FLEET_HEADING, "bat");
    ASSERT_FALSE(batch.empty()) << "no bat block under " << FLEET_HEADING;
    std::string update;
    for (const std::string &line : batch)
        update += line + "\r\n";
    // How AUTOEXEC.BAT runs it: whatever follows still runs.
    std::vector<std::string> caller = readme_block(FLEET_HEADING, "bat", 1);
    ASSERT_EQ(caller.size(), 1u) << "no bat block for AUTOEXEC.BAT under " << FLEET_HEADING;

    const Disk disks[] = {
        {"a good disk",
         "auupdate",
         true,
         {"Install successfull.", "[8] files checked"},
         "UPDATE OK",
         ";0;Install successfull.;"},
        {"a disk without its package",
         "auupdate",
         false,
         {"Error: Cannot copy to program directory."},
         "UPDATE FAILED: install",
         ";6;Error: Cannot copy to program directory.;"},
        {"a list made for another product",
         "vpupdate",
         true,
         {"Install successfull.", "File     470vp.exe is different!\a"},
         "UPDATE FAILED: verify",
         ";0;Install successfull.;"},
    };
    for (const Disk &disk : disks) {
        support::TempTree tree;
        std::vector<std::string> args = {disk.listed_for};
        for (const std::string &file : sample_product())
            args.push_back(file);
        support::RunResult list = run(support::bin("mkcrcfile"), args);
        ASSERT_EQ(list.status, 0) << list.err;
        tree.write("product/crcfile.crc", list.out);
        args = {"--dos", "-o", tree.path("floppy/AUINSTAL.Z"), tree.path("product/crcfile.crc")};
        for (const std::string &file : sample_product())
            args.push_back(file);
        tree.mkdir("floppy");
        ASSERT_EQ(run(support::bin("mkpackage"), args).status, 0);
        if (!disk.package)
            fs::remove(tree.path("floppy/AUINSTAL.Z"));
        tree.write("floppy/AUINSTAL.EXE", support::read_file(build("dos/DESKPREP.EXE")));
        tree.write("floppy/VERIFILE.EXE", support::read_file(build("dos/VERIFILE.EXE")));
        tree.write("floppy/LUMARC.SSF", support::read_file(source("samples/lumarc.ssf")));
        tree.write("floppy/UPDATE.BAT", update);

        dosbox::Machine machine;
        machine.drive('C');
        args = {"-o", (machine.harness_dir() / "DISK.IMG").string()};
        for (const std::string &file : tree.list())
            if (file.rfind("floppy/", 0) == 0 && file != "floppy/")
                args.push_back(tree.path(file));
        support::RunResult made = run(support::bin("mkdisk"), args);
        ASSERT_EQ(made.status, 0) << made.err;

        dosbox::Outcome run =
            machine.run_batch({"@echo off", MOUNT_IMAGE, "c:", caller[0], "echo.> c:\\after.txt"});
        ASSERT_EQ(run.problem, "") << run.log;
        EXPECT_TRUE(machine.read_file("C:\\AFTER.TXT").has_value())
            << disk.name << ": the line after " << caller[0] << " did not run";
        std::string log = log_of(machine);
        size_t at = 0;
        for (const std::string &line : disk.log) {
            size_t found = log.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << disk.name << ": no \"" << line << "\" in\n"
                                                << log;
            at = found == std::string::npos ? at : found;
        }
        EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), std::string(disk.last) + "\n")
            << disk.name << ":\n"
            << log;
        std::string record = machine.read_file("C:\\AURORA\\DESKPREP.LOG").value_or("(no log)");
        std::string end = std::string(disk.recorded) + "\r\n";
        EXPECT_TRUE(record.size() > end.size() &&
                    record.compare(record.size() - end.size(), end.size(), end) == 0)
            << disk.name << ":\n"
            << record;
    }
}

// The fleet section's trial on one machine, line by line from the disk:
// each line's output is kept in a file of its own, and each run of the
// installer must end with exit code 0. The machine's own start-up files are back on C: at the end,
// and the log holds the force run and the restore.
TEST_F(FromAFloppy, TheTrialOfAForceUpdateRunsAsWritten)
{
    std::vector<std::string> session = readme_block(FLEET_HEADING, "bat", 2);
    ASSERT_EQ(session.size(), 5u) << "no bat block for the trial under " << FLEET_HEADING;
    support::TempTree tree;
    std::vector<std::string> args = {"--dos", "-o", tree.path("floppy/AUINSTAL.Z")};
    for (const std::string &file : sample_product())
        args.push_back(file);
    tree.mkdir("floppy");
    ASSERT_EQ(run(support::bin("mkpackage"), args).status, 0);
    tree.write("floppy/AUINSTAL.EXE", support::read_file(build("dos/DESKPREP.EXE")));
    tree.write("floppy/LUMARC.SSF", support::read_file(source("samples/lumarc.ssf")));

    dosbox::Machine machine;
    const std::string CONFIG = "FILES=40\r\n";
    const std::string AUTOEXEC = "@ECHO OFF\r\n";
    machine.drive('C');
    machine.write_file("C:\\CONFIG.SYS", CONFIG);
    machine.write_file("C:\\AUTOEXEC.BAT", AUTOEXEC);
    args = {"-o", (machine.harness_dir() / "DISK.IMG").string()};
    for (const std::string &file : tree.list())
        if (file.rfind("floppy/", 0) == 0 && file != "floppy/")
            args.push_back(tree.path(file));
    ASSERT_EQ(run(support::bin("mkdisk"), args).status, 0);

    std::vector<std::string> lines = {"@echo off", MOUNT_IMAGE, "c:"};
    for (size_t i = 0; i < session.size(); i++) {
        lines.push_back(session[i] + " > c:\\out" + std::to_string(i) + ".txt");
        if (session[i].rfind("a:\\auinstal ", 0) == 0)
            lines.push_back("if errorlevel 1 echo failed> c:\\failed" + std::to_string(i) + ".txt");
    }
    dosbox::Outcome ran = machine.run_batch(lines);
    ASSERT_EQ(ran.problem, "") << ran.log;
    std::vector<std::string> out;
    for (size_t i = 0; i < session.size(); i++) {
        std::string n = std::to_string(i);
        out.push_back(dosbox::host_newlines(
            machine.read_file("C:\\OUT" + n + ".TXT").value_or("(no output)")));
        // The shell may make the file of the redirection whether or not
        // the echo runs.
        EXPECT_EQ(machine.read_file("C:\\FAILED" + n + ".TXT").value_or(""), "")
            << session[i] << " ended with an error:\n"
            << out[i];
    }
    EXPECT_NE(out[0].find("copy c:\\config.sys to c:\\tx\\config.old\n"), std::string::npos)
        << out[0];
    EXPECT_NE(out[0].find("add a record of this run to c:\\tx\\deskprep.log\n"), std::string::npos)
        << out[0];
    EXPECT_NE(out[1].find("Install successfull."), std::string::npos) << out[1];
    EXPECT_NE(out[2].find("Product:           OS\n"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("Start-up files restored."), std::string::npos) << out[3];
    EXPECT_NE(out[4].find(";force;c:\\tx\\;c:\\shows\\;config.sys replaced, autoexec.bat "
                          "replaced;0;Install successfull.;\n"),
              std::string::npos)
        << out[4];
    EXPECT_NE(out[4].find(";restore;c:\\tx\\;-;config.sys restored, autoexec.bat restored;0;"
                          "Start-up files restored.;\n"),
              std::string::npos)
        << out[4];
    EXPECT_EQ(machine.read_file("C:\\CONFIG.SYS").value_or(""), CONFIG);
    EXPECT_EQ(machine.read_file("C:\\AUTOEXEC.BAT").value_or(""), AUTOEXEC);
}

}  // namespace
}  // namespace packaging
