// Directory listings over Linux directories.
//
// A listing reads its directory as it goes, one entry a call, so that a directory whose reading
// fails part way (EIO from readdir, as for a name the disc's file system cannot give) fails the
// listing where it fails, instead of ending as if it had been read. The directory is opened as
// files are, by the one function that maps system paths and keeps to the drive's volume.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "disc_format/disc_format.h"
#include "platform/linux/internal.h"
#include "platform/linux/syscalls.h"

namespace platform {
namespace detail {
namespace {

struct listing {
    std::mutex lock;  // one reader of the directory at a time; no other listing waits on it
    directory_stream entries;
    std::u16string pattern;  // folded
    int drive = -1;          // the drive it lies on, when the machine knows that drive
    bool root = false;       // a drive's root lists neither "." nor ".."
    // Which entries are hidden: those the disc records hidden, where the disc says (an image
    // this layer mounted, by name; a disc of the machine's own, by folded name), else those
    // whose names begin with a dot.
    bool disc_hides = false;
    std::unordered_set<std::string> hidden;
    std::shared_ptr<const hidden_names> hidden_on_device;
    const std::set<std::u16string>* hidden_here = nullptr;  // of hidden_on_device
};

// The listings handed out, so that a handle that is none is refused, locked only to find, add or
// remove one: a listing is read under its own lock. A listing closed while another thread reads
// it is let go of when that read is done.
struct handed_out {
    std::mutex lock;
    std::map<const void*, std::shared_ptr<listing>> listings;
};
handed_out& live() {
    static handed_out listings;
    return listings;
}

std::shared_ptr<listing> live_listing(HANDLE handle) {
    handed_out& all = live();
    std::lock_guard<std::mutex> hold(all.lock);
    const auto found = all.listings.find(handle);
    return found == all.listings.end() ? nullptr : found->second;
}

DWORD error_of(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ENOMEDIUM: return ERROR_NOT_READY;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case EINVAL: return ERROR_INVALID_NAME;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_READ_FAULT;
    }
}

// What a listing of a directory of `drive` that failed with `error` reports: a disc gone, where
// that is what the failure was. Takes the drive's lock, also under a listing's own: no call takes
// a listing's lock while it holds a drive's.
DWORD failure_on(int drive, int error) { return error_of(still_in_after_failure(drive, error) ? error : ENOMEDIUM); }

// The system's wildcards on folded names: '*' any run of units, '?' any one; "*.*" is every name.
bool matches(std::u16string_view pattern, std::u16string_view name) {
    if (pattern == u"*.*") pattern = u"*";
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

FILETIME file_time(const struct timespec& t) {
    constexpr std::int64_t seconds_from_1601_to_1970 = 11644473600;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(t.tv_sec + seconds_from_1601_to_1970) * 10000000u + static_cast<std::uint64_t>(t.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The names of the entries of the directory open as `fd` that the disc hides, as the image file
// system tells them (disc_format::hidden_attribute), added to `out`; false with errno when the
// directory cannot say.
bool read_hidden(int fd, std::unordered_set<std::string>& out) {
    std::string part(disc_format::hidden_part_size, '\0');
    for (std::size_t k = 0;; ++k) {
        const ssize_t n =
            linux_calls::calls().fgetxattr(fd, disc_format::hidden_attribute_of_part(k).c_str(), &part[0], part.size());
        if (n < 0) return errno == ENODATA;
        if (n == 0) return true;
        for (std::size_t at = 0, end; at < static_cast<std::size_t>(n); at = end + 1) {
            end = part.find('\0', at);
            if (end >= static_cast<std::size_t>(n)) end = static_cast<std::size_t>(n);
            out.emplace(part, at, end - at);
        }
    }
}

// The hidden entries of the directory `path` ("D:/docs", its names as found) of a disc, if any.
const std::set<std::u16string>* hidden_in(const hidden_names& disc, const std::string& path) {
    std::u16string key;
    for (std::size_t at = path.find('/'); at != std::string::npos && at + 1 < path.size();) {
        const std::size_t end = path.find('/', at + 1);
        const std::string name = path.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!name.empty() && name != ".") {
            if (!key.empty()) key += u'/';
            key += folded(name);
        }
        at = end;
    }
    const auto found = disc.by_directory.find(key);
    return found == disc.by_directory.end() ? nullptr : &found->second;
}

// Describes the entry `name` of the directory open as `dir`. False with errno when it cannot be
// looked at (ENOENT: it went meanwhile).
bool describe(int dir, const std::string& name, const std::u16string& units, bool hidden, WIN32_FIND_DATAW& data) {
    struct stat own;
    if (linux_calls::calls().fstatat(dir, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
    struct stat st = own;
    const bool link = S_ISLNK(own.st_mode);
    const bool leads_nowhere = link && linux_calls::calls().fstatat(dir, name.c_str(), &st, 0) != 0;
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // A FIFO, socket or device node is none of the system's files.
    if (hidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (leads_nowhere || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) attributes |= FILE_ATTRIBUTE_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = attributes;
    data.ftCreationTime = file_time(st.st_mtim);
    data.ftLastAccessTime = file_time(st.st_atim);
    data.ftLastWriteTime = file_time(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    if (link) data.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    for (std::size_t i = 0; i < units.size(); ++i) data.cFileName[i] = units[i];
    return true;
}

// The next entry that matches; ERROR_SUCCESS, ERROR_NO_MORE_FILES at the end, or what kept the
// directory from being read.
DWORD next_entry(listing& l, WIN32_FIND_DATAW& data) {
    for (;;) {
        errno = 0;
        const dirent* entry = linux_calls::calls().readdir(l.entries.get());
        if (!entry) return errno == 0 ? ERROR_NO_MORE_FILES : failure_on(l.drive, errno);
        const std::string name = entry->d_name;
        if (l.root && (name == "." || name == "..")) continue;
        // A name that is not UTF-8 is shown by the one rule for such names (shown_name); none is
        // longer than the system's.
        const std::u16string units = shown_name(name);
        if (units.size() >= MAX_PATH) continue;
        if (l.pattern != u"*" && l.pattern != u"*.*" && !matches(l.pattern, folded(name))) continue;
        // A disc's own file system marks what the disc records hidden; the system's drivers
        // for Linux file systems mark names that begin with a dot, as Linux programs hide them.
        const bool hidden = l.hidden_on_device ? l.hidden_here && l.hidden_here->count(folded(name)) > 0
                            : l.disc_hides     ? l.hidden.count(name) > 0
                                               : name[0] == '.' && name != "." && name != "..";
        if (describe(::dirfd(l.entries.get()), name, units, hidden, data)) return ERROR_SUCCESS;
        if (errno != ENOENT) return failure_on(l.drive, errno);
    }
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace
}  // namespace detail

using namespace detail;

HANDLE FindFirstFileW(LPCWSTR file_name, WIN32_FIND_DATAW* find_data) {
    return system_call(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (!file_name || !find_data) {
            set_last_error(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        // The directory, and the pattern its entries are matched against.
        const std::u16string_view name(reinterpret_cast<const char16_t*>(file_name));
        std::size_t cut = name.size();
        while (cut > 0 && !is_separator(name[cut - 1])) --cut;
        // The directory is named without its last separator, but for a root (D:\, \), so that a
        // file named as a directory is a path not found, as on the system.
        const bool root = cut < 2 || name[cut - 2] == u':' || is_separator(name[cut - 2]);
        std::u16string directory(name.substr(0, root ? cut : cut - 1));
        std::u16string_view pattern = name.substr(cut);
        if (cut == 0 && name.size() >= 2 && name[1] == u':') {
            directory = name.substr(0, 2);  // D:* lists the current directory of D:
            pattern = name.substr(2);
        } else if (cut == 0) {
            directory = u".";
        }
        std::string pattern_bytes;
        if (pattern.empty() || !utf8_of(pattern, pattern_bytes)) {
            set_last_error(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }

        opened_on_machine opened;
        if (!open_on_machine(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, opened)) {
            set_last_error(error_of(errno));
            return INVALID_HANDLE_VALUE;
        }
        auto l = std::make_shared<listing>();
        l->pattern = folded(std::u16string(pattern));
        const std::string& path = opened.path;
        l->root = path.size() <= 3 && path.size() >= 2 && path[1] == ':';
        l->drive = opened.drive;
        l->disc_hides = opened.image_mounted;
        if (l->disc_hides && !read_hidden(opened.file.get(), l->hidden)) {
            set_last_error(failure_on(l->drive, errno));
            return INVALID_HANDLE_VALUE;
        }
        if (opened.real_disc && !opened.image_mounted && opened.drive >= 0) {
            {
                std::lock_guard<std::recursive_mutex> hold(drive_lock(opened.drive));
                l->hidden_on_device = hidden_on_disc(opened.drive);
            }
            if (l->hidden_on_device && !l->hidden_on_device->read) l->hidden_on_device.reset();
            if (l->hidden_on_device) l->hidden_here = hidden_in(*l->hidden_on_device, path);
        }
        l->entries = list_directory(std::move(opened.file));
        if (!l->entries) {
            set_last_error(failure_on(l->drive, errno));
            return INVALID_HANDLE_VALUE;
        }
        const DWORD first = next_entry(*l, *find_data);
        if (first != ERROR_SUCCESS) {
            set_last_error(first == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : first);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE handle = l.get();
        {
            std::lock_guard<std::mutex> hold(live().lock);
            live().listings.emplace(handle, std::move(l));
        }
        set_last_error(ERROR_SUCCESS);
        return handle;
    });
}

BOOL FindNextFileW(HANDLE find_file, WIN32_FIND_DATAW* find_data) {
    return system_call(BOOL(0), [&]() -> BOOL {
        const std::shared_ptr<listing> l = live_listing(find_file);
        if (!l) {
            set_last_error(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (!find_data) {
            set_last_error(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::lock_guard<std::mutex> hold(l->lock);
        const DWORD code = next_entry(*l, *find_data);
        set_last_error(code);
        return code == ERROR_SUCCESS;
    });
}

BOOL FindClose(HANDLE find_file) {
    return system_call(BOOL(0), [&]() -> BOOL {
        std::shared_ptr<listing> l;
        {
            std::lock_guard<std::mutex> hold(live().lock);
            const auto found = live().listings.find(find_file);
            if (found == live().listings.end()) {
                set_last_error(ERROR_INVALID_HANDLE);
                return 0;
            }
            l = std::move(found->second);
            live().listings.erase(found);
        }
        return 1;
    });
}

namespace detail {
namespace {

// Calls `each` with every entry of the directory `path` (UTF-8) but "." and "..".
template <typename Each>
void for_each_entry(const std::string& path, Each each) {
    std::u16string pattern;
    if (!utf16_of(path, pattern)) return;
    if (pattern.empty() || !is_separator(pattern.back())) pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(reinterpret_cast<LPCWSTR>(pattern.c_str()), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name != u"." && name != u"..") each(name, found);
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

}  // namespace
}  // namespace detail

std::size_t machine::hidden_entries(const std::string& path) {
    std::u16string name;
    if (!utf16_of(path, name)) return 0;
    {
        // An image this layer mounted names the entries of a directory its disc hides, every one
        // of them listed: counted from that, with no listing, as the listing would mark them.
        opened_on_machine opened;
        if (open_on_machine(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, opened) && opened.image_mounted) {
            std::unordered_set<std::string> hidden;
            if (!read_hidden(opened.file.get(), hidden)) return 0;
            return static_cast<std::size_t>(std::count_if(hidden.begin(), hidden.end(), [](const std::string& one) {
                return shown_name(one).size() < MAX_PATH;
            }));
        }
    }
    std::size_t hidden = 0;
    for_each_entry(path, [&](std::u16string_view, const WIN32_FIND_DATAW& found) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) ++hidden;
    });
    return hidden;
}

std::vector<machine::link_entry> machine::links_in(const std::string& path) {
    std::vector<std::u16string> names;
    for_each_entry(path, [&](std::u16string_view name, const WIN32_FIND_DATAW& found) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !(found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) &&
            found.dwReserved0 == IO_REPARSE_TAG_SYMLINK)
            names.emplace_back(name);
    });
    std::vector<link_entry> links;
    if (names.empty()) return links;
    std::u16string directory;
    if (!utf16_of(path, directory)) return links;
    opened_on_machine opened;
    if (!open_on_machine(directory, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, opened)) return links;
    for (const std::u16string& name : names) {
        std::string bytes, shown;
        if (!append_linux_name(name, bytes) || !utf8_of(name, shown)) continue;
        std::string target(4096, '\0');
        const ssize_t n = linux_calls::calls().readlinkat(opened.file.get(), bytes.c_str(), &target[0], target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) continue;
        target.resize(static_cast<std::size_t>(n));
        struct stat own {};
        linux_calls::calls().fstatat(opened.file.get(), bytes.c_str(), &own, AT_SYMLINK_NOFOLLOW);
        links.push_back({std::move(shown), std::move(target), static_cast<std::int64_t>(own.st_mtim.tv_sec)});
    }
    return links;
}

}  // namespace platform
