// The record of the runs: deskprep.log in the program directory, a DOS text
// file of one line per run after a first line that names the fields, which
// are separated by semicolons (no DOS name holds one):
//
//   date time;installer;version;release;product;mode;program dir;show dir;
//   start-up files;code;outcome;reason
//
// The log is started by a run under deskprep log; from then on every run
// that reaches the program directory adds its record, whatever its command
// line. Only the last RUNS_KEPT runs are kept, so that a fleet's batch file
// can collect one small file per machine and deskprep status can say what is
// installed. The log is written whole under deskprep.$$l and takes its name
// only then: a run cut short leaves the old log or the new one. A file under
// the log's name that does not begin with the first line is someone else's,
// and is kept; nothing is logged then. Nothing about the log changes how a
// run ends: when it cannot be written it stays as it was.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "common/text_file.h"
#include "deskprep/version.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

bool log_ready;
bool log_start;
char log_reason[REASON_SIZE];
const char *run_mode = "update";

namespace {

const char LOG_HEADER[] = "deskprep log: date time;installer;version;release;product;mode;"
                          "program dir;show dir;start-up files;code;outcome;reason";
enum { RUNS_KEPT = 50, RECORD_SIZE = 512 };

char log_name[PATH_SIZE];
char temp_name[PATH_SIZE];
char line[RECORD_SIZE];
text_reader reader;
text_writer writer;

void build_log_names()
{
    build_name(log_name, state.program_dir, "deskprep.log");
    build_name(temp_name, state.program_dir, "deskprep.$$l");
}

enum log_state { LOG_ABSENT, LOG_OURS, LOG_FOREIGN };

// What NAME is; *RECORDS is its number of runs and *WHOLE whether its last
// line has its line end. A log that cannot be read through is foreign: it
// is kept as it is. Whatever begins like the first line, up to an empty
// file, is a new log cut short, when HEAD_MAY_BE_CUT.
log_state read_log(const char *name, int *records, bool *whole, bool head_may_be_cut)
{
    *records = 0;
    *whole = false;
    int error = text_open(&reader, name);
    if (error != OS_OK)
        return path_absent_error(error) ? LOG_ABSENT : LOG_FOREIGN;
    text_line_status s = text_read_line(&reader, line, sizeof line);
    bool ours = s == TEXT_LINE && text_equal(line, LOG_HEADER);
    if (!ours && head_may_be_cut && s != TEXT_FAILED) {
        size_t n = s == TEXT_END ? 0 : text_length(line);
        ours = n < sizeof LOG_HEADER;
        for (size_t i = 0; ours && i < n; i++)
            ours = line[i] == LOG_HEADER[i];
    }
    while (ours && (s = text_read_line(&reader, line, sizeof line)) != TEXT_END) {
        if (s == TEXT_FAILED)
            ours = false;
        else
            (*records)++;
    }
    // The buffer still holds the file's last bytes.
    *whole = ours && reader.len > 0 && reader.buf[reader.len - 1] == '\n';
    text_close(&reader);
    return ours ? LOG_OURS : LOG_FOREIGN;
}

// What a rewrite cut short left under the temporary name: the new log,
// whole, once the old one has gone; else a log that may be cut.
bool settle_log()
{
    int records;
    bool whole;
    log_state temp = read_log(temp_name, &records, &whole, true);
    if (temp == LOG_ABSENT)
        return true;
    if (temp == LOG_FOREIGN)
        return false;
    if (whole && records > 0 && path_absent(log_name))
        os_rename(temp_name, log_name);
    else
        os_delete(temp_name);
    return path_absent(temp_name);
}

void put_number(char *out, unsigned value, int digits)
{
    for (int i = digits - 1; i >= 0; i--, value /= 10)
        out[i] = static_cast<char>('0' + value % 10);
    out[digits] = '\0';
}

void field(const char *text)
{
    text_write(&writer, text);
    text_write(&writer, ";");
}

void write_record(int code, const char *outcome)
{
    os_date_time now;
    os_get_date_time(&now);
    char when[20];  // "2026-12-25 14:57:03"
    put_number(when, now.year, 4);
    when[4] = '-';
    put_number(when + 5, now.month, 2);
    when[7] = '-';
    put_number(when + 8, now.day, 2);
    when[10] = ' ';
    put_number(when + 11, now.hour, 2);
    when[13] = ':';
    put_number(when + 14, now.minute, 2);
    when[16] = ':';
    put_number(when + 17, now.second, 2);
    field(when);
    field(state.self_name);
    field(DESKPREP_VERSION);
    field(RELEASE_DATE);
    const product *p = product_of(state.product_type);
    field(restoring || p == nullptr ? "-" : p->help);
    field(run_mode);
    field(state.program_dir);
    field(restoring ? "-" : state.show_dir);
    field(startup_files_outcome());
    char number[4];
    put_number(number, static_cast<unsigned>(code) % 1000, code >= 100 ? 3 : code >= 10 ? 2 : 1);
    field(number);
    field(outcome);
    text_write(&writer, log_reason);
    text_write(&writer, "\n");
}

}  // namespace

