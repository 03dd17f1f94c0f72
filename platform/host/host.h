// Hooks of the host backend for tests and host-only tools; program code
// never includes this.
#ifndef PLATFORM_HOST_HOST_H
#define PLATFORM_HOST_HOST_H

#include <stdint.h>

#include <string>

// Builds the drive table again from DOS_DRIVE_A ... DOS_DRIVE_Z and the
// host's current directory and selects the start-up drive, as os_start does,
// leaving argv alone.
void host_load_drives();

// The host path that DOS path PATH names (the file need not exist, its
// directory must), as the layer's own calls resolve it.
int host_resolve(const char *path, std::string *host_path);

// The size that FD's file had when os_open_read opened it, from the check
// the open made: no further system call. Meant right after that open, on
// the thread that made it; false for a descriptor it did not open.
bool host_opened_size(int fd, uint64_t *size);

// The name in host directory DIR that NAME selects, as the layer looks up
// every name: NAME itself when it exists, else the entry equal to it
// without regard to letter case (the byte-wise lowest of several). False
// when there is none.
bool host_find_name(const std::string &dir, const std::string &name, std::string *found);

// Whether the last component of a DOS path ("nul", "NUL.TXT") names the
// null device, as it does in any directory on DOS.
bool host_is_nul_device(const std::string &component);

#endif
