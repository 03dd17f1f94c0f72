#include "common/entry_name.h"

#include "common/path.h"
#include "common/text.h"

namespace {

// DOS names take letters, digits and these. Bytes of 128 and up are valid
// too, but their upper case depends on the code page, so two such names
// could be one file on DOS and two on the host: the packages do not need
// them.
bool allowed(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    for (const char *p = "!#$%&'()-@^_`{}~"; *p != '\0'; p++)
        if (c == *p)
            return true;
    return false;
}

// DOS opens a device whatever extension or directory the name carries, so
// "nul.txt" is the null device and "con.bat" the console. CLOCK$ is the
// system clock's device driver.
const char *const DEVICES[] = {
    "con", "nul", "aux", "prn", "com1", "com2", "com3", "com4", "lpt1", "lpt2", "lpt3", "clock$",
};

bool is_device(const char *name, size_t base_length)
{
    for (const char *device : DEVICES) {
        size_t i = 0;
        while (i < base_length && device[i] != '\0' && ascii_lower(name[i]) == device[i])
            i++;
        if (i == base_length && device[i] == '\0')
            return true;
    }
    return false;
}

// The names the stub itself uses in the directory it unpacks into.
const char *const STUB_NAMES[] = {STUB_STAGING_NAME, STUB_BACKUP_NAME, STUB_JOURNAL_NAME,
                                  STUB_NAME};

// Whether the LENGTH bytes of NAME are TEXT in any letter case.
bool is_name(const char *name, size_t length, const char *text)
{
    size_t i = 0;
    while (i < length && text[i] != '\0' && ascii_lower(name[i]) == ascii_lower(text[i]))
        i++;
    return i == length && text[i] == '\0';
}

}  // namespace

entry_name_fault check_entry_name(const char *name, size_t length)
{
    if (length == 0)
        return ENTRY_NAME_EMPTY;
    for (size_t i = 0; i < length; i++)
        if (path_is_separator(name[i]))
            return ENTRY_NAME_DIRECTORY;
    for (size_t i = 0; i < length; i++)
        if (name[i] == ':')
            return ENTRY_NAME_DRIVE;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return ENTRY_NAME_DOTS;
    size_t dot = length;
    for (size_t i = 0; i < length; i++) {
        if (name[i] == '.' && dot == length)
            dot = i;
        else if (!allowed(name[i]))
            return ENTRY_NAME_CHARACTER;
    }
    // DOS would cut a longer name down to 8.3 without a word, so two
    // entries could land on one file.
    if (dot == 0 || dot > 8 || (dot < length && (length - dot - 1 == 0 || length - dot - 1 > 3)))
        return ENTRY_NAME_NOT_8_3;
    if (is_device(name, dot))
        return ENTRY_NAME_DEVICE;
    for (const char *own : STUB_NAMES)
        if (is_name(name, length, own))
            return own == STUB_NAME ? ENTRY_NAME_STUB : ENTRY_NAME_WORKING;
    return ENTRY_NAME_OK;
}

const char *entry_name_fault_text(entry_name_fault fault)
{
    switch (fault) {
    case ENTRY_NAME_OK:
        return "is a valid name";
    case ENTRY_NAME_EMPTY:
        return "has no name";
    case ENTRY_NAME_DIRECTORY:
        return "has a directory part";
    case ENTRY_NAME_DRIVE:
        return "has a drive letter";
    case ENTRY_NAME_DOTS:
        return "names a directory";
    case ENTRY_NAME_CHARACTER:
        return "holds a character that DOS names cannot hold";
    case ENTRY_NAME_NOT_8_3:
        return "is not a DOS 8.3 name";
    case ENTRY_NAME_DEVICE:
        return "is a DOS device name";
    case ENTRY_NAME_WORKING:
        return "is a name the package stub needs for its working files";
    case ENTRY_NAME_STUB:
        return "is the name the package stub runs under";
    }
    return "is not a valid name";
}
