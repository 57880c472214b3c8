// The one UTF-8 and UTF-16 codec of the tree, and the one rule for showing a name that is not
// UTF-8. Header-only and free of everything: every floor stands on it.
//
// The codec is the general one: it accepts every code point from U+0000 to U+10FFFF but the
// surrogates, U+FFFE and U+FFFF among them. The module's own decoder (utf8_file/) refuses those
// two, as its callers' contract says; the two differ there and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The length (1 to 4) of the well-formed UTF-8 sequence at `in[at]`, its code point in `cp`; 0
// where the bytes there are none: an overlong form, a surrogate, a value above U+10FFFF, a
// continuation byte out of place or missing (the text ending inside the sequence), the bytes C0,
// C1 and F5-FF. `at` is below in.size().
inline std::size_t decode_utf8(std::string_view in, std::size_t at, char32_t& cp) {
    const unsigned char first = static_cast<unsigned char>(in[at]);
    const std::size_t length = first < 0x80                   ? 1
                               : first >= 0xC2 && first <= 0xDF ? 2
                               : first >= 0xE0 && first <= 0xEF ? 3
                               : first >= 0xF0 && first <= 0xF4 ? 4
                                                                : 0;
    if (length == 0 || in.size() - at < length) return 0;
    char32_t code = length == 1 ? first : first & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = static_cast<unsigned char>(in[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        code = code << 6 | (b & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    cp = code;
    return length;
}

// The number of units (1 or 2) of the code point at `in[at]` of UTF-16 text, the code point in
// `cp`; 0 for a surrogate without its partner. `at` is below in.size().
inline std::size_t decode_utf16(std::u16string_view in, std::size_t at, char32_t& cp) {
    const char16_t c = in[at];
    if (c < 0xD800 || c > 0xDFFF) {
        cp = c;
        return 1;
    }
    if (c > 0xDBFF || in.size() - at < 2 || in[at + 1] < 0xDC00 || in[at + 1] > 0xDFFF) return 0;
    cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[at + 1] - 0xDC00);
    return 2;
}

// Adds the UTF-8 of `cp` (no surrogate, at most U+10FFFF) behind `out`.
inline void append_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Adds the UTF-16 of `cp` (no surrogate, at most U+10FFFF) behind `out`.
inline void append_utf16(char32_t cp, std::u16string& out) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// Strict conversions: false for text that is not well-formed, `out` then holding part of it.
inline bool utf8_to_utf16(std::string_view in, std::u16string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp;
        const std::size_t n = decode_utf8(in, i, cp);
        if (n == 0) return false;
        append_utf16(cp, out);
        i += n;
    }
    return true;
}

// Adds the UTF-8 of `in` behind `out`.
inline bool append_utf16_as_utf8(std::u16string_view in, std::string& out) {
    out.reserve(out.size() + in.size());
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp;
        const std::size_t n = decode_utf16(in, i, cp);
        if (n == 0) return false;
        append_utf8(cp, out);
        i += n;
    }
    return true;
}

inline bool is_utf8(std::string_view in) {
    char32_t cp;
    for (std::size_t i = 0, n; i < in.size(); i += n) {
        n = decode_utf8(in, i, cp);
        if (n == 0) return false;
    }
    return true;
}

// ---- How a name that is not UTF-8 is shown ----
//
// Linux names a file with bytes, the system and the toolkit with UTF-16 text. A name that is
// UTF-8 is shown as its characters. A byte that is no part of a well-formed sequence (only 80-FF
// can be) is shown as the one code point stray_byte_code + the byte, of the private-use block
// U+E780-U+E7FF; a code point of that block that a name already holds is shown so too, byte by
// byte, and so are U+FFFE and U+FFFF, which the module's decoder refuses. So every name has one
// spelling, and every spelling one name: the bytes come back from it. Private-use code points
// are what every strict decoder accepts, the module's among them; surrogates, which would do as
// well, are not. A UTF-16 name with a unit that has no partner (Joliet, UDF) is given to Linux
// as that unit's three bytes of generalized UTF-8 (ED A0-BF 80-BF), stray bytes by this rule
// (append_utf16_name_bytes), so that it is shown, opened and copied as one name.

constexpr char32_t stray_byte_code = 0xE700;

constexpr bool is_stray_byte_code(char32_t cp) { return cp >= stray_byte_code + 0x80 && cp <= stray_byte_code + 0xFF; }

// A code point a name shows byte by byte though it is well-formed.
constexpr bool spelt_by_its_bytes(char32_t cp) { return is_stray_byte_code(cp) || cp == 0xFFFE || cp == 0xFFFF; }

// The bytes Linux is given for the UTF-16 name `in`, added behind `out`: the UTF-8 of each code
// point, and of a unit without its partner its three bytes of generalized UTF-8, which are no
// UTF-8. Two names of other units give other bytes.
inline void append_utf16_name_bytes(std::u16string_view in, std::string& out) {
    out.reserve(out.size() + in.size());
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp;
        std::size_t n = decode_utf16(in, i, cp);
        if (n == 0) {
            const char32_t unit = in[i];
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
            n = 1;
        } else {
            append_utf8(cp, out);
        }
        i += n;
    }
}

// The name `bytes` as shown, in UTF-16.
inline std::u16string shown_name(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8(bytes, i, cp);
        if (n > 0 && !spelt_by_its_bytes(cp)) {
            append_utf16(cp, out);
            i += n;
            continue;
        }
        // A stray byte, or each byte of a code point spelt so.
        for (const std::size_t end = i + (n > 0 ? n : 1); i < end; ++i)
            out += static_cast<char16_t>(stray_byte_code + static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

// The bytes of the name that `shown` spells, added behind `out`; false, `out` left as it was,
// for a spelling that shown_name gives for no name (a surrogate without its partner, a
// well-formed sequence spelt as its bytes, U+FFFE or U+FFFF as themselves).
inline bool append_name_bytes(std::u16string_view shown, std::string& out) {
    bool strays = false;
    for (const char16_t c : shown) strays = strays || spelt_by_its_bytes(c);
    std::string name;
    for (std::size_t i = 0; i < shown.size();) {
        char32_t cp;
        const std::size_t n = decode_utf16(shown, i, cp);
        if (n == 0) return false;
        if (is_stray_byte_code(cp))
            name += static_cast<char>(cp - stray_byte_code);
        else
            append_utf8(cp, name);
        i += n;
    }
    if (strays && shown_name(name) != shown) return false;
    out += name;
    return true;
}

}  // namespace text
