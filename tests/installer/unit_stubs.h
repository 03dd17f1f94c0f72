// What the driver provides to the installer's steps, for tests that link a
// step on its own: install_exit throws ExitCalled instead of ending the process.
#ifndef TESTS_INSTALLER_UNIT_STUBS_H
#define TESTS_INSTALLER_UNIT_STUBS_H

#include "exit_called.h"
#include "installer/installer.h"

#endif
