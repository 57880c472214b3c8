/*
 * Opens a module with dlopen, finds its three exports and calls load(); root() then hands out
 * items until the destructor calls unload() and closes the library.
 */
#include "host/module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace shell {

loaded_module::loaded_module(const std::string& path) {
    if (path.empty() || path[0] != '/') throw std::runtime_error("the module's path must be a full path: " + path);
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        throw std::runtime_error("cannot load the module " + path + ": " + (why ? why : "unknown reason"));
    }
    load_ = reinterpret_cast<bool (*)()>(::dlsym(handle_, "load"));
    root_ = reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(::dlsym(handle_, "root"));
    unload_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "unload"));
    // No destructor runs after a constructor throws, so each failure closes the library itself,
    // and unload() is not called without a successful load().
    if (!load_ || !root_ || !unload_) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error(path + " is not a CD/DVD drives module: it lacks load, root or unload");
    }
    if (!load_()) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error("the module " + path + " refused to load");
    }
}

loaded_module::~loaded_module() {
    if (!handle_) return;
    // This function lies inside the library, so it must run before dlclose.
    unload_();
    ::dlclose(handle_);
}

item_ptr loaded_module::root(cdroms::host* h) const { return item_ptr(root_(h)); }

}  // namespace shell
