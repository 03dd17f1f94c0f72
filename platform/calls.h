// Every call of the platform layer (platform.h), one X(name) a line, for
// code that must take each of them in hand: the fault-injection shim
// (tests/faults) wraps every one at link time. Configuring the tests fails
// when this list and platform.h's declarations differ (cmake/platform_calls.cmake).
#ifndef PLATFORM_CALLS_H
#define PLATFORM_CALLS_H

#define PLATFORM_CALLS(X) \
    X(os_start)           \
    X(os_exit)            \
    X(os_get_env)         \
    X(os_run_command)     \
    X(os_get_date_time)   \
    X(os_get_drive)       \
    X(os_select_drive)    \
    X(os_get_current_dir) \
    X(os_change_dir)      \
    X(os_make_dir)        \
    X(os_delete)          \
    X(os_rename)          \
    X(os_true_name)       \
    X(os_same_file)       \
    X(os_is_fixed_drive)  \
    X(os_get_attributes)  \
    X(os_set_attributes)  \
    X(os_open_read)       \
    X(os_create)          \
    X(os_read)            \
    X(os_write)           \
    X(os_close)           \
    X(os_seek)            \
    X(os_set_file_time)   \
    X(os_is_console)      \
    X(os_find_first)      \
    X(os_find_next)       \
    X(os_find_close)

#endif
