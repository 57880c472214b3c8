/*
 * Converts between UTF-16 and UTF-8 through the Windows API, with one call to learn the size and a
 * second to fill the buffer. Output for a console bypasses the stream's buffer; other output goes
 * through it.
 */
#include "host/windows/console_text.h"

#include <io.h>
#include <windows.h>

namespace windows_host {

std::optional<std::string> utf8_of(const wchar_t* wide) {
    if (!*wide) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));  // without the terminating NUL
    return out;
}

void write_text(std::FILE* stream, const std::string& utf8) {
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which is how a console is told apart.
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode) || utf8.empty()) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // Bytes that are no UTF-8 show as replacement characters rather than as nothing.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    // Text still buffered in the stream goes out first, or the direct console write would overtake
    // it.
    std::fflush(stream);
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace windows_host
