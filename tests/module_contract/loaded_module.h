// The module as a host opens it: loaded at run time and reached through its three exports. Each
// backend opens it by its own means (dlopen, LoadLibrary).
#pragma once

#include <string>

#include "plugins/cdroms/interfaces.h"

namespace module_contract {

class loaded_module {
public:
    loaded_module();
    ~loaded_module();
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;

    // Empty when the module and its three exports were found; otherwise what went wrong.
    const std::string& error() const { return error_; }

    bool (*load)() = nullptr;
    cdroms::item* (*root)(cdroms::host*) = nullptr;
    void (*unload)() = nullptr;

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace module_contract
