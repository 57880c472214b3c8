// The item for everything below the root: a CD/DVD drive, a directory or a file on a disc.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include "plugins/cdroms/interfaces.h"

namespace cdroms {

class item_impl final : public item {
public:
    enum kind_t : std::int32_t { drive = 0, directory = 1, file = 2 };

    // A drive: named by the display name, over the file information of its root (D:/).
    item_impl(const QString& display_name, const QFileInfo& info, host* h);
    // An entry of a directory, named and typed by its file information.
    item_impl(const QFileInfo& info, host* h);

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

    const QByteArray name_;
    const QFileInfo info_;
    host* const host_;
    const QString path_;
    const kind_t kind_;
};

// False for an entry that is a link leading out of the volume it is listed on: to a place
// outside its drive's root, or onto another file system. Such a link shows the machine's own
// files, which are no part of the disc.
bool inside_its_volume(const QFileInfo& entry);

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
