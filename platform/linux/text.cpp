// Text conversions of the stand-in: UTF-16 to and from UTF-8 (Linux names files in UTF-8) and
// to and from the multibyte code pages of the C library's locales.

#include <cerrno>
#include <clocale>
#include <climits>
#include <cwchar>
#include <locale.h>

#include "platform/linux/internal.h"
#include "platform/machine.h"

namespace platform {
namespace detail {
namespace {

// Next code point of UTF-16 text, or -1 for a surrogate without its partner.
long next_code_point(std::u16string_view in, std::size_t& i) {
    const char16_t c = in[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    if (c > 0xDBFF || i >= in.size() || in[i] < 0xDC00 || in[i] > 0xDFFF) return -1;
    return 0x10000 + ((static_cast<long>(c) - 0xD800) << 10) + (in[i++] - 0xDC00);
}

void append_utf16(std::u16string& out, unsigned long cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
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

bool append_utf8(std::u16string_view in, std::string& out) {
    // Written in place into room for the most a unit can take (3 bytes; a pair takes 4 for 2),
    // then cut to what was written: a path is converted at every open.
    std::size_t at = out.size();
    out.resize(at + 3 * in.size());
    char* bytes = &out[0];
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] < 0x80) {
            bytes[at++] = static_cast<char>(in[i++]);
            continue;
        }
        const long cp = next_code_point(in, i);
        if (cp < 0) {
            out.resize(at);
            return false;
        }
        if (cp < 0x800) {
            bytes[at++] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[at++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[at++] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[at++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[at++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            bytes[at++] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[at++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[at++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[at++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    out.resize(at);
    return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at `in[i]`, its code point in `cp`; 0 when the
// bytes there are none.
std::size_t sequence_at(std::string_view in, std::size_t i, unsigned long& cp) {
    const unsigned char b0 = in[i];
    const std::size_t length =
        b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    if (length == 0 || in.size() - i < length) return 0;
    cp = length == 1 ? b0 : b0 & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = in[i + k];
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool is_stray_byte_code(unsigned long cp) { return cp >= stray_byte_code + 0x80 && cp <= stray_byte_code + 0xFF; }

}  // namespace

bool utf16_of(std::string_view in, std::u16string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        unsigned long cp;
        const std::size_t length = sequence_at(in, i, cp);
        if (length == 0) return false;
        append_utf16(out, cp);
        i += length;
    }
    return true;
}

std::u16string shown_name(std::string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        unsigned long cp;
        std::size_t length = sequence_at(name, i, cp);
        if (length > 0 && !is_stray_byte_code(cp)) {
            append_utf16(out, cp);
            i += length;
            continue;
        }
        // A stray byte, or each byte of a code point of the block itself.
        for (const std::size_t end = i + (length > 0 ? length : 1); i < end; ++i)
            out += static_cast<char16_t>(stray_byte_code + static_cast<unsigned char>(name[i]));
    }
    return out;
}

bool append_linux_name(std::u16string_view shown, std::string& out) {
    bool strays = false;
    for (const char16_t c : shown) strays = strays || is_stray_byte_code(c);
    if (!strays) return append_utf8(shown, out);
    // Each code point of the block is its byte; the rest is UTF-8. Only the one spelling a
    // listing gives names the file: any other (a valid sequence spelt as its bytes) names none.
    std::string name;
    for (std::size_t i = 0; i < shown.size();) {
        if (is_stray_byte_code(shown[i])) {
            name += static_cast<char>(shown[i++] - stray_byte_code);
            continue;
        }
        std::size_t end = i + 1;
        while (end < shown.size() && !is_stray_byte_code(shown[end])) ++end;
        if (!append_utf8(shown.substr(i, end - i), name)) return false;
        i = end;
    }
    if (shown_name(name) != shown) return false;
    out += name;
    return true;
}

std::u16string label_text(std::string_view label) {
    std::u16string out;
    if (utf16_of(label, out)) return out;
    // UTF-8 in which a surrogate may stand encoded on its own, three bytes ED A0..BF 80..BF, the
    // way libblkid writes a UTF-16 unit that has no partner.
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
        append_utf16(out, static_cast<unsigned long>(wc));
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
