// Every Linux call the stand-in makes on behalf of a file goes through this one table, so a test
// can put a failing or short call in place of the real one (a read that fails with EIO, a read
// that stops short, an open that fails) without hardware. Calls the table does not hold are not
// made for files of the discs.
//
// The table is read by every thread without a lock: a test changes it only while no other thread
// calls the layer, and puts it back (reset) the same way.
#pragma once

#include <dirent.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform.h"

namespace platform::linux_calls {

struct table {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dir_fd, const char* path, int flags, mode_t mode);
    // Opens as openat does, resolving the path as `how` says (ENOSYS before Linux 5.6).
    int (*openat2)(int dir_fd, const char* path, open_how* how, size_t size);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    int (*fstat)(int fd, struct stat* record);
    int (*ioctl)(int fd, unsigned long request, void* argument);
    DIR* (*fdopendir)(int fd);
    dirent* (*readdir)(DIR* directory);
    int (*closedir)(DIR* directory);
    int (*fstatat)(int dir_fd, const char* path, struct stat* record, int flags);
    int (*statx)(int dir_fd, const char* path, int flags, unsigned int mask, struct statx* record);
    ssize_t (*readlinkat)(int dir_fd, const char* path, char* buffer, size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    // The look at the pidfd of an image's driver, which says whether it ended.
    int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
};

// The table in force. Tests change its members and call reset() when done.
PLATFORM_API table& calls();

// The real calls, whatever is in force: a test's wrapper calls through to these.
PLATFORM_API const table& real();

// Puts the real calls back.
PLATFORM_API void reset();

}  // namespace platform::linux_calls
