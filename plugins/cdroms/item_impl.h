// The item for everything below the root: a CD/DVD drive, a directory or a file on a disc.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "plugins/cdroms/interfaces.h"

namespace cdroms {

class item_impl final : public item {
public:
    enum kind_t : std::int32_t { drive = 0, directory = 1, file = 2 };

    // A drive: named by the display name, over the file information of its root (D:/).
    item_impl(const QString& display_name, const QFileInfo& info, host* h);
    // An entry of a directory, named and typed by its file information.
    item_impl(const QFileInfo& info, host* h);
    // An entry of a directory whose kind its listing told.
    item_impl(const QFileInfo& info, kind_t kind, host* h);

    void release() override;
    const char* name() override;
    item_enum* children() override;
    cdroms::icon* icon() override;
    stream_source* open() override;
    std::uint32_t reserved_5() override;
    bool is_container() override;
    std::int64_t reserved_7() override;
    std::uint32_t reserved_8() override;
    std::uint32_t reserved_9() override;
    std::int32_t flags() override;
    item* find(const char* name) override;
    void reserved_12() override;
    const char* tag() override;

    kind_t kind() const { return kind_; }
    const QString& path() const { return path_; }

private:
    ~item_impl() = default;

    // children(), open() and find() with nothing caught at the module's edge (edge.h).
    item_enum* list();
    stream_source* open_source();
    item* find_entry(const char* name);

    const QByteArray name_;
    const QFileInfo info_;
    host* const host_;
    const QString path_;
    const kind_t kind_;
};

// What lies inside the volume of a drive: its root, resolved, and below it, but for the file
// systems mounted below it. A link on a disc may lead anywhere on the machine; what it leads to
// outside these bounds is the machine's own, no part of the disc. A disc's own file systems hold
// no links, so the bounds are learnt only at the first link asked about.
class volume_bounds {
public:
    // The bounds of the drive that `path` ("D:/docs") lies on.
    explicit volume_bounds(const QString& path);

    // False for an entry that is a link leading outside the bounds.
    bool hold(const QFileInfo& entry);

private:
    void learn();

    const QString drive_root_;
    bool learnt_ = false;
    QString root_;  // resolved; empty when the root cannot be resolved
    QStringList mounted_below_;
};

// Hands out one stream over a file of a disc, once: a second open() gives null, whatever became
// of the first.
class file_stream_source final : public stream_source {
public:
    file_stream_source(const QByteArray& path, host* h) : path_(path), host_(h) {}

    void release() override;
    block_stream* open() override;

private:
    ~file_stream_source() = default;

    const QByteArray path_;
    host* const host_;
    bool opened_ = false;
};

}  // namespace cdroms
