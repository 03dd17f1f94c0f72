#include "unit_stubs.h"

#include "platform/platform.h"

InstallState state;
int dot_count;

void progress_dot()
{
    dot_count++;
}

void install_exit(int code)
{
    throw ExitCalled{code};
}

void enter_program_dir()
{
    os_change_dir(state.program_dir_bare);
}
