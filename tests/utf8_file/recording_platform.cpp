#include "tests/utf8_file/recording_platform.h"

#include <dlfcn.h>

#include <cerrno>
#include <stdexcept>

namespace recording {
namespace {

std::vector<open_call> open_calls;
std::vector<full_path_call> full_path_calls;
full_path_answer answer;

// The platform's definition of a name that this binary defines as well.
template <typename Function>
Function platform_own(const char* mangled) {
    void* f = dlsym(RTLD_NEXT, mangled);
    if (!f) throw std::logic_error(std::string("platform function not found: ") + mangled);
    return reinterpret_cast<Function>(f);
}

using wopen_function = int (*)(const platform::WCHAR*, int, int);
using open_function = int (*)(const char*, int, int);

std::u16string text16(const platform::WCHAR* s) {
    std::u16string out;
    if (s)
        for (; *s; ++s) out += static_cast<char16_t>(*s);
    return out;
}

}  // namespace

std::vector<open_call>& opens() { return open_calls; }
std::vector<full_path_call>& full_paths() { return full_path_calls; }
void answer_full_path(full_path_answer a) { answer = std::move(a); }

void clear() {
    std::vector<open_call>().swap(open_calls);
    std::vector<full_path_call>().swap(full_path_calls);
    answer = nullptr;
}

}  // namespace recording

namespace platform {

int _wopen(const WCHAR* file_name, int oflag, int pmode) {
    static const auto real = recording::platform_own<recording::wopen_function>("_ZN8platform6_wopenEPKtii");
    recording::open_calls.push_back({true, recording::text16(file_name), {}, oflag, pmode});
    return real(file_name, oflag, pmode);
}

int _open(const char* file_name, int oflag, int pmode) {
    static const auto real = recording::platform_own<recording::open_function>("_ZN8platform5_openEPKcii");
    recording::open_calls.push_back({false, {}, file_name ? file_name : "", oflag, pmode});
    return real(file_name, oflag, pmode);
}

DWORD GetFullPathNameW(LPCWSTR file_name, DWORD buffer_length, LPWSTR buffer, LPWSTR* file_part) {
    static const auto real =
        recording::platform_own<recording::full_path_function>("_ZN8platform16GetFullPathNameWEPKtjPtPS2_");
    const int number = static_cast<int>(recording::full_path_calls.size()) + 1;
    const DWORD result = recording::answer ? recording::answer(number, file_name, buffer_length, buffer, file_part, real)
                                           : real(file_name, buffer_length, buffer, file_part);
    recording::full_path_calls.push_back({recording::text16(file_name), buffer_length, result});
    return result;
}

}  // namespace platform
