// verifile: checks installed files against the checksum list of their
// directory.
//
// VERIFILE
// VERIFILE --help | --version
//
// Reads crcfile.crc in the current directory, one entry per line: the
// checksum in hexadecimal, white space, the file name. Reports each file
// whose checksum differs or that cannot be read and counts the entries.
// Other arguments are ignored. Exit status 0 when every listed file
// matched, 1 otherwise, so that a batch file can test it with IF
// ERRORLEVEL 1.
#include "common/console.h"
#include "common/text.h"
#include "deskprep/version.h"
#include "platform/platform.h"
#include "verifier/verifile.h"

namespace {

const char help_text[] = "Checks the files listed in crcfile.crc in the current directory.\n"
                         "\n"
                         "VERIFILE\n"
                         "\n"
                         "Each line of crcfile.crc holds a checksum in hexadecimal, a blank and a\n"
                         "file name. Every file that differs or cannot be read is named.\n"
                         "\n"
                         "Exit status: 0 every listed file matched, 1 otherwise.\n";

// The help or the version, alone on the command line: a text that did
// not get out is no success.
[[noreturn]] void show(const char *text)
{
    out_text(text);
    out_flush();
    exit_process(out_failed() ? 1 : 0);
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    if (argc == 2 && text_equal(argv[1], "--help"))
        show(help_text);
    if (argc == 2 && text_equal(argv[1], "--version"))
        show(DESKPREP_VERSION_LINE("verifile"));
    out_text("Verifile  V1.0\n"
             "Copyright (c) Lumarc Lighting. All rights reserved.\n"
             "\n");
    check();
    out_format("[%d] files checked\n", static_cast<int>(num));
    exit_process(flag);
}
