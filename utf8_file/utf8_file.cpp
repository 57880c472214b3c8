#include "utf8_file/utf8_file.h"

#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/start_up.h"
#include "utf8_file/system_calls.h"

namespace utf8_file {

namespace system_calls {
namespace {
constexpr table system_own = {platform::_wopen, platform::_open, platform::GetFullPathNameW};
table current = system_own;
}  // namespace

table& calls() { return current; }
const table& real() { return system_own; }
void reset() { current = system_own; }
}  // namespace system_calls

namespace {

bool wide_api = false;

struct wide_api_start_up {
    wide_api_start_up() noexcept { wide_api = platform::nt_family(platform::_osver); }
};
wide_api_start_up compute_wide_api CDROMS_START_UP(path_conversions);

// Paths of up to this many units are handed to the system as they are.
constexpr std::uint32_t unprefixed_limit = 244;

constexpr std::uint16_t backslash = u'\\';
constexpr std::uint16_t slash = u'/';
constexpr std::uint16_t unc_prefix[] = {u'\\', u'\\', u'?', u'\\', u'U', u'N', u'C', u'\\'};
constexpr std::uint16_t long_prefix[] = {u'\\', u'\\', u'?', u'\\'};

constexpr std::uint32_t multibyte_failure = 0xFFFFFFFFu;

// Switches the character-type locale to the user's default for its lifetime and gives the
// previous one back, by its full name, when it ends.
class user_default_ctype {
public:
    user_default_ctype() {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        if (current == nullptr || std::strcmp(current, "") == 0) return;
        previous_ = current;  // copied before the switch invalidates it; may throw bad_alloc
        switched_ = true;
        std::setlocale(LC_CTYPE, "");
    }
    ~user_default_ctype() {
        if (switched_) std::setlocale(LC_CTYPE, previous_.c_str());
    }
    user_default_ctype(const user_default_ctype&) = delete;
    user_default_ctype& operator=(const user_default_ctype&) = delete;

private:
    std::string previous_;
    bool switched_ = false;
};

}  // namespace

const bool& use_wide_api = wide_api;

cvt_error::~cvt_error() = default;

const char* cvt_error::what() const noexcept { return "convertion error"; }

wide_buffer wide_path(const char* utf8) {
    if (utf8 == nullptr) throw cvt_error();
    const int counted = utf8_to_utf16(nullptr, utf8, 0);
    if (counted < 0) throw cvt_error();
    const auto n = static_cast<std::uint32_t>(counted);

    wide_buffer converted(n + 1);
    if (utf8_to_utf16(converted.data(), utf8, n + 1) != counted) throw cvt_error();
    std::uint16_t* const a = converted.data();
    for (std::uint32_t i = 0; i < n; ++i)
        if (a[i] == slash) a[i] = backslash;

    wide_buffer result;
    if (n <= unprefixed_limit) {
        result.swap(converted);
        return result;
    }

    if (a[0] == backslash && a[1] == backslash && a[2] != u'.') {
        // \\server\share\rest -> \\?\UNC\server\share\rest: the prefix, then everything after
        // the two leading backslashes, terminator included.
        wide_buffer unc(n + 7);
        std::memcpy(unc.data(), unc_prefix, sizeof unc_prefix);
        std::memcpy(unc.data() + 8, a + 2, (n - 1) * sizeof(std::uint16_t));
        result.swap(unc);
        return result;
    }

    platform::LPWSTR file_part = nullptr;
    const platform::DWORD needed = system_calls::calls().get_full_path_name(a, 0, nullptr, &file_part);
    if (needed == 0 || needed > 0xFFFFFFFFu - 4) throw cvt_error();
    wide_buffer full(needed + 4);
    std::memcpy(full.data(), long_prefix, sizeof long_prefix);
    const platform::DWORD written = system_calls::calls().get_full_path_name(a, needed, full.data() + 4, &file_part);
    // A result of `needed` or more means the full path grew between the two calls and nothing
    // usable was written behind the prefix.
    if (written == 0 || written >= needed) throw cvt_error();
    result.swap(full);
    return result;
}

narrow_buffer narrow_path(const char* utf8) {
    if (utf8 == nullptr) throw cvt_error();
    const std::size_t length = std::strlen(utf8);
    const std::size_t per_character = MB_CUR_MAX;  // before the conversion switches the locale
    if (length > (0xFFFFFFFFu - 1) / per_character) throw cvt_error();
    const auto size = static_cast<std::uint32_t>(length * per_character + 1);

    narrow_buffer converted(size);
    // The code page the conversion switches to may need more bytes per character than the
    // current one; the conversion then stops before the first character that does not fit and
    // writes no terminator. Filling the block first makes that visible below.
    std::memset(converted.data(), 0x7F, size);
    const std::uint32_t written = utf8_to_multibyte(converted.data(), utf8, size);
    if (written == multibyte_failure || written >= size || converted.data()[written] != '\0') throw cvt_error();

    narrow_buffer result;
    result.swap(converted);
    return result;
}

std::uint32_t utf8_to_multibyte(char* dst, const char* utf8, std::size_t room) {
    if (utf8 == nullptr) return multibyte_failure;
    const std::size_t k = std::strlen(utf8) + 1;
    if (k > 0xFFFFFFFFu) return multibyte_failure;
    wide_buffer wide(static_cast<std::uint32_t>(k));
    const int n = utf8_to_utf16(wide.data(), utf8, k);
    if (n < 0 || static_cast<std::size_t>(n) >= k) return multibyte_failure;

    // Declared after `wide`: the locale is given back before the temporary is freed.
    user_default_ctype in_user_code_page;
    const std::size_t written = platform::wcstombs(dst, wide.data(), room);
    return written >= multibyte_failure ? multibyte_failure : static_cast<std::uint32_t>(written);
}

int open_utf8(const char* path, int oflag, ...) {
    int mode = 0;
    if (oflag & platform::_O_CREAT) {
        std::va_list args;
        va_start(args, oflag);
        mode = va_arg(args, int);
        va_end(args);
    }
    if ((oflag & (platform::_O_TEXT | platform::_O_BINARY)) == 0) oflag |= platform::_O_BINARY;
    try {
        if (use_wide_api) {
            const wide_buffer converted = wide_path(path);
            return system_calls::calls().wopen(converted.data(), oflag, mode);
        }
        const narrow_buffer converted = narrow_path(path);
        return system_calls::calls().open(converted.data(), oflag, mode);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (const std::exception&) {
        errno = EINVAL;
    }
    return -1;
}

std::int64_t seek64(int fd, std::int64_t offset, int origin) { return platform::_lseeki64(fd, offset, origin); }

int read_bytes(int fd, void* buffer, unsigned int count) { return platform::_read(fd, buffer, count); }

int stat64(int fd, platform::stat_i64* record) { return platform::_fstati64(fd, record); }

}  // namespace utf8_file
