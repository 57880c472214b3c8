/*
 * Ties a module's life to an object, leaving the system calls to full_path, open, export_of and
 * close. The exports are found before load() runs, and unload() runs before the library closes.
 */
#include "host/loader/module.h"

#include <stdexcept>

namespace module_loader {

loaded_module::loaded_module(const std::string& path) {
    if (!full_path(path)) throw std::runtime_error("the module's path must be a full path: " + path);
    handle_ = open(path);
    load_ = reinterpret_cast<bool (*)()>(export_of(handle_, "load"));
    root_ = reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(export_of(handle_, "root"));
    unload_ = reinterpret_cast<void (*)()>(export_of(handle_, "unload"));
    // A throwing constructor gets no destructor call, so the library is closed here, without
    // unload().
    if (!load_ || !root_ || !unload_) {
        close(handle_);
        throw std::runtime_error(path + " is not a CD/DVD drives module: it lacks load, root or unload");
    }
    if (!load_()) {
        close(handle_);
        throw std::runtime_error("the module " + path + " refused to load");
    }
}

loaded_module::~loaded_module() {
    unload_();
    close(handle_);
}

item_ptr loaded_module::root(cdroms::host* h) const { return item_ptr(root_(h)); }

}  // namespace module_loader
