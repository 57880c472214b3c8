// The opening code's _wopen, _open and GetFullPathNameW, recorded: wrappers in the table of
// utf8_file/system_calls.h note each call and hand it on to the system's own, so tests see
// exactly what the opening code passed. A test may put its own answer in place of
// GetFullPathNameW's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace recording {

struct open_call {
    bool wide;
    std::u16string wide_name;
    std::string narrow_name;
    int oflag;
    int pmode;
};

struct full_path_call {
    std::u16string name;
    platform::DWORD room;
    platform::DWORD result;
};

using full_path_function = platform::DWORD (*)(platform::LPCWSTR, platform::DWORD, platform::LPWSTR, platform::LPWSTR*);

// Answers a GetFullPathNameW call in place of the platform: `number` counts the calls from 1
// since the last clear(); `real` is the platform's own function.
using full_path_answer = std::function<platform::DWORD(int number, platform::LPCWSTR name, platform::DWORD room,
                                                       platform::LPWSTR buffer, platform::LPWSTR* file_part,
                                                       full_path_function real)>;

std::vector<open_call>& opens();
std::vector<full_path_call>& full_paths();
void answer_full_path(full_path_answer answer);

// Forgets the calls and the answer.
void clear();

}  // namespace recording
