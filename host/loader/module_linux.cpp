/*
 * Supplies the loader's library calls on Linux; open() throws, while export_of() returns null for
 * a missing name.
 */
#include <dlfcn.h>

#include <stdexcept>

#include "host/loader/module.h"

namespace module_loader {

bool loaded_module::full_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

void* loaded_module::open(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        throw std::runtime_error("cannot load the module " + path + ": " + (why ? why : "unknown reason"));
    }
    return library;
}

void* loaded_module::export_of(void* library, const char* name) { return ::dlsym(library, name); }

void loaded_module::close(void* library) { ::dlclose(library); }

}  // namespace module_loader
