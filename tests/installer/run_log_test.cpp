// deskprep.log, the record of the runs in a program directory, through the
// real deskprep: started by deskprep log, kept by every later run, and never
// a reason for a run to end otherwise than it would without it.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "deskprep/version.h"
#include "fixture.h"

namespace installer_test {
namespace {

const std::string HEADER = "deskprep log: date time;installer;version;release;product;mode;"
                           "program dir;show dir;start-up files;code;outcome;reason";
const std::string BUILD = std::string(";auinstal;") + DESKPREP_VERSION + ";2026-12-22;";
const std::string UPDATE_RECORD_TAIL =
    BUILD + "Aurora Deck;update;c:\\aurora\\;c:\\shows\\;config.sys left "
            "alone, autoexec.bat left alone;0;Install successfull.;";
const std::vector<std::string> UPDATE = {"auupdate", "c:\\aurora", "c:\\shows"};

std::vector<std::string> with_log(std::vector<std::string> args)
{
    args.insert(args.begin(), "log");
    return args;
}

// The log's lines, each of which must end with CR LF.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_TRUE(end > start && text[end - 1] == '\r') << "a line without CR LF";
        lines.push_back(text.substr(start, end - 1 - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line has no line end";
    return lines;
}

// A record's date and time, and the rest of it.
void expect_record(const std::string &record, const std::string &tail)
{
    static const std::regex when("[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    ASSERT_GT(record.size(), 19u) << record;
    EXPECT_TRUE(std::regex_match(record.substr(0, 19), when)) << record;
    EXPECT_EQ(record.substr(19), tail);
}

std::string a_log(int records)
{
    std::string text = HEADER + "\r\n";
    for (int i = 1; i <= records; i++)
        text +=
            "2026-12-2" + std::to_string(i % 10) + " 10:00:00;record " + std::to_string(i) + "\r\n";
    return text;
}

class RunLog : public ::testing::Test {
  protected:
    void SetUp() override
    {
        d.put_source();
    }
    support::RunResult run(const std::vector<std::string> &args)
    {
        return d.run({.args = args});
    }
    std::vector<std::string> records()
    {
        std::vector<std::string> lines = lines_of(d.read("c/aurora/deskprep.log"));
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines[0], HEADER);
            lines.erase(lines.begin());
        }
        return lines;
    }
    Drives d;
};

// deskprep log prints what the command line alone prints and ends with its
// code; the record follows from then on, with no log word needed. Without a
// log, no run makes one.
TEST_F(RunLog, StartedByLogKeptByEveryRun)
{
    Drives plain;
    plain.put_source();
    support::RunResult without = plain.run({.args = UPDATE});
    ASSERT_EQ(without.status, 0) << without.out;
    EXPECT_FALSE(plain.exists("c/aurora/deskprep.log"));
    ASSERT_EQ(plain.run({.args = UPDATE}).status, 0);
    EXPECT_FALSE(plain.exists("c/aurora/deskprep.log"));

    support::RunResult first = run(with_log(UPDATE));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, without.out);
    std::vector<std::string> r = records();
    ASSERT_EQ(r.size(), 1u);
    expect_record(r[0], UPDATE_RECORD_TAIL);

