// Listing a directory of a disc.

#include "plugins/cdroms/item_enum_impl.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>

#include "platform/platform.h"
#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/edge.h"
#include "plugins/cdroms/item_impl.h"
#include "utf8_file/utf8_file.h"

namespace cdroms {

namespace {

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

// A listing that could not be made or read to its end. Running out of memory is reported as
// such; anything else as an unreadable directory.
[[noreturn]] void fail_to_list(platform::DWORD error) {
    if (error == platform::ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
    fail_plainly();
}

// One listing of the system's, ended however the reading ends.
class listing {
public:
    listing(const platform::WCHAR* pattern, platform::WIN32_FIND_DATAW& first)
        : handle_(platform::FindFirstFileW(pattern, &first)) {}
    ~listing() {
        if (handle_ != platform::INVALID_HANDLE_VALUE) platform::FindClose(handle_);
    }
    listing(const listing&) = delete;
    listing& operator=(const listing&) = delete;

    bool made() const { return handle_ != platform::INVALID_HANDLE_VALUE; }
    bool next(platform::WIN32_FIND_DATAW& entry) { return platform::FindNextFileW(handle_, &entry) != 0; }

private:
    platform::HANDLE handle_;
};

// "D:/docs" as the system names every entry of it: D:\docs\*.
utf8_file::wide_buffer pattern_of(const QString& path) {
    QByteArray utf8 = path.toUtf8();
    // A backslash is part of a name on a Linux disc, and a separator to the system, which would
    // list another directory.
    if (utf8.contains('\\')) fail_plainly();
    if (!utf8.endsWith('/')) utf8 += '/';
    utf8 += '*';
    try {
        return utf8_file::wide_path(utf8.constData());
    } catch (const utf8_file::cvt_error&) {
        fail_plainly();
    }
}

// What the listing tells of an entry.
struct listed {
    QString name;
    platform::DWORD attributes;
};

// The entries of the directory but "." and ".." and the hidden ones, read to the end: a
// directory that fails part way fails the whole listing, as one that cannot be opened does.
std::vector<listed> read_listing(const QString& path) {
    const utf8_file::wide_buffer pattern = pattern_of(path);
    std::vector<listed> out;
    platform::WIN32_FIND_DATAW found;
    listing entries(pattern.data(), found);
    if (!entries.made()) {
        const platform::DWORD error = platform::GetLastError();
        // Nothing at all to list: only a root (an empty disc) lists neither "." nor "..".
        if (error == platform::ERROR_FILE_NOT_FOUND) return out;
        fail_to_list(error);
    }
    do {
        const platform::DWORD attributes = found.dwFileAttributes;
        if (attributes & platform::FILE_ATTRIBUTE_HIDDEN) continue;
        // Taken unit for unit: a leading U+FEFF is a character of the name, not a byte-order mark.
        const char16_t* units = reinterpret_cast<const char16_t*>(found.cFileName);
        const QString name(reinterpret_cast<const QChar*>(units),
                           static_cast<qsizetype>(std::char_traits<char16_t>::length(units)));
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        out.push_back({name, attributes});
    } while (entries.next(found));
    const platform::DWORD error = platform::GetLastError();
    if (error != platform::ERROR_NO_MORE_FILES) fail_to_list(error);
    return out;
}

// Every entry but the hidden and system ones (what is neither a file, a directory nor a link, and
// a link that leads nowhere), in one name order that ignores case, with directories and files
// mixed. Names alike but for case come in the order of their code units.
//
// The listing tells what a plain entry is; the toolkit is asked only of links (the system's, and
// the shortcuts the toolkit takes for links on Windows), which it follows, and of what the system
// marks as a system entry, which may be no file at all. A directory of plain entries is read
// without a call per entry.
std::vector<item_enum_impl::entry> read_entries(const QString& path) {
    if (too_long_for_the_system(path)) throw path_too_long();
    std::vector<listed> names = read_listing(path);
    std::sort(names.begin(), names.end(), [](const listed& a, const listed& b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    const QDir dir(path);
    std::vector<item_enum_impl::entry> entries;
    entries.reserve(names.size());
    for (const listed& l : names) {
        QFileInfo info(dir, l.name);
        const bool link = (l.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) ||
                          l.name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive);
        const bool system = (l.attributes & platform::FILE_ATTRIBUTE_SYSTEM) != 0;
        const bool directory = (l.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((link || system) && !too_long_for_the_system(info.filePath())) {
            if (!(info.isFile() || info.isDir() || info.isSymLink()) || (info.isSymLink() && !info.exists())) continue;
            const item_impl::kind_t kind = info.isDir() ? item_impl::directory : item_impl::file;
            entries.push_back({std::move(info), kind, link});
            continue;
        }
        // Beyond the system's path length the toolkit cannot look at it: listing it in turn
        // reports that its path is too long.
        if (system) continue;
        entries.push_back({std::move(info), directory ? item_impl::directory : item_impl::file, link});
    }
    return entries;
}

}  // namespace

std::optional<item_impl::kind_t> listed_kind(const QString& directory, const QString& name) {
    QByteArray utf8 = (directory.endsWith(QLatin1Char('/')) ? directory : directory + QLatin1Char('/')).toUtf8();
    // The name is its own pattern: a '*' or '?' in it matches more entries than itself, and the
    // listing matches without regard to case; only the entry named so to the unit is it.
    utf8 += name.toUtf8();
    const auto pattern = [&]() -> std::optional<utf8_file::wide_buffer> {
        try {
            return utf8_file::wide_path(utf8.constData());
        } catch (const utf8_file::cvt_error&) {
            return std::nullopt;
        }
    }();
    if (!pattern) return std::nullopt;
    platform::WIN32_FIND_DATAW found;
    listing entries(pattern->data(), found);
    if (!entries.made()) return std::nullopt;
    do {
        const char16_t* units = reinterpret_cast<const char16_t*>(found.cFileName);
        if (QStringView(units, static_cast<qsizetype>(std::char_traits<char16_t>::length(units))) != name) continue;
        const platform::DWORD attributes = found.dwFileAttributes;
        if (attributes & (platform::FILE_ATTRIBUTE_REPARSE_POINT | platform::FILE_ATTRIBUTE_SYSTEM)) return std::nullopt;
        return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? item_impl::directory : item_impl::file;
    } while (entries.next(found));
    return std::nullopt;
}

item_enum_impl::item_enum_impl(const QString& path, host* h)
    : host_(h), entries_(read_entries(path)), cursor_(entries_.cbegin()), bounds_(path) {}

void item_enum_impl::release() { delete this; }

item* item_enum_impl::next() {
    return at_edge<item*>(host_, nullptr, [&] { return next_entry(); });
}

item* item_enum_impl::next_entry() {
    try {
        while (cursor_ != entries_.cend()) {
            const entry& e = *cursor_++;
            if (e.link && !bounds_.hold(e.info)) continue;
            return new item_impl(e.info, e.kind, host_);
        }
    } catch (const std::exception& e) {
        report_exception(host_, __FILE__, __LINE__, e);
    }
    return nullptr;
}

}  // namespace cdroms
