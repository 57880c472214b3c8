// The children of a drive or a directory: a snapshot of one directory, taken at children().
#pragma once

#include <optional>
#include <vector>

#include <QFileInfo>

#include "plugins/cdroms/interfaces.h"
#include "plugins/cdroms/item_impl.h"

namespace cdroms {

// The kind the system's listing of `directory` tells of its entry `name`, as named there to the
// unit, for an entry the toolkit cannot look at by its name (a Linux name that is not UTF-8 is
// listed under a spelling of its own, which names nothing to the toolkit); nullopt when the
// listing holds no such entry, or holds it as a link or a system entry, which only the toolkit
// can hold to the volume's bounds.
std::optional<item_impl::kind_t> listed_kind(const QString& directory, const QString& name);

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
