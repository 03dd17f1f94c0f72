// Forced into every source file of the host backend when it is compiled for
// the fault-injection programs: the backend's services take these names, and
// the shim (fault_shim.cpp) defines the platform layer's own names in front
// of them. Calls inside the backend stay inside it and are not counted.
#ifndef TESTS_FAULTS_REAL_NAMES_H
#define TESTS_FAULTS_REAL_NAMES_H

#define os_start real_os_start
#define os_exit real_os_exit
#define os_get_env real_os_get_env
#define os_run_command real_os_run_command
#define os_get_drive real_os_get_drive
#define os_select_drive real_os_select_drive
#define os_get_current_dir real_os_get_current_dir
#define os_change_dir real_os_change_dir
#define os_make_dir real_os_make_dir
#define os_delete real_os_delete
#define os_rename real_os_rename
#define os_true_name real_os_true_name
#define os_get_attributes real_os_get_attributes
#define os_set_attributes real_os_set_attributes
#define os_open_read real_os_open_read
#define os_create real_os_create
#define os_read real_os_read
#define os_write real_os_write
#define os_close real_os_close
#define os_seek real_os_seek
#define os_set_file_time real_os_set_file_time
#define os_is_console real_os_is_console
#define os_find_first real_os_find_first
#define os_find_next real_os_find_next
#define os_find_close real_os_find_close

#endif
