// deskprep: the installer's record and its steps, in the order main runs them.
#ifndef INSTALLER_INSTALLER_H
#define INSTALLER_INSTALLER_H

#include <stdint.h>

// Every DOS path the installer keeps or builds: at most 79 characters.
enum { PATH_SIZE = 80, NAME_SIZE = 9 };

struct InstallState {
    char start_dir[PATH_SIZE];
    char source_dir[PATH_SIZE];
    char program_dir[PATH_SIZE];
    char program_dir_bare[PATH_SIZE];
    char show_dir[PATH_SIZE];
    int16_t force;
    char program_name[NAME_SIZE];
    int16_t product_type;
    char self_name[NAME_SIZE];
};

// Written by main (start_dir) and select_mode (the rest), read by the steps.
extern InstallState state;

// The date of this release, as the banner gives it.
extern const char RELEASE_DATE[];

// main.cpp and install_exit.cpp: the driver's own routines.
[[noreturn]] void install_exit(int code);
void print_help();
// Ends the run with CODE after a line of its own that says why (WHY is a
// format, as common/format.h has it); install_exit's own message follows it
// on the next line.
[[noreturn]] void install_refuse(int code, const char *why, ...);

// step_services.cpp: what every step shares.
// Set by deskprep plan: the steps say what they would do and change nothing
// (preview.cpp). Progress dots are not printed then.
extern bool previewing;
// Set by deskprep restore: install_exit ends with the restore's outcome.
extern bool restoring;
void progress_dot();
// Deletes NAME, if it is there, and prints a progress dot either way.
void delete_with_dot(const char *name);
// Hands TEXT to the command interpreter; what it does is not examined. In a
// preview it is named instead.
void run_command(const char *text);
// Selects the drive that PATH's "X:" names, if any.
void select_drive_of(const char *path);
// Makes the program directory the current drive and directory.
void enter_program_dir();
// OUT = A + B + C (PATH_SIZE bytes); a name that does not fit is left empty,
// so that it names no file at all rather than a shortened one.
void build_name(char *out, const char *a, const char *b, const char *c = "");

// select_mode.cpp
void select_mode(int argc, char **argv);
// source_dir and self_name from the installer's own PATH (argv[0]).
void take_own_path(const char *path);
// The program directory alone, from a command line's TEXT, as select_mode
// makes it; ends the run with code 4 when it cannot be one.
void take_program_dir(const char *text);
extern const char PROGRAM_DIR_AT_ROOT[];
void ask_program_dir(const char *default_dir);
void ask_show_dir(const char *default_dir);

// copy_file.cpp
int copy_file(const char *source, const char *destination);
// Whether the two names are one file, which no copy may go between.
bool same_file(const char *source, const char *destination);

// deploy.cpp
void deploy_package();
bool names_a_drive_root(const char *dir);
bool opens_as_file(const char *name);

// The show settings: lumarc.ssf beside the installer, the one in the show
// directory, and the name the copy is written under until it is whole.
struct show_settings {
    char source[PATH_SIZE];
    char destination[PATH_SIZE];
    char temp[PATH_SIZE];
};
// Fills NAMES; whether an install copies the settings. It does not when the
// disk holds none or they are the show directory's own, nor over a
// read-only file or anything that is no plain file, which are kept.
bool show_settings_to_copy(show_settings *names);
void copy_installer_files();
void copy_show_settings();

// startup_files.cpp
// First thing in every run: puts right what a run cut short in the middle
// of a swap on C: left there.
void settle_startup_files();
void arrange_startup_files();
// Force mode, before the package is unpacked: notes what the previous force
// install left in the program directory, which is what it put on C:.
void note_installed_startup_files();
// In a preview, in place of the force mode's work on C:.
void plan_root_files();
// deskprep restore: puts the start-up files a force run replaced back on
// C: from the program directory's backups, through the same swap.
[[noreturn]] void restore_startup_files();

// product_files.cpp: the last part of arrange_startup_files. Ends the run
// with code 7 when the product's program is not the package's afterwards.
void arrange_product_files();

// compare_files.cpp
enum file_match { FILES_DIFFER, FILES_EQUAL, FIRST_IS_PREFIX, FILES_UNREADABLE };
file_match compare_files(const char *first, const char *second);
struct file_fingerprint {
    uint32_t crc;  // CRC-32
    uint32_t size;
};
// False when the file cannot be opened or read to its end.
bool fingerprint_file(const char *name, file_fingerprint *print);
// Whether TEMP, the name a copy of SOURCE is written under before it takes
// its own, is free: absent, or holding what a copy cut short left (the
// first bytes of SOURCE, or all of them), which is deleted, since nothing
// is lost with it. Anything else there is someone else's file.
bool clear_cut_copy(const char *temp, const char *source);

// run_log.cpp: the record of the runs, deskprep.log in the program
// directory. Set once the run has a program directory it may write in.
extern bool log_ready;
// Set by deskprep log: this run starts the log where there is none.
extern bool log_start;
// Whether log_run would add this run's record (for the preview).
bool log_would_record();
// The reason line of an early end, as install_refuse printed it.
enum { REASON_SIZE = 160 };
extern char log_reason[REASON_SIZE];
// "update", "interactive", "force" or "restore".
extern const char *run_mode;
// Adds the record of this run, which ends with CODE and OUTCOME; nothing
// it meets changes that.
void log_run(int code, const char *outcome);
// deskprep status PROGDIR: what the log says is installed there.
[[noreturn]] void show_status();
// startup_files.cpp: what became of C:'s start-up files in this run.
const char *startup_files_outcome();

// loader_batch.cpp
void write_loader_batch();
// The loader batch file's name, by product type.
const char *batch_name();

// unpack_check.cpp: between deploy_package and arrange_startup_files. Ends
// the run with code 7 unless the program directory holds every file of the
// package whole; prints nothing otherwise.
void check_unpacked_package();
// Force mode, before the unpack: ends the run with code 7 when the package
// would unpack a file over the backup of one of C:'s start-up files.
void check_package_spares_backups();
// A preview reads the package the install would unpack, which is still
// where the install would copy it from: PATH in place of the program
// directory's copy. Ends the run with code 7 when it does not read.
void preview_package_at(const char *path);
// Whether the package holds NAME, and its size and CRC-32.
bool package_entry(const char *name, file_fingerprint *print);
// Calls EACH with the name of every file of the package, in its order.
void each_package_file(void (*each)(const char *name));

// preview.cpp: deskprep plan COMMAND LINE, with ARGV the install's command
// line behind the installer's own name.
[[noreturn]] void preview_install(int argc, char **argv);
// A step's deletion of NAME (in the program directory unless it names a
// drive) with its progress dot, its rename (no dot), and its removal of a
// file of its own (no dot): done, or in a preview said and noted.
void step_delete(const char *name);
void step_rename(const char *old_name, const char *new_name);
void step_remove(const char *name);
// What a preview knows of NAME: as an earlier step of it left it, else as
// the package or the disk has it.
bool planned_exists(const char *name);
// In a preview: the line that says what the install would do.
void plan_line(const char *spec, ...);
// In a preview: copies SOURCE to DESTINATION as copy_file would, or says
// nothing when copy_file would refuse; true when it would copy.
bool plan_copy(const char *source, const char *destination);
// In a preview: NAME would be written; WHAT says what it is.
void plan_write(const char *name, const char *what);

#endif
