// The small services every step of the installer uses: progress, the
// command interpreter, the drive and directory to work in, names built from
// pieces.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "installer/installer.h"
#include "platform/platform.h"

bool previewing;
bool restoring;

void progress_dot()
{
    if (!previewing)
        out_char('.');
}

void delete_with_dot(const char *name)
{
    os_delete(name);
    progress_dot();
}

void run_command(const char *text)
{
    if (previewing) {
        out_format("run %s\n", text);
        return;
    }
    out_flush();
    os_run_command(text);
}

void select_drive_of(const char *path)
{
    // Anything but a letter names no drive, and DOS would change nothing.
    int drive = path_drive(path);
    if (drive >= 0)
        os_select_drive(drive);
}

void enter_program_dir()
{
    select_drive_of(state.program_dir_bare);
    os_change_dir(state.program_dir_bare);
}

void build_name(char *out, const char *a, const char *b, const char *c)
{
    if (!text_copy(out, PATH_SIZE, a) || !text_append(out, PATH_SIZE, b) ||
        !text_append(out, PATH_SIZE, c))
        out[0] = '\0';
}
