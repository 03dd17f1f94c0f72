// The host command interpreter, through the real binary: which program a
// name starts, redirections, exit status, no host shell, batch files.
#include <unistd.h>

#include <filesystem>

#include "tools_fixture.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

class Command : public DosTree {};

// --- Which program a name starts -----------------------------------------

struct LookupCase {
    // Also the row's test name, by way of test_name, so it has to stay unique among the rows even
    // after punctuation and blanks become '_'.
    const char *what;
    std::vector<std::string> probes;  // copies of the probe, below the root
    std::vector<std::string> path;    // PATH, directories below the root
    std::string name;                 // the command name
    // Given below the root in the file's real letter case, which may differ from the case typed in
    // the command.
    std::string expected;             // the probe that runs; "" for none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LookupCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.what;
}

class CommandLookup : public Command, public ::testing::WithParamInterface<LookupCase> {};

// Every candidate is a copy of the same probe, so the output alone cannot tell them apart by
// content. Asked with --whoami, the copy that runs prints the path it was started by, and that
// path is compared with the expected one.
TEST_P(CommandLookup, StartsTheProgramDosWould)
{
    const LookupCase &c = GetParam();
    for (const std::string &p : c.probes)
        put_probe(p);
    support::RunResult r = command(c.name + " --whoami", c.path);
    // Nothing may run here: one fixed message on standard error, status 1 and no output.
    if (c.expected.empty()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Bad command or file name\n");
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // Stops the test before the characters below are taken from an empty string.
    ASSERT_FALSE(r.out.empty());
    // Drops the newline that ends the probe's line.
    std::string argv0 = r.out.substr(0, r.out.size() - 1);
    // The program gets its own absolute host path, to find its own file.
    EXPECT_EQ(argv0[0], '/');
    // Both sides are made canonical because the temporary directory may be reached through a
    // symbolic link, which would make equal files differ as text.
    EXPECT_EQ(fs::canonical(argv0), fs::canonical(tree.path(c.expected)));
}

// Unqualified names start from C:\WORK. The rows set two orders against each other: within a
// directory .com comes before .exe and .exe before .bat, but the directory decides first. So
// prog.exe in the current directory wins over bin1/prog.com, and bin2/prog.exe over bin3/prog.com.
// A name with a path in it, such as sub\prog, is looked up in that place alone, even when PATH has
// a match.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLookup,
    ::testing::Values(
        LookupCase{"com before exe",
                   {"c/work/prog.com", "c/work/prog.exe"},
                   {},
                   "prog",
                   "c/work/prog.com"},
        LookupCase{"exe before bat",
                   {"c/work/prog.exe", "c/work/prog.bat"},
                   {},
                   "prog",
                   "c/work/prog.exe"},
        LookupCase{
            "names are not case-sensitive", {"c/work/PROG.EXE"}, {}, "Prog", "c/work/PROG.EXE"},
        LookupCase{
            "nor are extensions given", {"c/work/prog.exe"}, {}, "PROG.EXE", "c/work/prog.exe"},
        LookupCase{"a given extension is kept",
                   {"c/work/prog.com", "c/work/prog.exe"},
                   {},
                   "prog.exe",
                   "c/work/prog.exe"},
        LookupCase{"current directory before PATH, whatever the extension",
                   {"c/work/prog.exe", "bin1/prog.com"},
                   {"bin1"},
                   "prog",
                   "c/work/prog.exe"},
        LookupCase{"PATH in its order",
                   {"bin2/prog.exe", "bin3/prog.com"},
                   {"bin1", "bin2", "bin3"},
                   "prog",
                   "bin2/prog.exe"},
        LookupCase{
            "a relative DOS path", {"c/work/sub/prog.exe"}, {}, "sub\\prog", "c/work/sub/prog.exe"},
        LookupCase{"a drive path", {"c/tools/Prog.Exe"}, {}, "c:\\TOOLS\\prog", "c/tools/Prog.Exe"},
        LookupCase{
            "a path is not searched along PATH", {"bin1/prog.exe"}, {"bin1"}, "sub\\prog", ""},
        LookupCase{
            "only .com, .exe and .bat are programs", {"c/work/prog.txt"}, {}, "prog.txt", ""},
        LookupCase{"absent everywhere", {"bin1/other.exe"}, {"bin1"}, "prog", ""}),
    [](const ::testing::TestParamInfo<LookupCase> &info) {
        // GoogleTest accepts only letters, digits and '_' in these names and refuses duplicates.
        return support::test_name(info.param.what);
    });

