// A host-side layer over the module's objects that counts the ones alive: every item,
// enumerator, stream source and stream the module hands out is wrapped, and the count goes down
// when the wrapper is released. A model that lets go of what it no longer shows ends at the
// number of rows it holds; one that leaks never comes back down.
#pragma once

#include <atomic>

#include "host/loader/module.h"

namespace browser_testing {

struct object_count {
    std::atomic<int> items{0};
    std::atomic<int> enumerators{0};
    std::atomic<int> sources{0};
    std::atomic<int> streams{0};
    int alive() const { return items + enumerators + sources + streams; }
};

// Wraps `inner` (null stays null); the wrapper owns it.
cdroms::item* counted(cdroms::item* inner, object_count& count);

}  // namespace browser_testing
