// One kind of world for the browser's tests: a machine with CD-ROM drives made from temporary
// directories, the module loaded as the program loads it, the desktop host, and a count of the
// module's objects alive.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QAbstractItemModel>
#include <QString>

#include "host/browser/gui_host.h"
#include "host/loader/module.h"
#include "testing/machine_world.h"
#include "tests/browser/counting.h"

namespace browser_testing {

struct world {
    world() : module(CDROMS_MODULE_PATH) {}

    // Every root item the model gets is counted, and all that comes from it.
    std::function<module_loader::item_ptr()> roots() {
        return [this] { return module_loader::item_ptr(counted(module.root(&host).release(), count)); };
    }

    testing_support::machine_world machine;
    module_loader::loaded_module module;
    browser::gui_host host;
    object_count count;
};

// The row below `parent` that shows `name`; invalid when there is none.
inline QModelIndex child_named(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex at = model.index(row, 0, parent);
        if (at.data().toString() == name) return at;
    }
    return QModelIndex();
}

}  // namespace browser_testing
