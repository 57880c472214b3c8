#include "host/support/text.h"

#include <cstdint>
#include <cstdio>

#include "text/text.h"

namespace host_support {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, with its code point; 0 when malformed.
std::size_t sequence_at(std::string_view text, std::size_t at, std::uint32_t& code) {
    char32_t cp = 0;
    const std::size_t n = text::decode_utf8(text, at, cp);
    code = cp;
    return n;
}

}  // namespace

bool is_utf8(std::string_view text) { return text::is_utf8(text); }

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    std::uint32_t code;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_at(text, i, code);
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            ++i;
            continue;
        }
        if (code < 0x20 || code == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(code));
            out += escape;
        } else if (code >= 0x80 && code < 0xA0) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    std::uint32_t code;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t n = sequence_at(text, i, code);
        i += n == 0 ? 1 : n;
    }
    return count;
}

namespace {

bool in(std::uint32_t code, std::uint32_t first, std::uint32_t last) { return code >= first && code <= last; }

int columns_of(std::uint32_t code) {
    if (in(code, 0x0300, 0x036F) || in(code, 0x1AB0, 0x1AFF) || in(code, 0x1DC0, 0x1DFF) || in(code, 0x20D0, 0x20FF) ||
        in(code, 0xFE20, 0xFE2F) || code == 0x200B || in(code, 0x200C, 0x200F))
        return 0;
    if (in(code, 0x1100, 0x115F) || in(code, 0x2E80, 0x303E) || in(code, 0x3041, 0x33FF) || in(code, 0x3400, 0x4DBF) ||
        in(code, 0x4E00, 0x9FFF) || in(code, 0xA000, 0xA4CF) || in(code, 0xAC00, 0xD7A3) || in(code, 0xF900, 0xFAFF) ||
        in(code, 0xFE30, 0xFE4F) || in(code, 0xFF00, 0xFF60) || in(code, 0xFFE0, 0xFFE6) ||
        in(code, 0x1F300, 0x1F64F) || in(code, 0x1F900, 0x1F9FF) || in(code, 0x20000, 0x3FFFD))
        return 2;
    return 1;
}

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    std::uint32_t code;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_at(text, i, code);
        width += n == 0 ? 1 : static_cast<std::size_t>(columns_of(code));
        i += n == 0 ? 1 : n;
    }
    return width;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string common_prefix(const std::vector<std::string>& words) {
    if (words.empty()) return std::string();
    std::string prefix = words.front();
    for (const std::string& w : words) {
        std::size_t n = 0;
        while (n < prefix.size() && n < w.size() && prefix[n] == w[n]) ++n;
        prefix.resize(n);
    }
    // A last character cut short goes; a whole one stays.
    std::size_t start = prefix.size();
    while (start > 0 && (static_cast<unsigned char>(prefix[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
        const unsigned lead = static_cast<unsigned char>(prefix[start - 1]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (prefix.size() - (start - 1) < length) prefix.resize(start - 1);
    }
    return prefix;
}

}  // namespace host_support