TEST_F(Command, ADirectoryIsNotAProgram)
{
    // With .com tried first, the directory would be the match if only the name counted; the lookup
    // has to pass over it and go on to prog.exe.
    tree.mkdir("c/work/prog.com");
    put_probe("c/work/prog.exe");
    support::RunResult r = command("prog --whoami");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::path(r.out.substr(0, r.out.size() - 1)).filename(), "prog.exe");
}

TEST_F(Command, RunsAProgramWithoutExecuteBits)
{
    put_probe("c/work/prog.exe");
    // Checks the test's own premise: if the copied probe had execute bits, the run below would
    // prove nothing.
    ASSERT_EQ(mode_of("c/work/prog.exe") & 0111, 0u);
    support::RunResult r = command("prog hello");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[hello]\n");
}

TEST_F(Command, PassesTheExitStatusThrough)
{
    put_probe("c/work/prog.exe");
    // 255 is the largest status a process can hand back, as only eight bits are kept.
    for (int status : {0, 1, 3, 255}) {
        support::RunResult r = command("prog --exit=" + std::to_string(status));
        EXPECT_EQ(r.status, status);
    }
}

TEST_F(Command, TakesTextSplitOverSeveralArguments)
{
    put_probe("c/work/prog.exe");
    // The ">" arrives as an argument of its own and must still act as a redirection, so the pieces
    // count as one command text.
    support::RunResult r = run(tool("command"), {"/c", "prog", "a", "b", ">", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree.read("c/work/out.txt"), "[a]\n[b]\n");
}

// --- No host shell ---------------------------------------------------------

TEST_F(Command, ShellCharactersArePlainArgumentText)
{
    put_probe("c/work/prog.exe");
    // The text leaves out < and >, which the interpreter does act on. Everything else here would
    // mean something to a host shell.
    support::RunResult r =
        command("prog a;b c|d $(touch pwned1) `touch pwned2` 'q' \"r\" $HOME && e & ~ *.exe \\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Arguments are split at blanks alone: "$(touch pwned1)" gives two of them, and quotes and the
    // backslash come through unchanged.
    EXPECT_EQ(r.out, "[a;b]\n[c|d]\n[$(touch]\n[pwned1)]\n[`touch]\n[pwned2`]\n['q']\n[\"r\"]\n"
                     "[$HOME]\n[&&]\n[e]\n[&]\n[~]\n[*.exe]\n[\\n]\n");
    // A shell would have run touch, expanded $HOME and *.exe.
    EXPECT_FALSE(tree.exists("c/work/pwned1"));
    EXPECT_FALSE(tree.exists("c/work/pwned2"));
}

TEST_F(Command, RefusesAScriptNamedLikeAProgram)
{
    // Through a shell (or the kernel's #! handling) this would run.
    put("c/work/evil.exe", "#!/bin/sh\ntouch pwned\n", 0755);
    // The file has execute permission, so the refusal has to come from looking at its content, not
    // from a missing mode bit.
    support::RunResult r = command("evil");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a program"), std::string::npos) << r.err;
    EXPECT_FALSE(tree.exists("c/work/pwned"));
}

TEST_F(Command, RefusesADosProgram)
{
    // "MZ" is the signature that opens a DOS executable. The zeros fill the file to 62 bytes, so
    // that there is more to read than the signature. It gets a message of its own, unlike a
    // script.
    put("c/work/dosprog.exe", std::string("MZ") + std::string(60, '\0'));
    support::RunResult r = command("dosprog");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("DOS program"), std::string::npos) << r.err;
}

// --- Redirections ----------------------------------------------------------

struct RedirectCase {
    const char *what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> before;  // files in C:\WORK
    // Compared in full; where the output goes to a file it is empty, which shows that nothing was
    // written to both places.
    std::string out;                                          // standard output
    std::vector<std::pair<std::string, std::string>> after;   // files then
    // Catches files made under the wrong name, such as OUT.TXT beside an existing out.txt, or a
    // real file named nul.
    std::vector<std::string> absent;                          // files that must not exist
    // A row with a status other than 0 must also leave some message on standard error.
    int status;
};

void PrintTo(const RedirectCase &c, std::ostream *os)
{
    *os << c.what;
}

// Has its own parameter type, and so its own suite, apart from the lookup rows.
class CommandRedirect : public Command, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(CommandRedirect, SendsTheStreamsWhereDosWould)
{
    const RedirectCase &c = GetParam();
    put_probe("c/work/p.exe");
    // Needed by the row that redirects into sub\out.txt; the other rows ignore it.
    tree.mkdir("c/work/sub");
    for (auto &[name, content] : c.before)
        put("c/work/" + name, content);
    // The command runs after the row's files are in place, so the appending and replacing rows
    // start from known contents.
    support::RunResult r = command(c.text);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    for (auto &[name, content] : c.after)
        EXPECT_EQ(tree.read("c/work/" + name), content) << name;
    for (const std::string &name : c.absent)
        EXPECT_FALSE(tree.exists("c/work/" + name)) << name;
    if (c.status != 0) {
        EXPECT_NE(r.err, "");
    }
}

// A redirection sign ends the word before it: "p a>out.txt" passes "a" alone. In "p
// --cat<IN.TXT>sub\out.txt" the input opens the existing in.txt whatever its letter case, and the
// second sign ends that name. Replacing keeps the name on disk, so "> OUT.TXT" turns "old
// contents" in out.txt into "[new]" and makes no second file. A missing input file gives status 1
// and is not created.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandRedirect,
    ::testing::Values(
        RedirectCase{"output", "p a b > out.txt", {}, "", {{"out.txt", "[a]\n[b]\n"}}, {}, 0},
        RedirectCase{
            "no blank before the name", "p a >out.txt", {}, "", {{"out.txt", "[a]\n"}}, {}, 0},
        RedirectCase{
            "no blank after the argument", "p a>out.txt", {}, "", {{"out.txt", "[a]\n"}}, {}, 0},
        RedirectCase{"output replaces, under the existing name's case",
                     "p new > OUT.TXT",
                     {{"out.txt", "old contents\n"}},
                     "",
                     {{"out.txt", "[new]\n"}},
                     {"OUT.TXT"},
                     0},
        RedirectCase{"append",
                     "p new >> log.txt",
                     {{"log.txt", "old\n"}},
                     "",
                     {{"log.txt", "old\n[new]\n"}},
                     {},
                     0},
        RedirectCase{"append creates", "p a>>log.txt", {}, "", {{"log.txt", "[a]\n"}}, {}, 0},
        RedirectCase{"input",
                     "p --cat < in.txt",
                     {{"in.txt", "line 1\r\nline 2\r\n"}},
                     "line 1\r\nline 2\r\n",
                     {},
                     {},
                     0},
        RedirectCase{"input and output, attached",
                     "p --cat<IN.TXT>sub\\out.txt",
                     {{"in.txt", "data"}},
                     "",
                     {{"sub/out.txt", "data"}},
                     {},
                     0},
        RedirectCase{"nul", "p a > nul", {}, "", {}, {"nul", "NUL"}, 0},
        RedirectCase{"NUL with an extension is still the device",
                     "p a >NUL.TXT",
                     {},
                     "",
                     {},
                     {"NUL.TXT", "nul.txt"},
                     0},
        RedirectCase{"input from nul", "p --cat < Nul", {}, "", {}, {}, 0},
        RedirectCase{"a missing input file", "p --cat < none.txt", {}, "", {}, {"none.txt"}, 1},
        RedirectCase{"a redirection without a name", "p a >", {}, "", {}, {}, 1}),
    [](const ::testing::TestParamInfo<RedirectCase> &info) {
        return support::test_name(info.param.what);
    });

