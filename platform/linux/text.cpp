// Text conversions of the stand-in: UTF-16 to and from UTF-8 (Linux names files in UTF-8) and
// the names that are not UTF-8, by the tree's one codec (text/), and to and from the multibyte
// code pages of the C library's locales.

#include <cerrno>
#include <clocale>
#include <climits>
#include <cwchar>
#include <locale.h>

#include "platform/linux/internal.h"
#include "platform/machine.h"
#include "text/text.h"

namespace platform {
namespace detail {
namespace {

// Next code point of UTF-16 text, or -1 for a surrogate without its partner.
long next_code_point(std::u16string_view in, std::size_t& i) {
    char32_t cp;
    const std::size_t n = text::decode_utf16(in, i, cp);
    i += n == 0 ? 1 : n;
    return n == 0 ? -1 : static_cast<long>(cp);
}

// The user's default locale, as setlocale(LC_CTYPE, "") would select it, used through
// uselocale() so that the process-wide locale is never touched.
locale_t user_locale() {
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

class in_user_locale {
public:
    in_user_locale() : previous_(::uselocale(user_locale())) {}
    ~in_user_locale() { ::uselocale(previous_); }
    in_user_locale(const in_user_locale&) = delete;
    in_user_locale& operator=(const in_user_locale&) = delete;

private:
    locale_t previous_;
};

}  // namespace

bool utf8_of(std::u16string_view in, std::string& out) {
    out.clear();
    return append_utf8(in, out);
}

bool append_utf8(std::u16string_view in, std::string& out) { return text::append_utf16_as_utf8(in, out); }

bool utf16_of(std::string_view in, std::u16string& out) { return text::utf8_to_utf16(in, out); }

std::u16string shown_name(std::string_view name) { return text::shown_name(name); }

bool append_linux_name(std::u16string_view shown, std::string& out) { return text::append_name_bytes(shown, out); }

std::u16string label_text(std::string_view label) {
    std::u16string out;
    if (utf16_of(label, out)) return out;
    // UTF-8 in which a surrogate may stand encoded on its own, three bytes ED A0..BF 80..BF, the
    // way some label readers write a UTF-16 unit that has no partner.
    out.clear();
    bool utf8 = true;
    for (std::size_t i = 0; i < label.size() && utf8;) {
        std::size_t end = i + 1;
        while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
        const std::string_view piece = label.substr(i, end - i);
        std::u16string units;
        if (piece.size() == 3 && static_cast<unsigned char>(piece[0]) == 0xED &&
            static_cast<unsigned char>(piece[1]) >= 0xA0) {
            const char16_t unit = static_cast<char16_t>(0xD000 | (piece[1] & 0x3F) << 6 | (piece[2] & 0x3F));
            out += unit;
        } else if (utf16_of(piece, units)) {
            out += units;
        } else {
            utf8 = false;
        }
        i = end;
    }
    if (utf8) {
        // Surrogates in their pairs stay, however they were written; every one without its
        // partner becomes U+FFFD.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const char16_t c = out[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                out[i] = 0xFFFD;
            }
        }
        return out;
    }
    // Not UTF-8 at all: byte for byte, as Latin-1.
    out.assign(label.begin(), label.end());
    for (char16_t& c : out) c &= 0xFF;
    return out;
}

std::string to_user_code_page(std::u16string_view in) {
    in_user_locale scope;
    std::string out;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    for (std::size_t i = 0; i < in.size();) {
        const long cp = next_code_point(in, i);
        const std::size_t n = cp < 0 ? static_cast<std::size_t>(-1) : std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
        if (n == static_cast<std::size_t>(-1)) {
            out += '?';
            state = std::mbstate_t{};
        } else {
            out.append(bytes, n);
        }
    }
    return out;
}

bool from_user_code_page(std::string_view in, std::u16string& out) {
    in_user_locale scope;
    out.clear();
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < in.size()) {
        wchar_t wc;
        const std::size_t n = std::mbrtowc(&wc, in.data() + i, in.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return false;
        if (n == 0) break;
        text::append_utf16(static_cast<char32_t>(wc), out);
        i += n;
    }
    return true;
}

}  // namespace detail

std::string machine::linux_name(const std::string& listed) {
    std::u16string units;
    std::string name;
    if (!detail::utf16_of(listed, units) || !detail::append_linux_name(units, name)) return listed;
    return name;
}

std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t room) {
    if (!src) {
        errno = EINVAL;
        return static_cast<std::size_t>(-1);
    }
    std::size_t length = 0;
    while (src[length]) ++length;
    const std::u16string_view text(reinterpret_cast<const char16_t*>(src), length);
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size();) {
        const long cp = detail::next_code_point(text, i);
        const std::size_t n = cp < 0 ? static_cast<std::size_t>(-1) : std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
        if (n == static_cast<std::size_t>(-1)) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        if (dst) {
            if (room - written < n) return written;  // a character is never written in part
            for (std::size_t k = 0; k < n; ++k) dst[written + k] = bytes[k];
        }
        written += n;
    }
    if (dst && written < room) dst[written] = '\0';
    return written;
}

}  // namespace platform
