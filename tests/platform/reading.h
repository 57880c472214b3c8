// Reading through the runtime's descriptors and listings, as the platform tests check what a
// read or a listing gives.
#pragma once

#include <map>
#include <string>

#include "platform/platform.h"
#include "testing/text.h"

// Up to `count` bytes read from `fd`, or "<failed>" when the read fails.
inline std::string read_some(int fd, unsigned int count) {
    std::string buffer(count, '\0');
    const int n = platform::_read(fd, &buffer[0], count);
    if (n < 0) return "<failed>";
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// Each entry a listing of `pattern` ("D:\\*") gives, by its name in UTF-8, and whether the
// listing marks it hidden; empty when nothing is listed.
inline std::map<std::string, bool> hidden_of(const char16_t* pattern) {
    std::map<std::string, bool> out;
    platform::WIN32_FIND_DATAW found;
    const platform::HANDLE h = platform::FindFirstFileW(testing_support::w(pattern), &found);
    if (h == platform::INVALID_HANDLE_VALUE) return out;
    do out[testing_support::utf8_of(reinterpret_cast<const char16_t*>(found.cFileName))] =
           (found.dwFileAttributes & platform::FILE_ATTRIBUTE_HIDDEN) != 0;
    while (platform::FindNextFileW(h, &found));
    platform::FindClose(h);
    return out;
}
