// Drives, directories and files on the discs.

#include "plugins/cdroms/item_impl.h"
#include "plugins/cdroms/named_icon.h"

#include <cstring>

#include <QDir>
#include <QStorageInfo>

#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/disc_stream.h"
#include "plugins/cdroms/edge.h"
#include "plugins/cdroms/item_enum_impl.h"

namespace cdroms {

namespace {

// The images of the disc tree, made together at the first icon() of any of its items and
// destroyed at unload in the reverse order.
struct disc_tree_icons {
    named_icon drive{QStringLiteral("cddrive.png")};
    named_icon directory{QStringLiteral("dir.png")};
    named_icon file{QStringLiteral("file.png")};
};

disc_tree_icons& icons() {
    static disc_tree_icons made;
    return made;
}

// The names the host may look up: one entry of this item, nothing else. A name that is not
// UTF-8, is empty, "." or "..", or holds a separator would name this item, its parent, a deeper
// entry or no entry at all. Control characters are left alone: a Linux disc may hold them, and
// the listing hands such names out.
bool names_one_entry(const char* utf8, const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
    // Malformed UTF-8 decodes to replacement characters, which could name some other entry.
    return name.toUtf8() == QByteArray(utf8);
}

// The toolkit's UTF-8 decoding takes a leading U+FEFF for a byte-order mark and drops it; in a
// name it is a character like any other, and dropping it would name another entry.
QString decode_name(const char* utf8) {
    static const char bom[] = "\xEF\xBB\xBF";
    const char* rest = utf8;
    while (std::strncmp(rest, bom, 3) == 0) rest += 3;
    QString name(static_cast<qsizetype>((rest - utf8) / 3), QChar(0xFEFF));
    name += QString::fromUtf8(rest);
    return name;
}

bool is_below(const QString& path, const QString& base) {
    if (path == base || base == QLatin1String("/")) return true;
    return path.size() > base.size() && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/');
}

}  // namespace

volume_bounds::volume_bounds(const QString& path) : drive_root_(path.left(2) + QLatin1Char('/')) {}

void volume_bounds::learn() {
    learnt_ = true;
    root_ = QFileInfo(drive_root_).canonicalFilePath();
    if (root_.isEmpty()) return;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString mounted = volume.rootPath();
        if (mounted != root_ && is_below(mounted, root_)) mounted_below_.append(mounted);
    }
}

bool volume_bounds::hold(const QFileInfo& entry) {
    if (!entry.isSymLink()) return true;
    if (!learnt_) learn();
    const QString target = entry.canonicalFilePath();
    if (root_.isEmpty() || target.isEmpty() || !is_below(target, root_)) return false;
    for (const QString& mounted : mounted_below_)
        if (is_below(target, mounted)) return false;
    return true;
}

item_impl::item_impl(const QString& display_name, const QFileInfo& info, host* h)
    : name_(display_name.toUtf8()), info_(info), host_(h), path_(info_.filePath()), kind_(drive) {}

item_impl::item_impl(const QFileInfo& info, host* h)
    : name_(info.fileName().toUtf8()), info_(info), host_(h), path_(info_.filePath()),
      kind_(info_.isDir() ? directory : file) {}

item_impl::item_impl(const QFileInfo& info, kind_t kind, host* h)
    : name_(info.fileName().toUtf8()), info_(info), host_(h), path_(info_.filePath()), kind_(kind) {}

void item_impl::release() { delete this; }

const char* item_impl::name() { return name_.constData(); }

item_enum* item_impl::children() {
    return at_edge<item_enum*>(host_, nullptr, [&] { return list(); });
}

item_enum* item_impl::list() {
    try {
        return new item_enum_impl(path_, host_);
    } catch (const std::exception& e) {
        report_exception(host_, __FILE__, __LINE__, e);
    }
    return nullptr;
}

cdroms::icon* item_impl::icon() {
    return at_edge<cdroms::icon*>(host_, nullptr, [&]() -> cdroms::icon* {
        disc_tree_icons& all = icons();
        switch (kind_) {
            case drive: return &all.drive;
            case directory: return &all.directory;
            default: return &all.file;
        }
    });
}

stream_source* item_impl::open() {
    return at_edge<stream_source*>(host_, nullptr, [&] { return open_source(); });
}

stream_source* item_impl::open_source() {
    if (kind_ != file) return nullptr;
    return new file_stream_source(path_.toUtf8(), host_);
}

std::uint32_t item_impl::reserved_5() { return 0; }

bool item_impl::is_container() { return kind_ != file; }

std::int64_t item_impl::reserved_7() { return -1; }

std::uint32_t item_impl::reserved_8() { return 0; }

std::uint32_t item_impl::reserved_9() { return 0; }

std::int32_t item_impl::flags() { return kind_ == drive ? root_and_drive_flags : disc_entry_flags; }

item* item_impl::find(const char* name) {
    return at_edge<item*>(host_, nullptr, [&] { return find_entry(name); });
}

item* item_impl::find_entry(const char* name) {
    if (!name) return nullptr;
    const QString decoded = decode_name(name);
    if (!names_one_entry(name, decoded)) return nullptr;
    const QFileInfo candidate(QDir(path_), decoded);
    if (!candidate.exists()) {
        // A name the toolkit cannot reach may still be one the system lists.
        const std::optional<kind_t> listed = listed_kind(path_, decoded);
        return listed ? new item_impl(candidate, *listed, host_) : nullptr;
    }
    if (!volume_bounds(path_).hold(candidate)) return nullptr;
    return new item_impl(candidate, host_);
}

void item_impl::reserved_12() {}

const char* item_impl::tag() { return "cdrom"; }

void file_stream_source::release() { delete this; }

block_stream* file_stream_source::open() {
    if (opened_) return nullptr;
    opened_ = true;
    return at_edge<block_stream*>(host_, nullptr, [&] { return new disc_stream(path_.constData(), host_); });
}

}  // namespace cdroms
