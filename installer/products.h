// The products the installer knows, each described once: one row per
// update keyword, in the order the keywords are compared and the help
// lists them. A new product is one row.
#ifndef INSTALLER_PRODUCTS_H
#define INSTALLER_PRODUCTS_H

#include <stdint.h>

// Which generic files of the package a product's files are made from.
enum product_family {
    FAMILY_GENERIC,  // 470os.exe and 470os.vin keep their names
    FAMILY_470,      // 470os.exe and 470os.pif take the product's names
    FAMILY_479,      // 479os.exe, 479os.pif and 479os.vin take the product's names
};

struct product {
    const char *keyword;  // the update keyword
    const char *help;     // how the help text names it
    int16_t product_type;
    const char *interactive_name;  // the installer's base name for it, or ""
    const char *program_name;
    const char *default_program_dir;  // for the interactive prompt, or ""
    const char *loader_batch;
    const char *pif;        // the product's .pif name, or ""
    const char *other_vin;  // a 470 product's: the other one's .vin, deleted
    product_family family;
    bool force;               // installs the package's start-up files in C:'s root
    bool lower_requirements;  // hwprobe asks for less
};

extern const product products[];
extern const int product_count;

// The product of PRODUCT_TYPE (its first row), or 0 for a type no row has.
const product *product_of(int16_t product_type);

#endif
