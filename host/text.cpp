/*
 * Checks, escapes, counts and converts text unit by unit. The UTF-8 readers share one decoder,
 * which gives the length of the sequence at a position, or 0 for a malformed one; on 0 the check
 * fails, while escaping and counting take one byte and go on. The conversion from UTF-16 has an
 * encoder of its own.
 */
#include "host/text.h"

#include <cstdint>
#include <cstdio>

namespace shell {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, with its code point; 0 when malformed.
std::size_t sequence_at(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        code = first;
        return 1;
    }
    std::size_t length;
    // The smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    std::uint32_t least;
    if ((first & 0xE0) == 0xC0) {
        length = 2, least = 0x80, code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, least = 0x800, code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, code = first & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this also keeps the loop below
    // inside the text.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool is_utf8(std::string_view text) {
    std::uint32_t code;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_at(text, i, code);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A backslash in the text is copied as it stands, so the result is for reading and cannot be
// reliably turned back.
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
            // Passing over one byte only lets a good character behind it survive: C3 41 gives \xC3
            // and then A.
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
        // A malformed byte counts as one character, in step with the single escape it gets when
        // printed.
        i += n == 0 ? 1 : n;
    }
    return count;
}

std::string utf8_from_utf16(const char16_t* text) {
    std::string out;
    if (!text) return out;
    const auto put = [&out](std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (const char16_t* at = text; *at; ++at) {
        const std::uint32_t unit = *at;
        // Reading at[1] is within bounds even for the last unit, where it is the terminating zero
        // and fails the test.
        if (unit >= 0xD800 && unit < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            put(0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(at[1]) - 0xDC00));
            ++at;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            put(0xFFFD);
        } else {
            put(unit);
        }
    }
    return out;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte characters lie outside A to Z, so UTF-8 stays intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace shell
