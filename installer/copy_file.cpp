// copy_file: the installer's one way of copying a file, in 1,024-byte blocks
// with a progress dot for each.
//
// The host build reads COPY_READ_BLOCKS blocks at a time: on Linux each
// read and write has a fixed cost of its own, and a package of 40 MB copied
// twice in 1 KB pieces takes longer than unpacking it. The dots stay those
// of the blocks, also when a copy fails part-way: one for each block read
// as one read of its own would have read it, up to the one that failed.
#include "common/console.h"
#include "common/file_read.h"
#include "common/text.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

#ifndef COPY_READ_BLOCKS
#define COPY_READ_BLOCKS 1
#endif
enum { BLOCK_SIZE = 1024, READ_SIZE = COPY_READ_BLOCKS * BLOCK_SIZE };

// Static rather than on the stack: the DOS build's stack is small.
unsigned char block[READ_SIZE];

}  // namespace

// Creating the destination would cut the source to nothing when both name
// one file. Equal texts are caught at once; the layer knows the rest: other
// spellings, another drive for the same directory, a hard link on the host.
// When either name cannot be looked up, the open calls decide.
bool same_file(const char *source, const char *destination)
{
    return text_equal(source, destination) || os_same_file(source, destination);
}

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

    // Each read fills the block unless the file ends first, so a short one
    // marks the end; the pass that meets it still writes what it read. A
    // copy that lost bytes on the way (a failing read, a failing or short
    // write, which is DOS's sign of a full disk, a failing close) is not a
    // copy: it stops there and says so.
    bool at_end = false;
    bool complete = true;
    while (!at_end && complete) {
        size_t got = 0;
        if (file_read_fully(in, block, READ_SIZE, &got) != OS_OK) {
            got = 0;
            complete = false;
        }
        at_end = got < READ_SIZE;
        // The blocks this read stands for, the short one at the end included.
        size_t passes = got / BLOCK_SIZE + (at_end ? 1 : 0);
        progress_dot();
        if (got > 0) {
            size_t done = 0;
            if (os_write(out, block, got, &done) != OS_OK || done != got) {
                complete = false;
                passes = done / BLOCK_SIZE + 1;
            }
        }
        while (passes-- > 1)
            progress_dot();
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
