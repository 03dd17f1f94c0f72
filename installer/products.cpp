/*
 * Holds the constant product table, which select_mode searches by keyword or installer name and
 * later steps search by type.
 */
#include "installer/products.h"

// Keywords and interactive names must be lower case, as select_mode lowers what it compares; an
// interactive name over 8 characters would never match.
const product products[] = {
    {"xxupdate", "OS", 0, "", "470os", "", "os.bat", "", "", FAMILY_GENERIC, false, false},
    {"auupdate", "Aurora Deck", 3, "auinstal", "470au", "c:\\aurora", "aurora.bat", "aurora.pif",
     "470vp.vin", FAMILY_470, false, false},
    {"vpupdate", "Vortex+", 2, "vpinstal", "470vp", "c:\\vortexp", "vortexp.bat", "vortexp.pif",
     "470au.vin", FAMILY_470, false, false},
    {"v_update", "Vortex", 1, "v_instal", "479v_", "c:\\vortex", "vortex.bat", "vortex.pif", "",
     FAMILY_479, false, true},
    {"470instal", "Force TX 470", 0, "", "470os", "", "os.bat", "", "", FAMILY_GENERIC, true,
     false},
};

const int product_count = sizeof products / sizeof products[0];

const product *product_of(int16_t product_type)
{
    // Type 0 has two rows and yields the xxupdate one, so force mode is read from state.force
    // instead.
    for (int i = 0; i < product_count; i++)
        if (products[i].product_type == product_type)
            return &products[i];
    return nullptr;
}
