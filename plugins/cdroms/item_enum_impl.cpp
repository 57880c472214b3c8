// Listing a directory of a disc.

#include "plugins/cdroms/item_enum_impl.h"

#include <climits>
#include <exception>

#include <QFile>

#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/edge.h"
#include "plugins/cdroms/item_impl.h"

namespace cdroms {

namespace {

// Every entry but the hidden and system ones, in one name order that ignores case, with
// directories and files mixed.
QDir open_directory(const QString& path) {
    return QDir(path, QString(), QDir::Name | QDir::IgnoreCase, QDir::AllEntries);
}

// A directory whose path is longer than the system takes in one call cannot be read by the
// toolkit, which hands the whole path over; the report says so rather than that it is unreadable.
class path_too_long : public std::exception {
public:
    const char* what() const noexcept override { return "path too long"; }
};

bool too_long_for_the_system(const QString& path) {
#if defined(PATH_MAX) && !defined(_WIN32)
    return QFile::encodeName(path).size() >= PATH_MAX;
#else
    (void)path;
    return false;
#endif
}

bool readable_directory(const QString& path) {
    const QFileInfo where(path);
    return where.isDir() && where.isReadable() && where.isExecutable();
}

// "D:/": the root of a drive, as the drive items name it.
bool drive_root(const QString& path) {
    return path.size() == 3 && path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('/');
}

// An entry list says nothing of a directory it could not read, so that is asked first. A
// directory below a root lists "." and ".." as well: a list without even those was not read. A
// drive's root lists neither, so an empty disc, or one holding only hidden entries, lists
// nothing at all; that stands when the root is still there to be read afterwards (a disc taken
// out meanwhile fails it).
QFileInfoList read_entries(const QString& path, const QDir& dir) {
    if (too_long_for_the_system(path)) throw path_too_long();
    if (!readable_directory(path)) fail_plainly();
    QFileInfoList entries = dir.entryInfoList();
    if (entries.isEmpty() && !(drive_root(path) && readable_directory(path))) fail_plainly();
    return entries;
}

}  // namespace

item_enum_impl::item_enum_impl(const QString& path, host* h)
    : host_(h), dir_(open_directory(path)), entries_(read_entries(path, dir_)), cursor_(entries_.cbegin()),
      bounds_(path) {}

void item_enum_impl::release() { delete this; }

item* item_enum_impl::next() {
    return at_edge<item*>(host_, nullptr, [&] { return next_entry(); });
}

item* item_enum_impl::next_entry() {
    host_scope scope(host_);
    try {
        while (cursor_ != entries_.cend()) {
            const QFileInfo& entry = *cursor_++;
            const QString name = entry.fileName();
            if (name == QLatin1String(".") || name == QLatin1String("..") || !bounds_.hold(entry)) continue;
            return new item_impl(entry, host_);
        }
    } catch (const std::exception& e) {
        report_exception(__FILE__, __LINE__, e);
    }
    return nullptr;
}

}  // namespace cdroms
