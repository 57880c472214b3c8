// One kind of world for the browser's tests: a machine with CD-ROM drives made from temporary
// directories, the module loaded as the program loads it, the desktop host, and a count of the
// module's objects alive.
#pragma once

#include <memory>
#include <string>

#include "host/browser/gui_host.h"
#include "host/module.h"
#include "testing/machine_world.h"
#include "tests/browser/counting.h"

namespace browser_testing {

struct world {
    world() : module(CDROMS_MODULE_PATH) {}

    // Every root item the model gets is counted, and all that comes from it.
    std::function<shell::item_ptr()> roots() {
        return [this] { return shell::item_ptr(counted(module.root(&host).release(), count)); };
    }

    testing_support::machine_world machine;
    shell::loaded_module module;
    browser::gui_host host;
    object_count count;
};

}  // namespace browser_testing
