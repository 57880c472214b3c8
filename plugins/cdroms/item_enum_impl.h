// The children of a drive or a directory: a snapshot of one directory, taken at children().
#pragma once

#include <vector>

#include <QFileInfo>

#include "plugins/cdroms/interfaces.h"
#include "plugins/cdroms/item_impl.h"

namespace cdroms {

class item_enum_impl final : public item_enum {
public:
    // Reads the directory at `path` once, to its end; throws std::exception when it is not a
    // readable directory (a file, a drive without its disc, a path that leads nowhere) or its
    // reading fails part way.
    item_enum_impl(const QString& path, host* h);

    void release() override;
    item* next() override;

    // One entry of the snapshot, with the kind the item made of it has.
    struct entry {
        QFileInfo info;
        item_impl::kind_t kind;
        bool link;  // may lead elsewhere: held to the volume's bounds
    };

private:
    ~item_enum_impl() = default;

    // next(), with nothing caught at the module's edge (edge.h).
    item* next_entry();

    host* const host_;
    const std::vector<entry> entries_;
    std::vector<entry>::const_iterator cursor_;
    volume_bounds bounds_;
};

}  // namespace cdroms
