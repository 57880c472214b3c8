// System paths: how the system completes and folds a path, and where it leads from the drive
// namespace.

#include <cerrno>
#include <vector>

#include "platform/linux/internal.h"

namespace platform {
namespace detail {
namespace {

constexpr char16_t sep = u'\\';

bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool starts_with(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The root of a full path: "D:\" or "\\server\share" (without a separator after the share);
// empty when it has none.
std::u16string root_of(std::u16string_view path) {
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == u':')
        return std::u16string(1, path[0]) + u":\\";  // the letter keeps the case it is written in
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        std::size_t i = 2;
        while (i < path.size() && !is_sep(path[i])) ++i;  // server
        if (i < path.size()) ++i;
        while (i < path.size() && !is_sep(path[i])) ++i;  // share
        std::u16string root(path.substr(0, i));
        for (char16_t& c : root)
            if (c == u'/') c = sep;
        return root;
    }
    return std::u16string();
}

// Adds the names of `rest` to `parts`, folding "." and "..". ".." never climbs above the root.
// The system also drops trailing dots and spaces from names; Linux names may end in them, and a
// disc may hold both "a." and "a", so the stand-in keeps them as part of the name.
void fold(std::vector<std::u16string_view>& parts, std::u16string_view rest) {
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_sep(rest[i])) ++i;
        std::size_t end = i;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::u16string_view part = rest.substr(i, end - i);
        i = end;
        if (part == u".") continue;
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (!part.empty()) parts.push_back(part);
    }
}

}  // namespace

int drive_index_of(std::u16string_view path, bool root_only) {
    if (path.size() < 2 || !is_letter(path[0]) || path[1] != u':') return -1;
    if (root_only && path.size() > 3) return -1;
    if (root_only && path.size() == 3 && !is_sep(path[2])) return -1;
    return upper(path[0]) - u'A';
}

bool full_path(std::u16string_view name, std::u16string& out, std::size_t* file_part) {
    // A name of nothing but spaces names nothing, as an empty one.
    if (name.find_first_not_of(u' ') == std::u16string_view::npos) return false;
    std::u16string root;
    std::u16string_view base;  // what a relative name is completed from, below the root
    std::u16string_view rest = name;
    bool network = false;
    // Asked for only where a name is completed from it: a full path opens without its lock.
    std::u16string cwd;
    const bool drive_relative = name.size() >= 2 && is_letter(name[0]) && name[1] == u':' &&
                                (name.size() == 2 || !is_sep(name[2]));
    const bool absolute = (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1])) ||
                          (name.size() >= 2 && is_letter(name[0]) && name[1] == u':' && !drive_relative);
    if (!absolute) cwd = machine::current_directory();
    if (name.size() >= 4 && is_sep(name[0]) && is_sep(name[1]) && (name[2] == u'?' || name[2] == u'.') &&
        is_sep(name[3])) {
        // \\?\ and \\.\ names are folded too, behind their prefix, which nothing climbs above.
        root = u"\\\\";
        root += name[2];
        root += sep;
        rest = name.substr(4);
    } else if (name.size() >= 2 && is_sep(name[0]) && is_sep(name[1])) {
        root = root_of(name);
        rest = name.substr(root.size());
        network = true;
    } else if (name.size() >= 2 && is_letter(name[0]) && name[1] == u':') {
        root = root_of(name);
        rest = name.substr(2);
        // D:docs is completed from the current directory when that is on D:, else from D:\.
        if ((rest.empty() || !is_sep(rest[0])) && drive_index_of(cwd, false) == upper(name[0]) - u'A') {
            root = root_of(cwd);
            base = std::u16string_view(cwd).substr(3);
        }
    } else {
        root = root_of(cwd);
        network = is_sep(cwd[0]);
        if (!is_sep(name[0])) base = std::u16string_view(cwd).substr(root.size());
    }
    if (root.empty()) return false;
    std::vector<std::u16string_view> parts;
    parts.reserve(16);
    fold(parts, base);
    fold(parts, rest);
    const bool trailing = !rest.empty() && is_sep(rest.back());
    std::u16string result = root;
    result.reserve(name.size() + base.size() + 4);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (result.back() != sep) result += sep;
        result += parts[i];
    }
    // A share keeps the separator behind it once anything followed it: \\server\share\.. is
    // \\server\share\.
    if ((trailing || (network && parts.empty() && !(base.empty() && rest.empty()))) && result.back() != sep)
        result += sep;
    if (file_part) {
        // The last component: what follows the last separator, unless that is one of the two
        // that open a network name, or nothing follows it.
        const std::size_t last = result.rfind(sep);
        *file_part = last != std::u16string::npos && last >= 2 && last + 1 < result.size() ? last + 1
                                                                                         : std::u16string::npos;
    }
    out = std::move(result);
    return true;
}