    support::RunResult again = run(UPDATE);
    EXPECT_EQ(again.status, 0);
    r = records();
    ASSERT_EQ(r.size(), 2u);
    expect_record(r[1], UPDATE_RECORD_TAIL);
    EXPECT_FALSE(d.exists("c/aurora/deskprep.$$l"));
}

// A refusal has its reason line in the record; a restore has no product or
// show directory of its own.
TEST_F(RunLog, ARefusalRecordsItsReason)
{
    ASSERT_EQ(run(with_log(UPDATE)).status, 0);
    support::RunResult r = run({"restore", "c:\\aurora"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> recs = records();
    ASSERT_EQ(recs.size(), 2u);
    expect_record(recs[1], BUILD +
                               "-;restore;c:\\aurora\\;-;config.sys left alone, "
                               "autoexec.bat left alone;1;Nothing to restore.;c:\\aurora holds no "
                               "config.old or autoexec.old.");
}

TEST_F(RunLog, KeepsTheLastFiftyRuns)
{
    d.tree.mkdir("c/aurora");
    d.write("c/aurora/deskprep.log", a_log(50));
    ASSERT_EQ(run(UPDATE).status, 0);
    std::vector<std::string> r = records();
    ASSERT_EQ(r.size(), 50u);
    EXPECT_EQ(r[0], "2026-12-22 10:00:00;record 2");
    EXPECT_EQ(r[48], "2026-12-20 10:00:00;record 50");
    expect_record(r[49], UPDATE_RECORD_TAIL);
}

// Whatever stands in the log's way, the run ends as it would without a log,
// with the same output, and leaves the obstacle as it found it.
TEST_F(RunLog, WhatCannotBeLoggedChangesNothing)
{
    Drives plain;
    plain.put_source();
    support::RunResult without = plain.run({.args = UPDATE});
    struct Row {
        const char *name;
        std::function<void(Drives &)> setup;
        const char *kept;  // a file that must be as it was, below the tree
    };
    const Row rows[] = {
        {"someone else's file under the log's name",
         [](Drives &f) { f.write("c/aurora/deskprep.log", "my own notes\r\n"); },
         "c/aurora/deskprep.log"},
        {"someone else's file under the log's temporary name",
         [](Drives &f) { f.write("c/aurora/deskprep.$$l", "my own notes\r\n"); },
         "c/aurora/deskprep.$$l"},
        {"a read-only log",
         [](Drives &f) {
             f.write("c/aurora/deskprep.log", a_log(3));
             f.make_read_only("c/aurora/deskprep.log");
         },
         "c/aurora/deskprep.log"},
        {"a directory under the log's name",
         [](Drives &f) { f.tree.mkdir("c/aurora/deskprep.log"); }, nullptr},
        {"a directory under the log's temporary name",
         [](Drives &f) { f.tree.mkdir("c/aurora/deskprep.$$l"); }, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Drives f;
        f.put_source();
        f.tree.mkdir("c/aurora");
        row.setup(f);
        std::string before = row.kept ? f.read(row.kept) : "";
        support::RunResult r = f.run({.args = with_log(UPDATE)});
        EXPECT_EQ(r.status, without.status);
        EXPECT_EQ(r.out, without.out);
        if (row.kept)
            EXPECT_EQ(f.read(row.kept), before);
        // Nothing of the log's own is left behind.
        if (!f.exists("c/aurora/deskprep.$$l"))
            continue;
        EXPECT_TRUE(fs::is_directory(f.host("c/aurora/deskprep.$$l")) ||
                    f.read("c/aurora/deskprep.$$l") == "my own notes\r\n");
    }
}

// A rewrite cut short leaves the new log under its temporary name; the next
// run takes it when it is whole and the old log has gone, else drops it.
TEST_F(RunLog, ARewriteCutShortIsSettled)
{
    const std::string three = a_log(3);
    struct Row {
        const char *name;
        std::string log;  // "" for none
        std::string temp;
        size_t records;  // afterwards, this run's included
        std::string first;
    };
    const Row rows[] = {
        {"the new log whole, the old one gone", "", three, 4, "2026-12-21 10:00:00;record 1"},
        {"the new log cut short, the old one there", a_log(2), three.substr(0, three.size() - 9), 3,
         "2026-12-21 10:00:00;record 1"},
        {"a first log cut in its record", "", three.substr(0, three.size() - 9), 1, ""},
        {"a first log cut in its first line", "", HEADER.substr(0, 20), 1, ""},
        {"a first log cut before its first byte", "", "", 1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Drives f;
        f.put_source();
        f.tree.mkdir("c/aurora");
        if (!row.log.empty())
            f.write("c/aurora/deskprep.log", row.log);
        f.write("c/aurora/deskprep.$$l", row.temp);
        ASSERT_EQ(f.run({.args = with_log(UPDATE)}).status, 0);
        EXPECT_FALSE(f.exists("c/aurora/deskprep.$$l"));
        std::vector<std::string> r = lines_of(f.read("c/aurora/deskprep.log"));
        ASSERT_EQ(r.size(), row.records + 1);
        EXPECT_EQ(r[0], HEADER);
        if (!row.first.empty())
            EXPECT_EQ(r[1], row.first);
        expect_record(r.back(), UPDATE_RECORD_TAIL);
    }
}

// The output with every date and time as DATE.
std::string undated(const std::string &text)
{
    static const std::regex when("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, when, "DATE");
}

// deskprep status PROGDIR: the last install that ended well and the last
// run, from the log; it changes nothing.
TEST_F(RunLog, StatusSaysWhatIsInstalledAndHowTheLastRunEnded)
{
    const std::vector<std::string> STATUS = {"status", "c:\\aurora"};
    support::RunResult none = run(STATUS);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, BANNER + "Nothing is recorded in c:\\aurora\\.\n");

    ASSERT_EQ(run(with_log(UPDATE)).status, 0);
    support::RunResult installed = run({"STATUS", "C:\\Aurora\\"});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(undated(installed.out),
              BANNER + "Program directory: c:\\aurora\\\n"
                       "Product:           Aurora Deck\n"
                       "Installed:         DATE, update, by auinstal " DESKPREP_VERSION
                       " (2026-12-22)\n"
                       "Last run:          DATE, update: code 0, Install successfull.\n"
                       "Start-up files:    config.sys left alone, autoexec.bat left alone\n");

    ASSERT_EQ(run({"restore", "c:\\aurora"}).status, 1);
    std::string log = d.read("c/aurora/deskprep.log");
    support::RunResult after_restore = run(STATUS);
    EXPECT_EQ(after_restore.status, 0);
    EXPECT_EQ(undated(after_restore.out),
              BANNER + "Program directory: c:\\aurora\\\n"
                       "Product:           Aurora Deck\n"
                       "Installed:         DATE, update, by auinstal " DESKPREP_VERSION
                       " (2026-12-22)\n"
                       "Last run:          DATE, restore: code 1, Nothing to restore.\n"
                       "Reason:            c:\\aurora holds no config.old or autoexec.old.\n"
                       "Start-up files:    config.sys left alone, autoexec.bat left alone\n");
    EXPECT_EQ(d.read("c/aurora/deskprep.log"), log) << "status changed the log";

    d.write("c/aurora/deskprep.log", "my own notes\r\n");
    EXPECT_EQ(run(STATUS).out, none.out);
    support::RunResult bad = run({"status"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, BANNER + outcome(2));
}

// --version and --help answer alone and change nothing.
TEST_F(RunLog, VersionSaysTheBuild)
{
    for (const char *arg : {"--version", "--VERSION"}) {
        support::RunResult r = run({arg});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, BANNER + DESKPREP_VERSION_LINE("deskprep"));
    }
    EXPECT_EQ(run({"--version", "c:\\aurora"}).status, 2);
    support::RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *line : {"  status progdir                Show what is installed in progdir.\n",
                             "  --version                     Show the installer's version.\n"})
        EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
    EXPECT_FALSE(d.exists("c/aurora"));
}

}  // namespace
}  // namespace installer_test
