#include "host/support/recorded_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "host/support/local_copy.h"
#include "platform/platform.h"
#include "text/text.h"

namespace host_support {

bool no_preserve(const std::string& list, preserved& keep, std::string& error) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = list.find(',', at);
        const std::string word = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (word == "mode") {
            keep.mode = false;
        } else if (word == "timestamps") {
            keep.timestamps = false;
        } else if (word == "all") {
            keep.mode = keep.timestamps = false;
        } else {
            error = word;
            return false;
        }
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

namespace {

std::u16string system_path(const location& where) {
    std::string path;
    for (std::size_t i = 0; i < where.size(); ++i) path += (i == 0 ? "" : "\\") + where[i];
    if (where.size() == 1) path += '\\';
    std::u16string units;
    if (!text::utf8_to_utf16(path, units)) units.clear();
    return units;
}

}  // namespace

bool records_modes(const std::string& drive) {
    std::u16string root;
    if (!text::utf8_to_utf16(drive + "\\", root)) return true;
    platform::DWORD flags = 0;
    if (!platform::GetVolumeInformationW(reinterpret_cast<platform::LPCWSTR>(root.c_str()), nullptr, 0, nullptr,
                                         nullptr, &flags, nullptr, 0))
        return true;  // the entries' own modes, then, as the system gives them
    return (flags & platform::FILE_PERSISTENT_ACLS) != 0;
}

recorded_facts recorded_of(const location& where) { return recorded_of(where, !where.empty() && records_modes(where[0])); }

recorded_facts recorded_of(const location& where, bool modes_recorded) {
    recorded_facts facts;
    if (where.empty()) return facts;
    const std::u16string path = system_path(where);
    platform::stat_i64 record;
    if (path.empty()) return facts;
    if (platform::_wstati64(reinterpret_cast<const platform::WCHAR*>(path.c_str()), &record) != 0) return facts;
    facts.directory = (record.st_mode & platform::_S_IFDIR) != 0;
    facts.modified = record.modification_time;
    facts.accessed = record.access_time;
    if (modes_recorded) facts.mode = static_cast<mode_t>(record.st_mode & 0777);
    return facts;
}

mode_t copy_mode(const recorded_facts& facts, const preserved& keep) {
    const mode_t mode = keep.mode && facts.mode ? *facts.mode : facts.directory ? 0755 : 0644;
    return mode & 0777 & ~user_umask();
}

namespace {

bool times_of(const recorded_facts& facts, const preserved& keep, struct timespec (&times)[2]) {
    if (!keep.timestamps || !facts.modified) return false;
    times[0] = {static_cast<std::time_t>(facts.accessed), 0};
    times[1] = {static_cast<std::time_t>(*facts.modified), 0};
    return true;
}

}  // namespace

int set_recorded_times(int fd, const recorded_facts& facts, const preserved& keep) {
    struct timespec times[2];
    if (!times_of(facts, keep, times)) return 0;
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

int set_recorded_times_at(int directory, const std::string& name, const recorded_facts& facts, const preserved& keep) {
    struct timespec times[2];
    if (!times_of(facts, keep, times)) return 0;
    return ::utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

std::string date_text(std::int64_t seconds, bool with_seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    struct tm local {};
    if (!::localtime_r(&t, &local)) return "?";
    char out[64];
    const std::size_t n = std::strftime(out, sizeof out, with_seconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &local);
    return std::string(out, n);
}

}  // namespace host_support
