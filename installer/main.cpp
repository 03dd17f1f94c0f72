// deskprep: installs and configures the Lumarc Operating Software.
//
// The run is one straight sequence; every step either returns or ends the
// run through install_exit with its own code. What a step leaves is whole:
// each replaces files only through names of its own, and the next run
// settles what one cut short left.
#include "common/console.h"
#include "common/path.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

namespace {

// As AH=47h reports it, behind the drive: "C:\" for a root, "C:\DIR" else.
void save_start_dir()
{
    path_current_dir(os_get_drive(), state.start_dir, sizeof state.start_dir);
}

}  // namespace

// Two columns: the left one 32 characters wide, the keyword in a field of
// 10 within it; each keyword line is written as its two pieces.
void print_help()
{
    out_text("Command line options:\n");
    out_text("  ?                             Display this help screen.\n");
    for (int i = 0; i < product_count; i++) {
        out_format("  %-10sprogdir showdir     ", products[i].keyword);
        out_format("%s, update progdir, no user i/o.\n", products[i].help);
    }
}

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    out_text("deskprep  Operating Software installer  2026-12-22\n\n");
    save_start_dir();
    settle_startup_files();

    if (argc == 2 && argv[1][0] == '?') {
        print_help();
        install_exit(1);
    }
    select_mode(argc, argv);

    out_text("Please wait while installing/configuring Operating Software.\n");
    out_text("This will take some time...\n");
    deploy_package();
    check_unpacked_package();
    arrange_startup_files();
    copy_show_settings();
    write_loader_batch();
    install_exit(0);
}
