#include "common/console.h"
#include "common/text.h"
#include "common/text_file.h"
#include "verifier/scan.h"
#include "verifier/verifile.h"

// How many lines of the list are read ahead of the entry being checked. The
// host build reads a good many (VERIFIER_HOST_AHEAD) and hands their names
// to sumfile_ahead as it reads them, so that those files are checksummed on
// other cores while earlier entries are reported. The DOS build reads none
// ahead: it reads a line and checks it, as it always has.
#ifndef CHECK_AHEAD
#define CHECK_AHEAD 0
#endif

int32_t num;
int16_t flag;

namespace {

text_reader list;

// A line read and not yet acted upon: an entry to check, or a line to
// report as incomplete (NAME null). Blank lines are not kept.
struct held_line {
    // 79 characters of a line and the terminator. The rest of a longer line
    // is skipped: it must not come back as an entry of its own.
    char text[80];
    int32_t number;
    char *name;  // in TEXT
    uint16_t listed;
};

enum { HELD_MAX = CHECK_AHEAD + 1 };
held_line held[HELD_MAX];

// A damaged list must not pass: the line is neither checked nor counted.
void incomplete(int32_t line_number)
{
    flag = 1;
    err_format("Incomplete entry in line %d of crcfile.crc\n", static_cast<int>(line_number));
}

// Whether LINE, just read with STATUS, is to be kept: an entry, or a line
// that is incomplete.
bool classify(held_line *line, text_line_status status)
{
    char *end = line->text + text_length(line->text);
    char *name;
    scan_result result = scan_entry(line->text, &line->listed, &name);
    line->name = nullptr;
    if (status == TEXT_LINE_LONG) {
        // Only a name that ends before the cut is known whole.
        if (result != SCAN_ENTRY || name + text_length(name) == end)
            return true;
    } else if (result == SCAN_BLANK) {
        return false;
    } else if (result == SCAN_INCOMPLETE) {
        return true;
    }
    line->name = name;
    return true;
}

}  // namespace

void check()
{
    if (text_open(&list, "crcfile.crc") != OS_OK) {
        err_text("Unable to open crcfile.crc\n");
        exit_process(1);
    }
    int32_t line_number = 0;
    unsigned first = 0;
    unsigned count = 0;
    bool more = true;
    bool failed = false;
    for (;;) {
        while (more && count < HELD_MAX) {
            held_line *line = &held[(first + count) % HELD_MAX];
            text_line_status status = text_read_line(&list, line->text, sizeof line->text);
            if (status == TEXT_END || status == TEXT_FAILED) {
                more = false;
                failed = status == TEXT_FAILED;
                break;
            }
            line_number++;
            if (!classify(line, status))
                continue;
            line->number = line_number;
            count++;
            if (line->name != nullptr)
                sumfile_ahead(line->name);
        }
        if (count == 0)
            break;
        held_line *line = &held[first];
        first = (first + 1) % HELD_MAX;
        count--;

        if (line->name == nullptr) {
            incomplete(line->number);
        } else if (sumfile(line->name) != line->listed) {
            out_format("File %13s is different!\a\n", shown_name(line->name));
            flag = 1;
        }
    }
    if (failed) {
        // The entries after the failure were never checked.
        flag = 1;
        err_text("Unable to read crcfile.crc\n");
    }
    text_close(&list);
}
