// Drives and volumes: which letters exist, their types, and the labels of their discs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "disc_format/container.h"
#include "disc_format/disc_format.h"
#include "platform/linux/image_mount.h"
#include "platform/linux/internal.h"
#include "platform/linux/syscalls.h"

namespace platform {
namespace detail {
namespace {

constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

// True when the namespace holds an entry for the drive that the layer did not attach.
bool namespace_entry(int index) {
    struct stat st;
    return linux_calls::calls().fstatat(AT_FDCWD, entry_name(index).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

struct volume_facts {
    std::u16string label;
    std::u16string file_system;
    DWORD serial = 0;
    DWORD flags = 0;
};

// The volume whose root `root` names ("D:\", "D:/", "\\?\D:\"; "D:" when the current directory
// is that root), or false with the system's error code set: ERROR_DIR_NOT_ROOT for a
// directory below a root ("D:\docs\"), ERROR_INVALID_NAME for a name below one that is no
// directory's ("D:\docs"), ERROR_PATH_NOT_FOUND for what names no drive.
bool volume_of_root(std::u16string_view root, volume_facts& facts) {
    if (root.substr(0, 4) == u"\\\\?\\") root.remove_prefix(4);
    std::u16string resolved;
    if (root.size() == 2 && root[1] == u':' && full_path(root, resolved)) root = resolved;
    std::u16string_view below = root;
    if (below.size() >= 2 && below[1] == u':') below.remove_prefix(2);
    below.remove_prefix(std::min(below.size(), below.find_first_not_of(u"\\/")));
    if (!below.empty()) {
        set_last_error(below.find_first_of(u"\\/") != std::u16string_view::npos ? ERROR_DIR_NOT_ROOT : ERROR_INVALID_NAME);
        return false;
    }
    const int index = drive_index_of(root, true);
    if (index < 0) {
        set_last_error(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    drive_record& d = drive(index);
    if (!d.present()) {
        struct stat st;
        if (linux_calls::calls().fstatat(AT_FDCWD, entry_name(index).c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
            set_last_error(namespace_entry(index) ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND);
            return false;
        }
        // A fixed disk of the namespace: no label of its own.
        facts.file_system = u"NTFS";
        facts.serial = fnv1a(entry_name(index));
        facts.flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
        return true;
    }
    std::string label, type;
    // Read once per medium: looking at the volume again costs no read of the disc.
    const known_medium* medium = current_medium(index);
    if (d.machines_own()) {
        if (!d.disc_in) {
            set_last_error(ERROR_NOT_READY);
            return false;
        }
        if (!medium || !medium->identified) {
            set_last_error(ERROR_UNRECOGNIZED_VOLUME);
            return false;
        }
        label = medium->disc_label;
        type = medium->disc_type;
        facts.serial = medium->serial;
    } else {
        if (!d.disc_in) {
            set_last_error(ERROR_NOT_READY);
            return false;
        }
        if (!d.label) {
            set_last_error(ERROR_UNRECOGNIZED_VOLUME);
            return false;
        }
        label = *d.label;
        if (!d.image.empty()) {
            // A disc image: its label may be the user's, its file system and records are its own.
            type = medium && medium->identified ? medium->disc_type : "iso9660";
            // An audio CD's file system, as a drive names it; its label, where it has none, is
            // named by whoever shows it, in the user's language.
            if (d.mount && disc_format::audio_only(d.mount->records())) type = "cdda";
            facts.serial = medium ? medium->serial : fnv1a(std::string_view());
        } else {
            type = d.type == DRIVE_CDROM ? "iso9660" : "ext4";
            facts.serial = medium ? medium->serial : fnv1a(d.directory + '\n' + label);
        }
    }
    facts.label = label_text(label);
    facts.file_system = type == "udf" ? u"UDF" : type == "iso9660" ? u"CDFS" : type == "cdda" ? u"CDDA" : u"NTFS";
    facts.flags = d.type == DRIVE_CDROM ? FILE_READ_ONLY_VOLUME | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK
                                        : FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    // What its files' modes tell: a disc that records none shows its file system's own.
    if (!medium || medium->records_modes) facts.flags |= FILE_PERSISTENT_ACLS;
    return true;
}

template <typename Char, typename Text>
bool put_text(Char* buffer, DWORD room, const Text& text) {
    if (!buffer) return true;
    if (text.size() >= room) return false;
    for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<Char>(text[i]);
    buffer[text.size()] = 0;
    return true;
}

template <typename Char, typename Convert>
BOOL volume_information(std::u16string_view root, Char* volume_name, DWORD volume_name_size, LPDWORD serial_number,
                        LPDWORD max_component_length, LPDWORD file_system_flags, Char* file_system_name,
                        DWORD file_system_name_size, Convert convert) {
    volume_facts facts;
    if (!volume_of_root(root, facts)) return 0;
    if (!put_text(volume_name, volume_name_size, convert(facts.label)) ||
        !put_text(file_system_name, file_system_name_size, convert(facts.file_system))) {
        set_last_error(ERROR_BAD_LENGTH);
        return 0;
    }
    if (serial_number) *serial_number = facts.serial;
    if (max_component_length) *max_component_length = 255;
    if (file_system_flags) *file_system_flags = facts.flags;
    set_last_error(ERROR_SUCCESS);
    return 1;
}

// The root of the current directory: D:\ or \\server\share\.
std::u16string current_root() {
    const std::u16string cwd = machine::current_directory();
    if (drive_index_of(cwd, false) >= 0) return cwd.substr(0, 3);
    const std::size_t server_end = cwd.find(u'\\', 2);
    const std::size_t share_end = server_end == std::u16string::npos ? server_end : cwd.find(u'\\', server_end + 1);
    return share_end == std::u16string::npos ? cwd + u'\\' : cwd.substr(0, share_end + 1);
}

// True for \\server\share and \\server\share\ when the share is a directory of the namespace's UNC
// entry.
bool is_share(std::u16string_view root) {
    if (root.size() < 2 || !(root[0] == u'\\' || root[0] == u'/') || !(root[1] == u'\\' || root[1] == u'/')) return false;
    const std::size_t server_end = root.find_first_of(u"\\/", 2);
    if (server_end == std::u16string_view::npos || server_end == 2) return false;
    std::size_t share_end = root.find_first_of(u"\\/", server_end + 1);
    if (share_end == std::u16string_view::npos) share_end = root.size();
    if (share_end == server_end + 1 || share_end + 1 < root.size()) return false;
    std::string path;
    int drive_index = -1;
    struct stat st;
    return linux_path_of(root, path, drive_index) && linux_calls::calls().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0 &&
           S_ISDIR(st.st_mode);
}

// ---- The records that identify a disc -------------------------------------------------------

constexpr std::uint64_t iso_sector = 2048;

// The disc's bytes as the reader of disc images reads them, through the record source and its
// budget: a read that fails, comes short or is past the budget ends the sequence it was part of,
// or leaves a side unread.
class records_reader : public disc_format::source {
public:
    explicit records_reader(record_source& disc) : disc_(disc) {}
    // The device says where it ends by reading short; the records' reader asks no size.
    std::uint64_t size() const override { return ~std::uint64_t(0); }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        const std::optional<std::string_view> got = disc_.read(at, n);
        if (!got || got->size() != n) return false;
        std::memcpy(into, got->data(), n);
        return true;
    }

private:
    record_source& disc_;
};

}  // namespace

char* record_source::room_for(std::size_t size) {
    if (room_.empty() || size > room_size_ - room_used_) {
        room_size_ = std::max(size, room_piece);
        room_.emplace_back(new char[room_size_]);  // left as it is: only what is read is looked at
        room_used_ = 0;
    }
    char* const place = room_.back().get() + room_used_;
    room_used_ += size;
    return place;
}

std::optional<std::string_view> record_source::read(std::uint64_t offset, std::size_t size) {
    const auto before = [](const kept& k, const std::pair<std::uint64_t, std::size_t>& key) {
        return std::make_pair(k.offset, k.size) < key;
    };
    const auto place = std::lower_bound(read_.begin(), read_.end(), std::make_pair(offset, size), before);
    if (place != read_.end() && place->offset == offset && place->size == size) return std::string_view(place->bytes, place->got);
    if (size > budget - spent_) return std::string_view();
    spent_ += size;  // a read that fails costs its budget too
    char* const to = room_for(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = linux_calls::calls().pread(fd_, to + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    read_.insert(place, kept{offset, size, to, got});
    return std::string_view(to, got);
}

std::optional<medium_identity> identify_medium(record_source& disc) {
    // A device that cannot be read where every disc records its first descriptor holds no disc.
    if (!disc.read(16 * iso_sector, iso_sector)) return std::nullopt;
    records_reader reader(disc);
    disc_format::disc_identity found = disc_format::identify(reader);
    medium_identity out;
    std::size_t length = 0;
    for (const std::string& descriptor : found.records) length += descriptor.size();
    out.records.reserve(length);
    for (const std::string& descriptor : found.records) out.records += descriptor;
    out.identified = found.shows != disc_format::disc_identity::file_system::none;
    if (out.identified) {
        out.label = std::move(found.label);
        out.type = found.shows == disc_format::disc_identity::file_system::udf ? "udf" : "iso9660";
        out.records_modes = found.shown == disc_format::side::rock_ridge || found.shown == disc_format::side::udf;
    }
    out.damage = std::move(found.damage);
    return out;
}

}  // namespace detail

DWORD GetLogicalDrives() {
    return detail::system_call(DWORD(0), [&]() -> DWORD {
        std::lock_guard<std::recursive_mutex> hold(detail::state_lock());
        DWORD bits = 0;
        for (int i = 0; i < detail::drive_count; ++i) {
            if (detail::drive(i).present() || detail::namespace_entry(i)) bits |= DWORD(1) << i;
        }
        detail::set_last_error(ERROR_SUCCESS);
        return bits;
    });
}

UINT GetDriveTypeA(LPCSTR root_path_name) {
    return detail::system_call(DRIVE_UNKNOWN, [&]() -> UINT {
        std::u16string root;
        if (root_path_name) {
            root.assign(root_path_name, root_path_name + std::strlen(root_path_name));
        } else {
            root = detail::current_root();
        }
        const int index = detail::drive_index_of(root, true);
        if (index < 0) return detail::is_share(root) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
        std::lock_guard<std::recursive_mutex> hold(detail::state_lock());
        if (detail::drive(index).present()) return detail::drive(index).type;
        return detail::namespace_entry(index) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    });
}

BOOL GetVolumeInformationW(LPCWSTR root_path_name, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                           DWORD file_system_name_size) {
    return detail::system_call(BOOL(0), [&]() -> BOOL {
        const std::u16string root = root_path_name ? std::u16string(reinterpret_cast<const char16_t*>(root_path_name))
                                                   : detail::current_root();
        return detail::volume_information(root,
                                          volume_name, volume_name_size, serial_number, max_component_length,
                                          file_system_flags, file_system_name, file_system_name_size,
                                          [](const std::u16string& text) -> const std::u16string& { return text; });
    });
}

BOOL GetVolumeInformationA(LPCSTR root_path_name, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
    return detail::system_call(BOOL(0), [&]() -> BOOL {
        std::u16string root = detail::current_root();
        if (root_path_name && !detail::from_user_code_page(root_path_name, root)) {
            detail::set_last_error(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return detail::volume_information(root, volume_name, volume_name_size, serial_number, max_component_length,
                                          file_system_flags, file_system_name, file_system_name_size,
                                          [](const std::u16string& text) { return detail::to_user_code_page(text); });
    });
}

}  // namespace platform
