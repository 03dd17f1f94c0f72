// The package and list tools' command lines: an option a tool does not
// know is refused the same way by each, with status 2, before it does
// anything, and every help text gives the exit codes.
#include <filesystem>

#include "tools_fixture.h"

namespace tools_test {
namespace {

class CommandLine : public DosTree {};

TEST_F(CommandLine, UnknownOptionsAreRefusedBeforeAnythingIsDone)
{
    // Names that the tools could take as real files, so that a tool reading an option as a name
    // would have something to work on and be noticed.
    put("c/work/abc", "abc");
    put("c/work/-h", "a file named -h");
    // Taken after the files are put, so that it holds just what each row may leave behind.
    const std::vector<std::string> before = tree.list();
    struct {
        const char *tool;
        std::vector<std::string> args;
        int status;
        std::string err;
    } rows[] = {
        {"letmeout", {"-h"}, 2, "letmeout: unknown option -h (try --help)\n"},
        {"letmeout", {"--bogus"}, 2, "letmeout: unknown option --bogus (try --help)\n"},
        {"letmeout", {"-o", "/x"}, 2, "letmeout: unknown option /x (try --help)\n"},
        {"letmeout", {"abc"}, 2, "letmeout: unknown option abc (try --help)\n"},
        {"letmeout", {"-d"}, 2, "letmeout: -d needs a directory (try --help)\n"},
        {"letmeout",
         {"-l", "-o"},
         2,
         "letmeout: -l goes alone, without other options (try --help)\n"},
        {"letmeout",
         {"-d", "c:\\", "/T"},
         2,
         "letmeout: /T goes alone, without other options (try --help)\n"},
        {"mkpackage", {"-h"}, 2, "mkpackage: unknown option -h (try --help)\n"},
        {"mkpackage",
         {"-o", "out.z", "abc", "--bogus"},
         2,
         "mkpackage: unknown option --bogus (try --help)\n"},
        {"mkpackage", {"abc", "-o"}, 2, "mkpackage: -o needs a file name (try --help)\n"},
        // Until now crclist listed "-h" as a file.
        {"crclist", {"-h"}, 2, "crclist: unknown option -h (try --help)\n"},
        {"crclist", {"abc", "--bogus"}, 2, "crclist: unknown option --bogus (try --help)\n"},
        {"crclist", {"/x", "abc"}, 2, "crclist: unknown option /x (try --help)\n"},
        {"crclist", {"--"}, 2, "Usage: CRCLIST [drive:][path]name ... (try --help)\n"},
    };
    // Several rows put the bad option after good arguments. With "-o out.z abc --bogus" the whole
    // line has to be checked before out.z is made, and with "abc --bogus" crclist must not have
    // listed abc yet, as the empty output shows.
    for (auto &row : rows) {
        std::string line = row.tool;
        for (const std::string &a : row.args)
            line += " " + a;
        SCOPED_TRACE(line);
        support::RunResult r = run(tool(row.tool), row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
        // The list holds names, not contents: it shows files made or removed. The same snapshot
        // serves each row, so a file left by one row fails the later ones too.
        EXPECT_EQ(tree.list(), before) << "a file was made";
    }
}

// The host-only tools take the output as GNU tools do, in each of its
// forms, and refuse a long option's missing value as a short one's.
TEST_F(CommandLine, HostToolsTakeTheOutputInEveryGnuForm)
{
    put("c/work/abc.txt", "abc");
    // The input is given by its full host path, while the output name stays relative.
    const std::string file = tree.path("c/work/abc.txt");
    for (const char *name : {"mkpackage", "mkdisk"}) {
        for (const std::vector<std::string> &form : {std::vector<std::string>{"-oout"},
                                                     {"--output=out"},
                                                     {"--output", "out"},
                                                     {"-o", "out"}}) {
            // For "-oout" the list becomes "-oout", then the file; for "--output out" it has three
            // parts. Either way there are at least two, which the trace below relies on.
            std::vector<std::string> args = form;
            args.push_back(file);
            if (std::string(name) == "mkpackage")
                args.insert(args.begin(), "-q");
            SCOPED_TRACE(std::string(name) + " " + args[0] + " " + args[1]);
            std::string out = tree.path("c/work/out");
            // The output of the form before must go first, or its leftover would make the
            // existence check pass for a form that wrote nothing.
            std::filesystem::remove(out);
            support::RunResult r = run(tool(name), args, "c/work", {"/usr/bin", "/bin"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(std::filesystem::exists(out));
        }
        // Here the option comes last, after a valid input, so the missing value is the one thing
        // wrong with the line.
        support::RunResult r = run(tool(name), {file, "--output"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(name) + ": --output needs a file name (try --help)\n");
    }
}

// The command interpreter's own bad command line: no /c.
TEST_F(CommandLine, CommandWithoutSlashCShowsItsUsage)
{
    // Once with nothing at all and once with text that would be a command if /c stood before it.
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"dir"}}) {
        support::RunResult r = run(tool("command"), args);
        EXPECT_EQ(r.status, 2);
        // rfind with position 0 can match only at the very start, so this tests a prefix and
        // leaves the rest of the usage text open.
        EXPECT_EQ(r.err.rfind("Usage: command /c TEXT\n", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// What is not an option is still a name.
TEST_F(CommandLine, CrclistNamesStayNames)
{
    put("c/work/-h", "abc");
    put("c/work/abc", "abc");
    // The first "--" ends the options, so "-h" after it is a name, and so is the second "--". No
    // file has that name, hence the error and status 1, although the other two are still listed.
    // Both hold the same three bytes and so show the same checksum.
    support::RunResult r = run(tool("crclist"), {"abc", "--", "-h", "--"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "9618 abc\r\n9618 -h\r\n");
    EXPECT_EQ(r.err, "crclist: cannot open --\n");
    // A lone "/" or "-" has no option letter after it and is taken as a name. Neither can be
    // opened, and each gets its own message.
    r = run(tool("crclist"), {"/", "-"});
    EXPECT_EQ(r.err, "crclist: cannot open /\ncrclist: cannot open -\n");
}

TEST_F(CommandLine, EveryHelpGivesTheExitCodes)
{
    struct {
        const char *tool;
        const char *option;
        const char *codes;
    } rows[] = {
        {"letmeout", "--help", "Exit status: 0 every file unpacked"},
        {"letmeout", "/?", "Exit status: 0 every file unpacked"},
        {"mkpackage", "--help", "Exit status: 0 the package is written, 1 it is not"},
        {"crclist", "--help", "Exit status: 0 every file listed, 1 "},
        {"crclist", "/?", "Exit status: 0 every file listed, 1 "},
    };
    // The codes are looked for anywhere in the help, so its other text may change freely. Help is
    // a success: status 0, with the text on standard output and nothing on standard error.
    for (auto &row : rows) {
        SCOPED_TRACE(std::string(row.tool) + " " + row.option);
        support::RunResult r = run(tool(row.tool), {row.option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(row.codes), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace tools_test
