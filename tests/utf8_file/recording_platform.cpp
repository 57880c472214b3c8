/*
 * Swaps three entries of the system call table for wrappers that log their arguments in file-level
 * vectors and forward to the real functions. Static initialization installs them, and clear() does
 * so again. Tests read the live vectors by reference; nothing locks them, so calls and reads must
 * not overlap across threads.
 */
#include "tests/utf8_file/recording_platform.h"

#include "utf8_file/system_calls.h"

namespace recording {
namespace {

std::vector<open_call> open_calls;
std::vector<full_path_call> full_path_calls;
full_path_answer answer;

std::u16string text16(const platform::WCHAR* s) {
    std::u16string out;
    if (s)
        for (; *s; ++s) out += static_cast<char16_t>(*s);
    return out;
}

int recorded_wopen(const platform::WCHAR* file_name, int oflag, int pmode) {
    open_calls.push_back({true, text16(file_name), {}, oflag, pmode});
    // Goes through real(), since calls() holds this wrapper and would recurse.
    return utf8_file::system_calls::real().wopen(file_name, oflag, pmode);
}

int recorded_open(const char* file_name, int oflag, int pmode) {
    // A null name is logged as empty, because std::string cannot be built from null.
    open_calls.push_back({false, {}, file_name ? file_name : "", oflag, pmode});
    return utf8_file::system_calls::real().open(file_name, oflag, pmode);
}

platform::DWORD recorded_full_path(platform::LPCWSTR file_name, platform::DWORD buffer_length, platform::LPWSTR buffer,
                                   platform::LPWSTR* file_part) {
    const full_path_function real = utf8_file::system_calls::real().get_full_path_name;
    // The call is logged only after its result is known, so two entries here make this number 3.
    const int number = static_cast<int>(full_path_calls.size()) + 1;
    const platform::DWORD result = answer ? answer(number, file_name, buffer_length, buffer, file_part, real)
                                          : real(file_name, buffer_length, buffer, file_part);
    full_path_calls.push_back({text16(file_name), buffer_length, result});
    return result;
}

void install() {
    utf8_file::system_calls::table& calls = utf8_file::system_calls::calls();
    calls.wopen = recorded_wopen;
    calls.open = recorded_open;
    calls.get_full_path_name = recorded_full_path;
}

// In place from the start: every call of the test program is recorded.
const bool installed = (install(), true);

}  // namespace

std::vector<open_call>& opens() { return open_calls; }
std::vector<full_path_call>& full_paths() { return full_path_calls; }
void answer_full_path(full_path_answer a) { answer = std::move(a); }

void clear() {
    std::vector<open_call>().swap(open_calls);
    std::vector<full_path_call>().swap(full_path_calls);
    answer = nullptr;
    // Restores the wrappers if a test replaced them in the table.
    install();
}

}  // namespace recording