bool log_would_record()
{
    build_log_names();
    int records;
    bool whole;
    log_state s = read_log(log_name, &records, &whole, false);
    return s == LOG_OURS || (s == LOG_ABSENT && log_start);
}

void log_run(int code, const char *outcome)
{
    if (!log_ready || previewing)
        return;
    build_log_names();
    int records;
    bool whole;
    if (!settle_log())
        return;
    log_state old = read_log(log_name, &records, &whole, false);
    if (old == LOG_FOREIGN || (old == LOG_ABSENT && !log_start))
        return;
    if (text_create(&writer, temp_name) != OS_OK)
        return;
    text_write(&writer, LOG_HEADER);
    text_write(&writer, "\n");
    int skip = records - (RUNS_KEPT - 1);
    bool read = records == 0 || text_open(&reader, log_name) == OS_OK;
    if (records > 0 && read) {
        text_read_line(&reader, line, sizeof line);
        for (int i = 0; i < records && read; i++) {
            text_line_status s = text_read_line(&reader, line, sizeof line);
            read = s == TEXT_LINE || s == TEXT_LINE_LONG;
            if (read && i >= skip) {
                text_write(&writer, line);
                text_write(&writer, "\n");
            }
        }
        text_close(&reader);
    }
    write_record(code, outcome);
    // An old log that could not be read through is kept as it is.
    if (text_finish(&writer) != OS_OK || !read) {
        os_delete(temp_name);
        return;
    }
    // DOS renames onto no file: the old log goes first, and the next run
    // takes the new one for it should this one be cut off in between. A log
    // that stays (read-only) keeps its place and the new one goes.
    if (old == LOG_OURS)
        os_delete(log_name);
    if (os_rename(temp_name, log_name) != OS_OK && !path_absent(log_name))
        os_delete(temp_name);
}

namespace {

enum { FIELD_COUNT = 12 };
enum {
    WHEN,
    INSTALLER,
    VERSION,
    RELEASE,
    PRODUCT,
    MODE,
    PROGRAM_DIR,
    SHOW_DIR,
    STARTUP,
    CODE,
    OUTCOME,
    REASON
};

char last[RECORD_SIZE];
char installed[RECORD_SIZE];
const char *fields[FIELD_COUNT];

// Splits RECORD at its semicolons; the reason, last, may hold any text.
void split(char *record)
{
    int n = 0;
    fields[n++] = record;
    for (char *p = record; *p != '\0' && n < FIELD_COUNT; p++)
        if (*p == ';') {
            *p = '\0';
            fields[n++] = p + 1;
        }
    while (n < FIELD_COUNT)
        fields[n++] = "";
}

}  // namespace

void show_status()
{
    build_log_names();
    int records;
    bool whole;
    if (read_log(log_name, &records, &whole, false) != LOG_OURS || records == 0 ||
        text_open(&reader, log_name) != OS_OK) {
        out_format("Nothing is recorded in %s.\n", state.program_dir);
        exit_process(1);
    }
    installed[0] = '\0';
    text_read_line(&reader, line, sizeof line);
    while (text_read_line(&reader, line, sizeof line) != TEXT_END) {
        text_copy(last, sizeof last, line);
        split(line);
        if (text_equal(fields[CODE], "0") && !text_equal(fields[MODE], "restore"))
            text_copy(installed, sizeof installed, last);
    }
    text_close(&reader);

    out_format("Program directory: %s\n", state.program_dir);
    if (installed[0] != '\0') {
        split(installed);
        out_format("Product:           %s\n", fields[PRODUCT]);
        out_format("Installed:         %s, %s, by %s %s", fields[WHEN], fields[MODE],
                   fields[INSTALLER], fields[VERSION]);
        out_format(" (%s)\n", fields[RELEASE]);
    } else {
        out_text("Installed:         no install that ended with code 0 is recorded\n");
    }
    split(last);
    out_format("Last run:          %s, %s: code %s, %s\n", fields[WHEN], fields[MODE], fields[CODE],
               fields[OUTCOME]);
    if (fields[REASON][0] != '\0')
        out_format("Reason:            %s\n", fields[REASON]);
    out_format("Start-up files:    %s\n", fields[STARTUP]);
    out_flush();
    exit_process(out_failed() ? 1 : 0);
}
