// The system calls that UTF-8 file access makes to open files and to complete paths, reached
// through one table, so that a test can record a call, or answer it in place of the system,
// and still call the system's own, kept beside it.
#pragma once

#include "platform/platform.h"

namespace utf8_file::system_calls {

struct table {
    int (*wopen)(const platform::WCHAR* file_name, int oflag, int pmode);
    int (*open)(const char* file_name, int oflag, int pmode);
    platform::DWORD (*get_full_path_name)(platform::LPCWSTR file_name, platform::DWORD buffer_length,
                                          platform::LPWSTR buffer, platform::LPWSTR* file_part);
};

// The table in force. Tests change its members and call reset() when done.
table& calls();

// The system's own calls, whatever is in force.
const table& real();

void reset();

}  // namespace utf8_file::system_calls
