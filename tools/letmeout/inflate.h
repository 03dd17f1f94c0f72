// Inflating deflate data (RFC 1951), ZIP's method 8.
//
// The whole stream is inflated in one call: the compressed bytes are pulled
// from a read function as they are needed and the output is pushed to a
// write function a window at a time, so neither has to fit in memory. The
// only memory is the caller's 32 KB window and the decoder's own tables
// (about 3 KB, static), so one stream is inflated at a time.
//
// Hostile data is expected: every code, length and distance is checked, no
// stream makes the decoder read or write outside its buffers, and every
// step consumes input, so no stream outlasts its input.
#ifndef TOOLS_LETMEOUT_INFLATE_H
#define TOOLS_LETMEOUT_INFLATE_H

#include <stddef.h>
#include <stdint.h>

// The farthest a deflate match may reach back, and so the window needed to
// inflate any stream.
enum { INFLATE_WINDOW_SIZE = 32768 };

struct inflate_io {
    // Points *data at the next bytes of the stream and returns their count;
    // 0 when there are no more (the entry's compressed size is reached, or
    // reading failed: the caller keeps track of which). The bytes stay
    // where they are until the next call.
    size_t (*read)(void *context, const unsigned char **data);
    // Takes the next SIZE bytes of output, which lie in the window and must
    // be left as they are: later matches copy from them. Returning false
    // stops the inflation (a failed write, or more output than expected).
    bool (*write)(void *context, const unsigned char *data, size_t size);
    void *context;
};

enum inflate_result {
    INFLATE_OK,       // the last block ended and all its output was written
    INFLATE_SHORT,    // the input ran out before the last block ended
    INFLATE_INVALID,  // the data is not a valid deflate stream
    INFLATE_STOPPED,  // the write function returned false
};

// Inflates one stream through IO, with WINDOW (INFLATE_WINDOW_SIZE bytes)
// as the sliding window. Bytes after the end of the last block are left
// unread or ignored.
inflate_result inflate_data(const inflate_io &io, unsigned char *window);

#endif
