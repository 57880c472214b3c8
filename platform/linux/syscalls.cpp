#include "platform/linux/syscalls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::linux_calls {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_openat(int dir_fd, const char* path, int flags, mode_t mode) { return ::openat(dir_fd, path, flags, mode); }
// Debian 12's C library has no wrapper of its own for openat2.
int real_openat2(int dir_fd, const char* path, open_how* how, size_t size) {
    return static_cast<int>(::syscall(SYS_openat2, dir_fd, path, how, size));
}
int real_ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

constexpr table real_calls = {real_open,   real_openat, real_openat2, ::close,   ::pread,     ::fstat,
                              real_ioctl,  ::fdopendir, ::readdir,    ::closedir, ::fstatat, ::statx,
                              ::readlinkat, ::fgetxattr, ::poll};

table current = real_calls;

}  // namespace

table& calls() { return current; }

const table& real() { return real_calls; }

void reset() { current = real_calls; }

}  // namespace platform::linux_calls
