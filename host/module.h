// The module as the host meets it: a file opened with dlopen, three exports, and the objects it
// hands out, each owned by whoever received it and ended with release().
#pragma once

#include <memory>
#include <string>

#include "plugins/cdroms/interfaces.h"

namespace shell {

struct releaser {
    template <typename T>
    void operator()(T* object) const {
        if (object) object->release();
    }
};
using item_ptr = std::unique_ptr<cdroms::item, releaser>;
using enum_ptr = std::unique_ptr<cdroms::item_enum, releaser>;
using source_ptr = std::unique_ptr<cdroms::stream_source, releaser>;
using stream_ptr = std::unique_ptr<cdroms::block_stream, releaser>;

class loaded_module {
public:
    // Opens the module at `path` (a full path: it is never looked up in the library path) and
    // calls load(). Throws std::runtime_error with a readable reason when it cannot.
    explicit loaded_module(const std::string& path);
    // Calls unload() and closes the module; every object it handed out must be gone by then.
    ~loaded_module();
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;

    // A new root item for `h`, or null when the module failed (it says why in the log).
    item_ptr root(cdroms::host* h) const;

private:
    void* handle_ = nullptr;
    bool (*load_)() = nullptr;
    cdroms::item* (*root_)(cdroms::host*) = nullptr;
    void (*unload_)() = nullptr;
};

}  // namespace shell
