#include "common/console.h"
#include "common/text.h"
#include "common/text_file.h"
#include "verifier/scan.h"
#include "verifier/verifile.h"

int32_t num;
int16_t flag;

namespace {

text_reader list;
// 79 characters of a line and the terminator. The rest of a longer line is
// skipped: it must not come back as an entry of its own.
char line[80];

// A damaged list must not pass: the line is neither checked nor counted.
void incomplete(int32_t line_number)
{
    flag = 1;
    err_format("Incomplete entry in line %d of crcfile.crc\n", static_cast<int>(line_number));
}

}  // namespace

void check()
{
    if (text_open(&list, "crcfile.crc") != OS_OK) {
        err_text("Unable to open crcfile.crc\n");
        exit_process(1);
    }
    int32_t line_number = 0;
    for (;;) {
        text_line_status status = text_read_line(&list, line, sizeof line);
        if (status == TEXT_END)
            break;
        if (status == TEXT_FAILED) {
            // The entries after the failure were never checked.
            flag = 1;
            err_text("Unable to read crcfile.crc\n");
            break;
        }
        line_number++;

        char *end = line + text_length(line);
        uint16_t listed;
        char *name;
        scan_result result = scan_entry(line, &listed, &name);
        if (status == TEXT_LINE_LONG) {
            // Only a name that ends before the cut is known whole.
            if (result != SCAN_ENTRY || name + text_length(name) == end) {
                incomplete(line_number);
                continue;
            }
        } else if (result == SCAN_BLANK) {
            continue;
        } else if (result == SCAN_INCOMPLETE) {
            incomplete(line_number);
            continue;
        }

        if (sumfile(name) != listed) {
            out_format("File %13s is different!\a\n", name);
            flag = 1;
        }
    }
    text_close(&list);
}
