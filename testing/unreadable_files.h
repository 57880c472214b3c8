// Files that cannot be read, as on a damaged disc: while one of these lives, every read of a file
// whose Linux path ends with `ending` fails with EIO through the platform layer's call table,
// and the disc stays in its drive. One at a time; the layer's calls are its own again after.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/linux/syscalls.h"

namespace testing_support {

struct unreadable_files {
    static inline std::string ending;
    static ssize_t read(int fd, void* buffer, size_t count, off_t offset) {
        char path[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (length >= ending.size() && std::string(path, length).compare(length - ending.size(), ending.size(), ending) == 0) {
            errno = EIO;
            return -1;
        }
        return ::pread(fd, buffer, count, offset);
    }
    explicit unreadable_files(std::string names_ending) {
        ending = std::move(names_ending);
        platform::linux_calls::calls().pread = &read;
    }
    ~unreadable_files() { platform::linux_calls::reset(); }
    unreadable_files(const unreadable_files&) = delete;
    unreadable_files& operator=(const unreadable_files&) = delete;
};

}  // namespace testing_support
