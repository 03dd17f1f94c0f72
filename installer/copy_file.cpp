// copy_file: the installer's one way of copying a file, in 1,024-byte blocks
// with a progress dot for each.
#include "common/console.h"
#include "common/text.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

enum { BLOCK_SIZE = 1024 };

// Static rather than on the stack: the DOS build's stack is small.
unsigned char block[BLOCK_SIZE];
char source_true_name[OS_TRUE_NAME_MAX];
char destination_true_name[OS_TRUE_NAME_MAX];

// Creating the destination would cut the source to nothing when both name
// one file. Equal texts are caught at once; other spellings of the same file
// (relative and full, letter case, "." and "..", a substituted drive) give
// the same canonical name. When either name cannot be resolved, the open
// calls decide.
bool same_file(const char *source, const char *destination)
{
    if (text_equal(source, destination))
        return true;
    return os_true_name(source, source_true_name, sizeof source_true_name) == OS_OK &&
           os_true_name(destination, destination_true_name, sizeof destination_true_name) ==
               OS_OK &&
           text_equal(source_true_name, destination_true_name);
}

}  // namespace

int copy_file(const char *source, const char *destination)
{
    if (same_file(source, destination))
        return -1;
    os_file in;
    if (os_open_read(source, &in) != OS_OK)
        return -1;
    os_file out;
    if (os_create(destination, &out) != OS_OK) {
        os_close(in);
        return -1;
    }
    progress_dot();

    // A short read marks the end; the pass that meets it still writes what
    // it read. A copy that lost bytes on the way (a failing read, a failing
    // or short write, which is DOS's sign of a full disk, a failing close)
    // is not a copy: it stops there and says so.
    bool at_end = false;
    bool complete = true;
    while (!at_end && complete) {
        size_t got = 0;
        if (os_read(in, block, BLOCK_SIZE, &got) != OS_OK) {
            got = 0;
            complete = false;
        }
        if (got < BLOCK_SIZE)
            at_end = true;
        progress_dot();
        if (got > 0) {
            size_t done = 0;
            if (os_write(out, block, got, &done) != OS_OK || done != got)
                complete = false;
        }
    }

    os_close(in);
    if (os_close(out) != OS_OK || !complete) {
        // A cut file under the destination's name would pass for the whole
        // one: a cut archive unpacks nothing, a cut CONFIG.SYS stops the boot.
        os_delete(destination);
        return -1;
    }
    progress_dot();
    return 0;
}
