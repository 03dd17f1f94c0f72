// Product files: the package carries the programs under generic names;
// this gives the one product installed its own names and deletes those of
// the others.
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

namespace {

// The generic OS keeps 470os.exe and 470os.vin under their own names.
void arrange_generic()
{
    step_delete("470os.pif");
    step_delete("470vp.vin");
    step_delete("470au.vin");
}

// A DOS rename never replaces an existing file, so each new name is deleted
// first.
//
// A product of the 479 family (Vortex) is built from the 479 files and
// leaves the 470 ones alone.
void arrange_479_product(const char *program, const char *vin, const char *pif)
{
    step_delete(program);
    step_rename("479os.exe", program);
    progress_dot();
    step_delete(pif);
    step_rename("479os.pif", pif);
    progress_dot();
    step_delete(vin);
    step_rename("479os.vin", vin);
    progress_dot();
}

// Products of the 470 family (Vortex+, Aurora Deck) are built from the 470
// files and keep their own .vin file; the pif rename has no dot of its own.
void arrange_470_product(const char *program, const char *pif, const char *other_vin)
{
    step_delete(program);
    step_rename("470os.exe", program);
    progress_dot();
    step_delete(pif);
    step_rename("470os.pif", pif);
    step_delete(other_vin);
    step_delete("470os.vin");
}

}  // namespace

void arrange_product_files()
{
    char program[PATH_SIZE];
    char vin[PATH_SIZE];
    build_name(program, state.program_name, ".exe");
    build_name(vin, state.program_name, ".vin");
    const product *p = product_of(state.product_type);
    if (p == nullptr)
        return;
    // The program the loader batch file starts must be the one just
    // unpacked: an old one that could not be deleted (read-only, with no
    // attribute tool to clear it) would stay under its name, while the new
    // one stayed under the generic name.
    const char *generic = p->family == FAMILY_479 ? "479os.exe" : "470os.exe";
    file_fingerprint unpacked;
    bool renamed =
        !previewing && p->family != FAMILY_GENERIC && fingerprint_file(generic, &unpacked);
    switch (p->family) {
    case FAMILY_GENERIC:
        arrange_generic();
        break;
    case FAMILY_479:
        arrange_479_product(program, vin, p->pif);
        break;
    case FAMILY_470:
        arrange_470_product(program, p->pif, p->other_vin);
        break;
    }
    file_fingerprint now;
    if (renamed &&
        !(fingerprint_file(program, &now) && now.crc == unpacked.crc && now.size == unpacked.size))
        install_refuse(7, "%s could not be replaced by the package's program (read-only?).",
                       program);
}
