/*
 * Gives a step its global state and throws its exit code.
 */
#include "unit_stubs.h"

InstallState state;

void install_exit(int code)
{
    throw ExitCalled{code};
}
