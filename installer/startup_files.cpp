// Start-up files and product files: the package carries DOS start-up files
// and the programs under generic names; this turns the program directory
// into the directory of the one product installed.
#include "common/console.h"
#include "common/text.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

void delete_with_dot(const char *name)
{
    os_delete(name);
    progress_dot();
}

bool absent(int error)
{
    return error == OS_FILE_NOT_FOUND || error == OS_PATH_NOT_FOUND;
}

// Copies FROM to the program directory's BACKUP unless a backup is there
// already: the first one holds the user's own file, and a repeated force run
// would otherwise save over it the file the previous run installed. True
// when FROM may be replaced: the backup holds it whole, or there is no FROM.
// An existence test that fails for another reason than absence proves
// nothing, and then neither file is touched.
bool back_up(const char *from, const char *backup)
{
    char name[PATH_SIZE];
    build_name(name, state.program_dir, backup);
    unsigned attributes;
    int error = os_get_attributes(name, &attributes);
    if (error == OS_OK)
        return true;
    if (!absent(error))
        return false;
    error = os_get_attributes(from, &attributes);
    if (absent(error))
        return true;
    return error == OS_OK && copy_file(from, name) == 0;
}

void install_root_files()
{
    char package_file[PATH_SIZE];
    char copy[PATH_SIZE];
    // C:'s start-up files are often read-only or hidden, which would keep
    // them from being replaced.
    run_command("attrib.exe -r -h c:\\config.sys");
    run_command("attrib.exe -r -h c:\\autoexec.bat");
    build_name(package_file, state.program_dir, "config.sys");
    if (back_up("c:\\config.sys", "config.old"))
        copy_file(package_file, "c:\\config.sys");
    build_name(package_file, state.program_dir, "autoexec.bat");
    if (back_up("c:\\autoexec.bat", "autoexec.old"))
        copy_file(package_file, "c:\\autoexec.bat");
    build_name(copy, state.program_dir, "autoexec.nrm");
    copy_file(package_file, copy);
}

void remove_startup_files()
{
    delete_with_dot("config.sys");
    delete_with_dot("autoexec.nrm");
    delete_with_dot("autoexec.pct");
    delete_with_dot("autoexec.tst");
    delete_with_dot("470code.rec");
    delete_with_dot("470boot.rec");
}

// The generic OS keeps 470os.exe and 470os.vin under their own names.
void arrange_generic()
{
    delete_with_dot("470os.pif");
    delete_with_dot("470vp.vin");
    delete_with_dot("470au.vin");
}

// A DOS rename never replaces an existing file, so each new name is deleted
// first.
//
// Vortex is built from the 479 files and leaves the 470 ones alone.
void arrange_vortex(const char *program, const char *vin)
{
    delete_with_dot(program);
    os_rename("479os.exe", program);
    progress_dot();
    delete_with_dot("vortex.pif");
    os_rename("479os.pif", "vortex.pif");
    progress_dot();
    delete_with_dot(vin);
    os_rename("479os.vin", vin);
    progress_dot();
}

// Vortex+ and Aurora Deck are built from the 470 files and keep their own
// .vin file; the pif rename has no dot of its own.
void arrange_470_product(const char *program, const char *pif, const char *other_vin)
{
    delete_with_dot(program);
    os_rename("470os.exe", program);
    progress_dot();
    delete_with_dot(pif);
    os_rename("470os.pif", pif);
    delete_with_dot(other_vin);
    delete_with_dot("470os.vin");
}

}  // namespace

void arrange_startup_files()
{
    progress_dot();
    enter_program_dir();
    if (state.force == 1)
        install_root_files();
    else
        remove_startup_files();
    delete_with_dot("autoexec.bat");

    char program[PATH_SIZE];
    char vin[PATH_SIZE];
    build_name(program, state.program_name, ".exe");
    build_name(vin, state.program_name, ".vin");
    switch (state.product_type) {
    case 0:
        arrange_generic();
        break;
    case 1:
        arrange_vortex(program, vin);
        break;
    case 2:
        arrange_470_product(program, "vortexp.pif", "470au.vin");
        break;
    case 3:
        arrange_470_product(program, "aurora.pif", "470vp.vin");
        break;
    default:
        break;
    }
}