TEST_F(Command, OutputToAReadOnlyFileFails)
{
    put_probe("c/work/p.exe");
    put("c/work/ro.txt", "keep", 0444);
    // Both forms must refuse before touching the file: opening for ">" would normally empty it,
    // and "keep" shows that it did not.
    for (const char *text : {"p a > ro.txt", "p a >> ro.txt"}) {
        support::RunResult r = command(text);
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_NE(r.err.find("access denied"), std::string::npos) << r.err;
        EXPECT_EQ(tree.read("c/work/ro.txt"), "keep");
    }
}

// --- Batch files -----------------------------------------------------------

TEST_F(Command, RunsABatchFileLineByLine)
{
    put_probe("c/work/p.exe");
    // What should run, in order: echo keeps both blanks and fills in GREETING; p gets "one", "two"
    // and a single "%", since "%%" stands for one; "echo." prints an empty line; a bare "echo"
    // reports the state set in the first line; "%0" gives the name as typed. The rem, "::" and
    // label lines print nothing.
    put("c/work/job.bat", "@echo off\r\n"
                          "rem p never-run-by-rem\r\n"
                          ":: p never-run-by-comment\r\n"
                          ":label\r\n"
                          "echo hello  %GREETING%\r\n"
                          "  @p %1 %2 %%\r\n"
                          "echo.\r\n"
                          "echo\r\n"
                          "p %0 > out.txt\r\n"
                          "p --exit=4\r\n"
                          "\x1a"
                          "p after-ctrl-z\r\n");
    extra_env["GREETING"] = "world";
    support::RunResult r = command("job one two");
    // The status is that of the last command run, p --exit=4. Ctrl-Z ends the file, so the line
    // after it neither prints nor replaces the 4.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "hello  world\n[one]\n[two]\n[%]\n\nECHO is off\n");
    EXPECT_EQ(tree.read("c/work/out.txt"), "[job]\n");
}

