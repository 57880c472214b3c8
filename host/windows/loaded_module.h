// cdroms.dll, loaded from the host's own folder, where the toolkit's and the runtime's DLLs lie
// beside it, and reached through its three exports only.
#pragma once

#include <string>

#include "plugins/cdroms/interfaces.h"

namespace windows_host {

class loaded_module {
public:
    // Loads the module and calls its load(); error() says what failed.
    loaded_module();
    // Calls unload() and lets the module go.
    ~loaded_module();
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;

    const std::string& error() const { return error_; }
    cdroms::item* root(cdroms::host* h) const { return root_(h); }

private:
    void* handle_ = nullptr;
    bool loaded_ = false;
    cdroms::item* (*root_)(cdroms::host*) = nullptr;
    void (*unload_)() = nullptr;
    std::string error_;
};

}  // namespace windows_host
