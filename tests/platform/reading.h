// Reading through the runtime's descriptors, as the platform tests check what a read gives.
#pragma once

#include <string>

#include "platform/platform.h"

// Up to `count` bytes read from `fd`, or "<failed>" when the read fails.
inline std::string read_some(int fd, unsigned int count) {
    std::string buffer(count, '\0');
    const int n = platform::_read(fd, &buffer[0], count);
    if (n < 0) return "<failed>";
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}
