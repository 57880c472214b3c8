// The children of a drive or a directory: a snapshot of one directory, taken at children().
#pragma once

#include <QDir>
#include <QFileInfoList>

#include "plugins/cdroms/interfaces.h"
#include "plugins/cdroms/item_impl.h"

namespace cdroms {

class item_enum_impl final : public item_enum {
public:
    // Reads the directory at `path` once; throws std::exception when it is not a readable
    // directory (a file, a drive without its disc, a path that leads nowhere).
    item_enum_impl(const QString& path, host* h);

    void release() override;
    item* next() override;

private:
    ~item_enum_impl() = default;

    // next(), with nothing caught at the module's edge (edge.h).
    item* next_entry();

    host* const host_;
    const QDir dir_;
    const QFileInfoList entries_;
    QFileInfoList::const_iterator cursor_;
    volume_bounds bounds_;
};

}  // namespace cdroms
