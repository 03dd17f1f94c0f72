// What a test's stand-in for a call that ends the process (os_exit in the
// in-memory platform, install_exit beside one step of the installer)
// throws instead, so that the test goes on and sees the status.
#ifndef TESTS_SUPPORT_EXIT_CALLED_H
#define TESTS_SUPPORT_EXIT_CALLED_H

struct ExitCalled {
    int status;
};

#endif