bool linux_path_of(std::u16string_view system_path, std::string& out, int& drive_index) {
    // \\?\ names are taken literally; every other name is folded first, and a folded \\.\ name
    // leads where the same \\?\ name does (the system's devices aside, which this machine has
    // none of).
    const bool literal = starts_with(system_path, u"\\\\?\\");
    std::u16string folded;
    std::u16string_view path;
    if (literal) {
        path = system_path.substr(4);
    } else if (!full_path(system_path, folded)) {
        errno = ENOENT;
        return false;
    } else {
        path = folded;
        if (starts_with(path, u"\\\\?\\") || starts_with(path, u"\\\\.\\")) path.remove_prefix(4);
    }
    // UNC\server\share is \\server\share.
    const bool unc = starts_with(path, u"UNC\\");

    std::u16string_view rest;
    std::string linux_path;
    if (!unc && path.size() >= 2 && is_letter(path[0]) && path[1] == u':' && (path.size() == 2 || path[2] == sep)) {
        drive_index = upper(path[0]) - u'A';
        linux_path = entry_name(drive_index);
        rest = path.substr(2);
    } else if (unc || (path.size() >= 2 && path[0] == sep && path[1] == sep)) {
        drive_index = -1;
        linux_path = "UNC";
        rest = path.substr(unc ? 3 : 1);
    } else {
        errno = ENOENT;
        return false;
    }
    // rest is empty or "\name\name...", a trailing '\' asking for a directory. Literal names
    // reach here unfolded: an empty, "." or ".." component in them is no name the system
    // accepts, and must not climb out of the drive here either; nor is '/' a separator there.
    bool trailing = false;
    linux_path.reserve(linux_path.size() + rest.size() + 1);
    std::size_t i = 1;  // behind the leading separator
    while (i < rest.size()) {
        std::size_t end = rest.find(sep, i);
        if (end == std::u16string_view::npos) end = rest.size();
        const std::u16string_view part = rest.substr(i, end - i);
        if (part.empty() || part == u"." || part == u"..") {
            errno = EINVAL;
            return false;
        }
        // The system refuses names holding < > " | ? * or control characters. A Linux disc may
        // hold such names, and the stand-in opens them as themselves; only '/' (no separator in
        // a literal name, and in no Linux name) is refused.
        if (part.find(u'/') != std::u16string_view::npos) {
            errno = EINVAL;
            return false;
        }
        linux_path += '/';
        if (!append_linux_name(part, linux_path)) {
            errno = ENOENT;
            return false;
        }
        if (end + 1 == rest.size()) trailing = true;
        i = end + 1;
    }
    if (linux_path.size() == 2 || linux_path == "UNC" || trailing) linux_path += '/';
    out = std::move(linux_path);
    return true;
}

}  // namespace detail

DWORD GetFullPathNameW(LPCWSTR file_name, DWORD buffer_length, LPWSTR buffer, LPWSTR* file_part) {
    return detail::system_call(DWORD(0), [&]() -> DWORD {
        if (!file_name) {
            detail::set_last_error(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::u16string_view name(reinterpret_cast<const char16_t*>(file_name));
        std::u16string full;
        std::size_t part = 0;
        if (!detail::full_path(name, full, &part)) {
            detail::set_last_error(ERROR_INVALID_NAME);
            return 0;
        }
        if (full.size() >= 32767) {
            detail::set_last_error(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        const DWORD length = static_cast<DWORD>(full.size());
        if (!buffer || buffer_length <= length) return length + 1;
        for (DWORD i = 0; i < length; ++i) buffer[i] = full[i];
        buffer[length] = 0;
        if (file_part) *file_part = part == std::u16string::npos ? nullptr : buffer + part;
        return length;
    });
}

}  // namespace platform
