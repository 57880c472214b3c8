/*
 * Supplies the loader's library calls on Windows and finds the module beside the running program.
 * Paths are UTF-8 outside and UTF-16 at the system calls, with wide() and utf8() between; both
 * return an empty string for text that cannot be converted, which their callers turn into an
 * exception.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "host/loader/module.h"

namespace module_loader {

namespace {

// `code` taken from GetLastError before anything else may change it.
std::runtime_error system_error(DWORD code, const std::string& what) {
    return std::runtime_error(what + ": error " + std::to_string(code));
}

std::wstring wide(const std::string& utf8) {
    // The first call only measures, the second fills. MB_ERR_INVALID_CHARS makes a bad byte fail
    // instead of being replaced, which would name another file.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n,
                          nullptr, nullptr);
    return out;
}

bool separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// "C:\..." or "\\server\share\...": a path relative to the current directory or drive would be
// completed, and a bare name searched for.
bool loaded_module::full_path(const std::string& path) {
    // The separator is required: "C:\x.dll" passes, but "C:x.dll" depends on the drive's current
    // directory.
    if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

void* loaded_module::open(const std::string& path) {
    const std::wstring name = wide(path);
    if (name.empty()) throw std::runtime_error("cannot load the module " + path + ": its path is not UTF-8");
    HMODULE library = ::LoadLibraryW(name.c_str());
    if (!library) {
        // Read before the message is built, since allocating the strings may change the last
        // error.
        const DWORD code = ::GetLastError();
        throw system_error(code, "cannot load the module " + path);
    }
    return library;
}

void* loaded_module::export_of(void* library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void loaded_module::close(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

std::string module_beside_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) {
            const DWORD code = ::GetLastError();
            throw system_error(code, "cannot find the program's own folder");
        }
        // A path that does not fit is cut and the buffer's size returned, so only a smaller count
        // means the whole path; otherwise the buffer doubles, from 260 to 520 and on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps everything through the last separator: "C:\app\tool.exe" becomes "C:\app\cdroms.dll".
    const std::string beside = utf8(path.substr(0, path.find_last_of(L"\\/") + 1) + L"cdroms.dll");
    if (beside.empty()) throw std::runtime_error("the program's own folder has a name that is not UTF-16");
    return beside;
}

}  // namespace module_loader