TEST_F(Command, StartingABatchFileFromABatchFileEndsTheFirst)
{
    // Starting a batch file by its bare name hands control over for good, as in DOS; the third
    // line must not run.
    put("c/work/first.bat", "echo first\r\nsecond\r\necho back in first\r\n");
    put("c/work/second.bat", "echo second\r\n");
    support::RunResult r = command("first");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first\nsecond\n");
}

TEST_F(Command, TheLastBatchFileStartedGivesTheStatus)
{
    put_probe("c/work/p.exe");
    put("c/work/first.bat", "second\r\necho back in first\r\n");
    put("c/work/second.bat", "p --exit=3\r\n");
    // The 3 comes from a program two levels down, started by the second file, and has to pass
    // through the first.
    EXPECT_EQ(command("first").status, 3);
    // A command it does not provide stops the batch file started last, and
    // with it the one that started it.
    put("c/work/second.bat", "echo second\r\ngoto end\r\necho after\r\n");
    support::RunResult r = command("first");
    // The text before goto has already been printed by the time it fails, so the output keeps
    // "second" while the status is 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "second\n");
    EXPECT_NE(r.err.find("goto is not supported"), std::string::npos) << r.err;
}

TEST_F(Command, StopsAtWhatItDoesNotProvide)
{
    // In a batch file the loop variable is written with two percent signs.
    for (const char *line : {"goto end", "if errorlevel 1 echo x", "set A=1", "call other",
                             "for %%f in (*.*) do echo %%f", "d:", "cd \\"}) {
        // The same job.bat is written anew for each line. "before" shows that the commands ahead
        // of the line ran, and the missing "after" that the file was given up there rather than
        // going on with the next line.
        put("c/work/job.bat", std::string("echo before\r\n") + line + "\r\necho after\r\n");
        support::RunResult r = command("job");
        EXPECT_EQ(r.status, 1) << line;
        // There is no "@echo off" in the file, yet only the echoed text is expected: the command
        // lines themselves are not displayed.
        EXPECT_EQ(r.out, "before\n") << line;
        EXPECT_NE(r.err.find("not supported"), std::string::npos) << line << ": " << r.err;
    }
}

TEST_F(Command, ExplainsItself)
{
    support::RunResult r = run(tool("command"), {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("command /c TEXT"), std::string::npos);
    // Help that was asked for is a success, but a call with no arguments is an error.
    EXPECT_NE(run(tool("command"), {}).status, 0);
}

}  // namespace
}  // namespace tools_test
