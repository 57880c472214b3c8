// The module as a host meets it: a file opened at run time (dlopen, LoadLibrary), three exports,
// and the objects it hands out, each owned by whoever received it and ended with release().
#pragma once

#include <memory>
#include <string>

#include "plugins/cdroms/interfaces.h"

namespace module_loader {

// Ends an object of the module the only way it may be ended.
struct releaser {
    template <typename T>
    void operator()(T* object) const {
        object->release();
    }
};
template <typename T>
using owned = std::unique_ptr<T, releaser>;
using item_ptr = owned<cdroms::item>;
using enum_ptr = owned<cdroms::item_enum>;
using source_ptr = owned<cdroms::stream_source>;
using stream_ptr = owned<cdroms::block_stream>;

class loaded_module {
public:
    // Opens the module at `path` (a full path in UTF-8: it is never looked up in the system's
    // search path) and calls load(). Throws std::runtime_error with a readable reason when it
    // cannot.
    explicit loaded_module(const std::string& path);
    // Calls unload() and closes the module; every object it handed out must be gone by then.
    ~loaded_module();
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;

    // A new root item for `h`, or null when the module failed (it says why in the log).
    item_ptr root(cdroms::host* h) const;

private:
    // Each system's own way with a library (module_linux.cpp, module_windows.cpp).
    static bool full_path(const std::string& path);
    // The open library; throws std::runtime_error saying why it cannot be opened.
    static void* open(const std::string& path);
    static void* export_of(void* library, const char* name);
    static void close(void* library);

    void* handle_ = nullptr;
    bool (*load_)() = nullptr;
    cdroms::item* (*root_)(cdroms::host*) = nullptr;
    void (*unload_)() = nullptr;
};

#ifdef _WIN32
// cdroms.dll in the running program's own folder, where the toolkit's and the runtime's DLLs lie
// beside it. (The Linux hosts know their folder already: their catalogues lie there too.)
// Throws std::runtime_error when the program's own path cannot be had.
std::string module_beside_program();
#endif

}  // namespace module_loader
