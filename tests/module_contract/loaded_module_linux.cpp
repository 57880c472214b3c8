/*
 * Opens the module with dlopen and looks up its three exports, leaving the reason in `error_` when
 * either step fails. The destructor closes it, after which the three pointers must not be called.
 */
#include <dlfcn.h>

#include "tests/module_contract/loaded_module.h"

namespace module_contract {

loaded_module::loaded_module() : handle_(::dlopen(CDROMS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        error_ = ::dlerror();
        return;
    }
    load = reinterpret_cast<bool (*)()>(::dlsym(handle_, "load"));
    root = reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(::dlsym(handle_, "root"));
    unload = reinterpret_cast<void (*)()>(::dlsym(handle_, "unload"));
    if (!load || !root || !unload) error_ = "the module lacks one of load, root and unload";
}

loaded_module::~loaded_module() {
    if (handle_) ::dlclose(handle_);
}

}  // namespace module_contract
