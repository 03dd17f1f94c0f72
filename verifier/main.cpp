// verifile: checks installed files against the checksum list of their
// directory.
//
// VERIFILE
//
// Reads crcfile.crc in the current directory, one entry per line: the
// checksum in hexadecimal, white space, the file name. Reports each file
// whose checksum differs or that cannot be read and counts the entries.
// Arguments are ignored. Exit status 0 when every listed file matched, 1
// otherwise, so that a batch file can test it with IF ERRORLEVEL 1.
#include "common/console.h"
#include "platform/platform.h"
#include "verifier/verifile.h"

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    out_text("Verifile  V1.0\n"
             "Copyright (c) Lumarc Lighting. All rights reserved.\n"
             "\n");
    check();
    out_format("[%d] files checked\n", static_cast<int>(num));
    exit_process(flag);
}
