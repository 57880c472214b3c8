/*
 * Loads the library, looks up its exports and runs its load, stopping at the first failure with a
 * message. The destructor undoes only what was reached: unload runs only after a load that
 * returned true, and before the library is freed.
 */
#include "host/windows/loaded_module.h"

#include <windows.h>

#include <string>

namespace windows_host {

namespace {

// The module beside the program, named in full: the system would otherwise search its folders.
std::wstring module_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return L"cdroms.dll";
        // A length equal to the buffer's size means the path was cut short, so the buffer doubles
        // and the call is repeated.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"cdroms.dll";
}

template <typename F>
F export_of(void* module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name)));
}

}  // namespace

loaded_module::loaded_module() {
    handle_ = ::LoadLibraryW(module_path().c_str());
    if (!handle_) {
        error_ = "cannot load cdroms.dll (error " + std::to_string(::GetLastError()) + ")";
        return;
    }
    const auto load = export_of<bool (*)()>(handle_, "load");
    root_ = export_of<cdroms::item* (*)(cdroms::host*)>(handle_, "root");
    unload_ = export_of<void (*)()>(handle_, "unload");
    // root() calls its pointer unchecked, so error() must be empty before it is used.
    if (!load || !root_ || !unload_) {
        error_ = "cdroms.dll lacks one of load, root and unload";
        return;
    }
    loaded_ = load();
    if (!loaded_) error_ = "cdroms.dll refused to load";
}

loaded_module::~loaded_module() {
    if (loaded_) unload_();
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace windows_host
