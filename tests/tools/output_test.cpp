// Every tool's output is part of what it does: help, version, a listing or
// a checksum list that cannot be written (a full disk) ends the run with a
// failure and one line on standard error, never with success.
#include "tools_fixture.h"

namespace tools_test {
namespace {

class FullOutput : public DosTree {};

TEST_F(FullOutput, EveryToolFailsWhenItsOutputCannotBeWritten)
{
    put("c/work/abc", "abc");
    // The package is made first, while its output still works, because the bare stub has no
    // archive for -l to list. With -q this run has no report of its own.
    ASSERT_EQ(run(tool("mkpackage"), {"-q", "-o", "pkg.exe", "abc"}).status, 0);
    const std::string package = tree.path("c/work/pkg.exe");
    const char letmeout[] = "letmeout: cannot write to standard output (disk full?)\n";
    const char attrib[] = "attrib: cannot write to standard output (disk full?)\n";
    const char crclist[] = "crclist: cannot write to standard output (disk full?)\n";
    const char mkpackage[] = "mkpackage: cannot write to standard output\n";
    const char mkdisk[] = "mkdisk: cannot write to standard output\n";
    const char mkcrcfile[] = "mkcrcfile: cannot write to standard output\n";
    const char command[] = "command: cannot write to standard output\n";
    // Rows that name abc, and attrib.exe without arguments, cover ordinary output besides help and
    // version. The mkpackage row that makes new.exe leaves out -q, since with it there would be no
    // "Added" line to fail on.
    struct {
        std::string program;
        std::vector<std::string> args;
        const char *err;
    } rows[] = {
        {tool("letmeout"), {"--help"}, letmeout},
        {tool("letmeout"), {"/?"}, letmeout},
        {tool("letmeout"), {"--version"}, letmeout},
        {package, {"-l"}, letmeout},
        {tool("attrib.exe"), {"--help"}, attrib},
        {tool("attrib.exe"), {"--version"}, attrib},
        {tool("attrib.exe"), {}, attrib},
        {tool("attrib.exe"), {"abc"}, attrib},
        {tool("crclist"), {"--help"}, crclist},
        {tool("crclist"), {"abc"}, crclist},
        {tool("mkpackage"), {"--help"}, mkpackage},
        {tool("mkpackage"), {"--version"}, mkpackage},
        {tool("mkpackage"), {"-o", "new.exe", "abc"}, mkpackage},
        {tool("mkdisk"), {"--help"}, mkdisk},
        {tool("mkdisk"), {"--version"}, mkdisk},
        {tool("mkcrcfile"), {"--help"}, mkcrcfile},
        {tool("mkcrcfile"), {"--version"}, mkcrcfile},
        {tool("mkcrcfile"), {"auupdate", "abc"}, mkcrcfile},
        {tool("command"), {"--help"}, command},
        {tool("command"), {"--version"}, command},
    };
    for (auto &row : rows) {
        // A path ending in /pkg.exe with the argument -l is traced as "pkg.exe -l".
        std::string line = row.program.substr(row.program.find_last_of('/') + 1);
        for (const std::string &a : row.args)
            line += " " + a;
        SCOPED_TRACE(line);
        // The shell takes the first argument after the script as $0, here the program, and the
        // rest as "$@", so quoting passes each one unsplit. Through exec the tool replaces the
        // shell, and the status and standard error are its own. /dev/full opens normally and fails
        // each write with ENOSPC, so a tool that buffers a short text may see the error only when
        // it flushes.
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", row.program};
        args.insert(args.end(), row.args.begin(), row.args.end());
        support::RunResult r = run("/bin/sh", args, "c/work", {"/usr/bin", "/bin"});
        EXPECT_EQ(r.status, 1);
        // The whole text is compared, so a second message fails the row too.
        EXPECT_EQ(r.err, row.err);
    }
}

}  // namespace
}  // namespace tools_test
