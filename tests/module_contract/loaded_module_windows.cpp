#include <windows.h>

#include "tests/module_contract/loaded_module.h"

namespace module_contract {

namespace {

template <typename F>
F export_of(void* module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name)));
}

}  // namespace

// The module lies beside the test program, with the toolkit and the runtime DLLs it imports.
loaded_module::loaded_module() : handle_(::LoadLibraryW(L"cdroms.dll")) {
    if (!handle_) {
        error_ = "cannot load cdroms.dll: error " + std::to_string(::GetLastError());
        return;
    }
    load = export_of<bool (*)()>(handle_, "load");
    root = export_of<cdroms::item* (*)(cdroms::host*)>(handle_, "root");
    unload = export_of<void (*)()>(handle_, "unload");
    if (!load || !root || !unload) error_ = "the module lacks one of load, root and unload";
}

loaded_module::~loaded_module() {
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

}  // namespace module_contract
