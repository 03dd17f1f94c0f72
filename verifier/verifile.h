// verifile's globals and routines.
#ifndef VERIFIER_VERIFILE_H
#define VERIFIER_VERIFILE_H

#include <stdint.h>

// Entries processed, whether they matched, differed or failed. 32 bits: a
// list of more than 32,767 entries must not wrap the count into negatives.
extern int32_t num;
// The exit status: 1 once any file differed or could not be read, or the
// list was damaged. Never set back to 0.
extern int16_t flag;

// The longest name a list entry may give (a 64-byte name buffer on DOS).
enum { LISTED_NAME_MAX = 63 };

// Walks crcfile.crc in the current directory; ends the process with status
// 1 when the list cannot be opened.
void check();

// Counts an entry and returns the checksum of the file PATH, or 0 when it
// cannot be read, after reporting it and setting flag. Writes the progress
// counter for a file it could read.
uint16_t sumfile(const char *path);

// NAME as a report writes it: a name comes from the list as it stands, and
// a control character in it (ESC could move the cursor or, through
// ANSI.SYS, remap keys) would reach the terminal. No DOS name holds a byte
// below 32: each such byte is written as ^ and the character 64 above it
// (ESC as ^[, 1 as ^A), every other byte as it is. The text is valid until
// the next call.
const char *shown_name(const char *name);

// Tells sumfile that PATH will be asked for, after the paths told before
// it; check calls it for each entry as it reads the entry, ahead of its
// turn. What sumfile makes of it is the build's (verifier/ahead.h): it
// changes nothing that sumfile writes or returns.
void sumfile_ahead(const char *path);

#endif
