// The loader batch files, run for real: the DOS installer installs a
// package (made with mkpackage --dos) whose programs are stand-ins, then
// the loader batch file it wrote runs in DOSBox's own shell, and every path
// of its label flow is checked by what the stand-ins logged (which program
// ran, with which arguments, with which tnt), by what the batch file
// echoed (read back from the screen), by which files it deleted, and by
// the environment that "set" shows afterwards.
//
// All of it runs at the top level of DOSBox's shell, from the harness's
// batch file: a nested "COMMAND /C" would stop after the first batch file
// called from it ends (install.bat), and DOSBox's shell cannot redirect the
// output of a called batch file, hence the screen.
//
// "mode" is no command of DOSBox 0.74-3 ("Illegal command"): a stand-in
// MODE.EXE is first on the PATH, so its run is logged too.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/products.h"
#include "support.h"
#include "tests/dosbox/dosbox_harness.h"

namespace {

namespace fs = std::filesystem;

// A product as the loader test runs it, from the installer's own table.
struct Product {
    std::string keyword;
    std::string dir;      // the program directory, as given to the installer
    std::string program;  // its product program, as the stand-in logs it
    std::string batch;    // the loader batch file
    std::string check;    // hwprobe's arguments
    bool vortex;          // product type 1: tnt is not touched
};

const char FULL_CHECK[] = "silent vga cmos cpu= 4 dos= 5 ram= 500 xms= 3000";
const char LOWER_CHECK[] = "silent vga cpu= 3 dos= 3 ram= 450 xms= 1000";

// Every update keyword's product; a force row writes the batch file of the
// product it installs, which its update row covers.
const std::vector<Product> &test_products()
{
    static const std::vector<Product> list = [] {
        std::vector<Product> out;
        for (int i = 0; i < product_count; i++) {
            const product &p = products[i];
            if (p.force)
                continue;
            out.push_back({p.keyword, *p.default_program_dir ? p.default_program_dir : "c:\\os",
                           support::upper(p.program_name), p.loader_batch,
                           p.lower_requirements ? LOWER_CHECK : FULL_CHECK, p.product_type == 1});
        }
        return out;
    }();
    return list;
}

const Product &aurora()
{
    for (const Product &product : test_products())
        if (product.batch == "aurora.bat")
            return product;
    throw std::logic_error("no Aurora Deck in the table of products");
}

// One path through the label flow.
struct Path {
    const char *name;
    // Exit codes by run, as CODES.TXT takes them; "P" stands for the
    // product program's name.
    const char *check_codes;    // hwprobe's
    const char *product_codes;  // the product program's
    // What ran, in order: C hwprobe, P introvue and the product program,
    // I install.bat, T 470test.exe, M mode.
    const char *runs;
    const char *screen;        // what the batch file echoed
    bool install_bat = false;  // put install.bat into the directory it is run from
    bool test_exe = false;     // and 470test.exe
    // Run from the root of C (install.bat there, another in the program
    // directory) rather than from the program directory.
    bool from_root = false;
    bool tnt_unset = false;  // tnt not set before the run
};

const char NO_PC[] = "Error: program cannot be run on this PC\r\n";

const Path COMMON_PATHS[] = {
    {"the PC fails the check", "1", "", "C", NO_PC},
    {"exit code 0", "", "0", "CPM", ""},
    {"exit code 11 runs install.bat, deletes it and starts again", "", "11 0", "CPICPM", "", true},
    {"exit code 18 runs 470test.exe and starts again", "", "18 0", "CPTCPM", "", false, true},
    {"exit code 7 is reported", "", "7", "CPM", "Error: program terminated with exit code 7\r\n"},
    {"exit code 25 is reported as 20", "", "25", "CPM",
     "Error: program terminated with exit code 20\r\n"},
};

const Path MORE_PATHS[] = {
    {"the PC fails the check with code 255", "255", "", "C", NO_PC},
    {"exit code 11 without install.bat starts again", "", "11 0", "CPCPM", ""},
    {"exit code 18 without 470test.exe starts again", "", "18 0", "CPCPM", ""},
    {"exit code 11 then 18 then 1", "", "11 18 1", "CPICPTCPM",
     "Error: program terminated with exit code 1\r\n", true, true},
    {"exit code 19 is reported", "", "19", "CPM",
     "Error: program terminated with exit code 19\r\n"},
    {"exit code 20 is reported", "", "20", "CPM",
     "Error: program terminated with exit code 20\r\n"},
    {"exit code 255 is reported as 20", "", "255", "CPM",
     "Error: program terminated with exit code 20\r\n"},
    {"install.bat is looked for where the batch file is run", "", "11 0", "CPICPM", "", true, false,
     true},
    {"tnt unset before stays unset", "", "0", "CPM", "", false, false, false, true},
};

struct Row {
    const Product *product;
    const Path *path;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.product->batch << ": " << row.path->name;
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    for (const Product &product : test_products())
        for (const Path &path : COMMON_PATHS)
            r.push_back({&product, &path});
    for (const Path &path : MORE_PATHS)
        r.push_back({&aurora(), &path});
    return r;
}

using support::slurp;
using support::upper;

// The lines of "set" output for the variables the batch file uses.
std::string loader_variables(const std::string &set_output)
{
    std::string out;
    std::istringstream in(set_output);
    for (std::string line; std::getline(in, line);)
        for (const char *name : {"TNT=", "TNTOLD=", "EL="})
            if (line.rfind(name, 0) == 0)
                out += line + "\n";
    return out;
}

class LoaderUnderDosBox : public ::testing::TestWithParam<Row> {};

TEST_P(LoaderUnderDosBox, FollowsItsLabels)
{
    const Product &product = *GetParam().product;
    const Path &path = *GetParam().path;
    std::string why;
    if (dosbox::find_dosbox(&why).empty())
        GTEST_SKIP() << why;

    fs::path dos = dosbox::product_programs();
    for (const char *name : {"DESKPREP.EXE", "LETMEOUT.EXE", "ATTRIB.EXE"})
        if (!fs::exists(dos / name))
            GTEST_SKIP() << name << " is not part of this DOS build";
    dosbox::Machine machine;
    fs::path standin = dosbox::harness_programs() / "STANDIN.EXE";
    fs::path y = machine.harness_dir();
    fs::create_directories(y / "BIN");
    fs::copy_file(standin, y / "BIN" / "STANDIN.EXE");
    fs::copy_file(standin, y / "BIN" / "MODE.EXE");
    fs::copy_file(dosbox::harness_programs() / "SCREEN.EXE", y / "BIN" / "SCREEN.EXE");
    fs::copy_file(dos / "ATTRIB.EXE", y / "BIN" / "ATTRIB.EXE");

    // The floppy: the DOS installer and a package of stand-ins.
    machine.copy_in(dos / "DESKPREP.EXE", "A:\\AUINSTAL.EXE");
    machine.write_file("A:\\lumarc.ssf", "settings");
    support::TempTree staging;
    support::RunOptions make;
    make.args = {"-o", (fs::path(staging.root()) / "auinstal.z").string(), "--dos"};
    for (const char *name : {"470os.exe", "479os.exe", "hwprobe.exe", "introvue.exe"}) {
        fs::copy_file(standin, fs::path(staging.path(name)));
        make.args.push_back(staging.path(name));
    }
    for (const char *name :
         {"470os.pif", "479os.pif", "470os.vin", "479os.vin", "470au.vin", "470vp.vin"}) {
        staging.write(name, std::string(name) + "\r\n");
        make.args.push_back(staging.path(name));
    }
    support::RunResult made = support::run(support::bin("mkpackage"), make);
    ASSERT_EQ(made.status, 0) << made.err;
    machine.copy_in(staging.path("auinstal.z"), "A:\\auinstal.z");

    std::string program_dir = upper(product.dir);  // C:\AURORA
    std::string run_dir = path.from_root ? "C:\\" : program_dir;
    fs::create_directories(machine.host_path(program_dir));
    const char install_bat[] = "Y:\\BIN\\STANDIN.EXE install.bat\r\n";
    if (path.install_bat)
        machine.write_file(run_dir + "\\INSTALL.BAT", install_bat);
    if (path.from_root)
        machine.write_file(program_dir + "\\INSTALL.BAT", install_bat);
    if (path.test_exe)
        machine.copy_in(standin, run_dir + "\\470TEST.EXE");
    std::string codes;
    if (*path.check_codes)
        codes += std::string("HWPROBE ") + path.check_codes + "\r\n";
    if (*path.product_codes)
        codes += product.program + " " + path.product_codes + "\r\n";
    support::write_file((y / "CODES.TXT").string(), codes);

    std::vector<std::string> lines = {
        "@echo off",
        "set STANDIN=Y:\\",
        "set PATH=Y:\\BIN;Z:\\",
        std::string("Y:\\RUNNER.EXE A:\\AUINSTAL.EXE ") + product.keyword + " " + product.dir +
            " c:\\shows",
    };
    if (!path.tnt_unset)
        lines.push_back("set tnt=abc");
    lines.push_back("set tntold=keep");
    lines.push_back("C:");
    lines.push_back("cd " + run_dir.substr(2));
    lines.push_back("cls");
    lines.push_back("call " + product.dir + "\\" + product.batch);
    lines.push_back("Y:\\BIN\\SCREEN.EXE Y:\\SCREEN.TXT");
    lines.push_back("set > Y:\\ENV.TXT");
    dosbox::Outcome run = machine.run_batch(lines);
    ASSERT_EQ(run.problem, "") << run.log;
    // The runner's first line is the exit code; the directories follow.
    std::string rc = slurp(y / "RC.TXT");
    ASSERT_EQ(rc.substr(0, rc.find('\n') + 1), "0\r\n") << "the install failed:\n"
                                                        << slurp(y / "OUT.TXT");

    // tnt as the programs see it: cleared for the run, except by Vortex's
    // batch file, which leaves it alone.
    std::string tnt;
    if (!path.tnt_unset && product.vortex)
        tnt = " tnt=[abc]";
    std::string expected_log;
    std::string program_name = product.program;
    for (char &c : program_name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *step = path.runs; *step; ++step) {
        switch (*step) {
        case 'C':
            expected_log += std::string("HWPROBE [") + product.check + "]" + tnt + "\r\n";
            break;
        case 'P':
            expected_log += "INTROVUE [" + program_name + ".vin]" + tnt + "\r\n";
            expected_log += product.program + " [c:\\shows\\]" + tnt + "\r\n";
            break;
        case 'I':
            expected_log += "STANDIN [install.bat]" + tnt + "\r\n";
            break;
        case 'T':
            expected_log += "470TEST []" + tnt + "\r\n";
            break;
        case 'M':
            expected_log += "MODE [co80]" + tnt + "\r\n";
            break;
        }
    }
    EXPECT_EQ(slurp(y / "LOG.TXT"), expected_log);
    EXPECT_EQ(slurp(y / "SCREEN.TXT"), path.screen);

    // Afterwards tnt has its value back and tntold and el are gone; the
    // Vortex batch file touches neither tnt nor tntold.
    std::string variables;
    if (!path.tnt_unset)
        variables += "TNT=abc\n";
    if (product.vortex)
        variables += "TNTOLD=keep\n";
    EXPECT_EQ(loader_variables(dosbox::host_newlines(slurp(y / "ENV.TXT"))), variables);

    // install.bat is gone once it has run; one elsewhere stays.
    if (path.install_bat)
        EXPECT_FALSE(machine.read_file(run_dir + "\\INSTALL.BAT")) << "install.bat is still there";
    if (path.from_root)
        EXPECT_EQ(machine.read_file(program_dir + "\\INSTALL.BAT"), install_bat);
}

INSTANTIATE_TEST_SUITE_P(Paths, LoaderUnderDosBox, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return support::test_name(std::string(info.param.product->batch) +
                                                       "_" + info.param.path->name);
                         });

}  // namespace
