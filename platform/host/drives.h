// The host backend's model of DOS: drive letters mapped onto host
// directories, a current directory per drive, and DOS path names resolved
// to host paths.
//
// The resolver is split in two so that it can be tested and fuzzed apart
// from the rest of the layer: parse_path is pure text work over a drive
// table, resolve adds the case-insensitive name lookup on disk (through the
// system call table).
#ifndef PLATFORM_HOST_DRIVES_H
#define PLATFORM_HOST_DRIVES_H

#include <sys/stat.h>

#include <string>
#include <vector>

namespace host {

enum { DRIVE_COUNT = 26 };

struct mapped_drive {
    bool mapped = false;
    std::string root;              // absolute host directory, without a trailing '/'
    std::vector<std::string> cwd;  // current directory below the root, names as on disk
};

struct drive_table {
    mapped_drive drive[DRIVE_COUNT];
    int current = 2;  // C:
};

// The process's drive table.
extern drive_table drives;

// --- Start-up -------------------------------------------------------------

// The drive table that DOS_DRIVE_A ... DOS_DRIVE_Z in ENVP describe, relative
// values taken from HOST_CWD; C: is HOST_CWD itself when none is set. Roots
// are made real (symbolic links resolved) so that they compare with getcwd.
drive_table read_drive_table(char *const *envp, const std::string &host_cwd);

// Makes the drive that holds HOST_CWD (the deepest one) current, with the
// rest of HOST_CWD as its current directory; otherwise C:, or the lowest
// mapped letter, at its root.
void select_startup_drive(drive_table &table, const std::string &host_cwd);

// argv[0] as DOS gives it ("A:\AUINSTAL.EXE") for a program invoked as
// INVOKED, looked up along PATH_ENV when it has no '/'. A program on no
// drive gets its directory mapped to the first free letter from A:.
std::string program_path(drive_table &table, const char *invoked, const char *path_env,
                         const std::string &host_cwd);

// The mapped drive whose root holds the absolute host path HOST (the deepest
// root, or the outermost one with OUTERMOST), and in *REST the components
// below that root; -1 when no drive holds it.
int drive_holding(const drive_table &table, const std::string &host, std::vector<std::string> *rest,
                  bool outermost = false);

// Moves the process's working directory to the current drive's current
// directory; a current directory that is gone falls back to the root.
void enter_current_dir(drive_table &table);

// Whether SIGPIPE had its default action before os_start ignored it: a
// command the program runs gets it back.
extern bool sigpipe_was_default;

// --- Path resolution ------------------------------------------------------

// A DOS path reduced to a drive and the components below its root: "." and
// empty components dropped, ".." applied, and clamped at the root.
struct dos_path {
    int drive = -1;
    std::vector<std::string> components;
};

enum parse_flags {
    ALLOW_WILDCARDS = 1,  // '*' and '?' in the last component
    // For resolve: the last component, spelt as written, was just found
    // missing (its open failed with ENOENT), and the caller opens what
    // resolve finds without following a link (a link takes the caller's own
    // check of where the opened file lies). It is looked up by case at
    // once, and not examined: resolve takes it for a plain file.
    LAST_MISSING_AS_WRITTEN = 2,
};

// OS_PATH_NOT_FOUND for a drive letter that names no mapped drive and for
// characters DOS never accepts in a name.
int parse_path(const drive_table &table, const char *path, dos_path *out, unsigned flags = 0);

enum class resolve_mode {
    EXISTING,  // every component must exist
    PARENT,    // the directories must exist; the last component may not
    PATTERN,   // the directories must exist; the last component is not looked up
};

struct resolved_path {
    int drive = -1;
    std::vector<std::string> components;  // names as on disk; a missing last one as written
    std::string host;                     // the host path of the whole
    std::string parent;                   // the host directory holding the last component
    bool exists = false;
    bool nul = false;  // the last component is DOS's null device
};

// OS_PATH_NOT_FOUND when a directory is missing (or is a file),
// OS_FILE_NOT_FOUND when, with resolve_mode::EXISTING, only the last one is. A
// symbolic link that leads out of the drive's directory counts as missing;
// as the last component of a name to be created it is a missing path.
int resolve(const drive_table &table, const char *path, resolve_mode want, resolved_path *out,
            unsigned flags = 0);

// The name in host directory DIR that NAME selects: NAME itself when it
// exists, else the entry equal to it without regard to ASCII letter case
// (the byte-wise lowest of several). False when there is none.
bool find_name(const std::string &dir, const std::string &name, std::string *found);
// The same, with the entry's own status (lstat) in *ST.
bool find_entry(const std::string &dir, const std::string &name, std::string *found,
                struct stat *st);

// The name in host directory DIR that NAME selects, as find_name gives it,
// from DIR's index of names alone (read again when DIR has changed): no
// look-up of NAME itself. UNKNOWN when the index cannot be trusted to be
// whole (DIR changed within the last tick) or DIR cannot be read.
enum class index_answer { FOUND, NONE, UNKNOWN };
index_answer find_by_index(const std::string &dir, const std::string &name, std::string *found);

// The layer's own changes to host directory DIR: NAME made there (a file,
// a directory, a rename's new name) or gone from it, for the index of its
// names that find_entry keeps. forget_indexes drops every index: a program
// the layer ran may have changed anything.
void note_added(const std::string &dir, const std::string &name);
void note_removed(const std::string &dir, const std::string &name);
void forget_indexes();

// Whether the real (symbolic-link free) host path REAL is ROOT or below it.
bool within_root(const std::string &root, const std::string &real);
// Whether host path HOST, its symbolic links followed, names something in
// the real directory ROOT or below it. A name that does not exist counts
// where it would be created: its directory must lie inside, and a dangling
// link is followed to its target's place.
bool leads_within(const std::string &root, const std::string &host);

std::string join_host(const std::string &dir, const std::string &name);
std::string host_path(const std::string &root, const std::vector<std::string> &components);

// "nul", "NUL.TXT": the device in any directory, as on DOS.
bool is_nul_device(const std::string &component);

bool equal_fold(const char *a, const char *b);

// --- Attributes and errors ------------------------------------------------

// The DOS attribute bits of host file HOST with status ST.
unsigned dos_attributes(const std::string &host, const struct stat &st, bool try_fat = true);

// The FAT attribute byte of HOST through the vfat ioctl; false where the
// file system has none.
bool fat_get_attributes(const std::string &host, bool is_dir, unsigned *attributes);
// Sets it; returns 0, -1 where the file system has none, or an errno value.
int fat_set_attributes(const std::string &host, bool is_dir, unsigned attributes);

// The DOS error code for errno value ERROR; FALLBACK for the ones DOS has no
// closer code for.
int dos_error(int error, int fallback);

}  // namespace host

#endif
