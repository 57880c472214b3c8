#include "utf8_file/utf8.h"

#include <climits>
#include <cstring>

namespace utf8_file {
namespace {

inline bool continuation(unsigned b) { return (b & 0xC0) == 0x80; }

// Eight bytes of plain ASCII (none of them NUL, which the callers rule out by the length).
inline bool ascii8(const unsigned char* s) {
    std::uint64_t word;
    std::memcpy(&word, s, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

constexpr std::size_t max_units = INT_MAX;

}  // namespace

int utf8_decode_char(std::uint16_t units[2], const char* bytes, std::size_t available) {
    if (bytes == nullptr) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned b0 = s[0];
    if (b0 == 0) return 0;
    if (units == nullptr) return -1;

    if (b0 < 0x80) {
        if (available < 1) return -1;
        units[0] = static_cast<std::uint16_t>(b0);
        return 1;
    }
    if (b0 < 0xC2) return -1;  // a continuation byte, or the lead of an overlong pair (C0, C1)

    if (b0 < 0xE0) {
        if (available < 2) return -1;
        const unsigned b1 = s[1];
        if (!continuation(b1)) return -1;
        units[0] = static_cast<std::uint16_t>((b0 & 0x1F) << 6 | (b1 & 0x3F));
        return 2;
    }

    if (b0 < 0xF0) {
        if (available < 3) return -1;
        const unsigned b1 = s[1];
        if (!continuation(b1)) return -1;
        const unsigned b2 = s[2];
        if (!continuation(b2)) return -1;
        if (b0 == 0xE0 && b1 < 0xA0) return -1;                 // overlong
        if (b0 == 0xED && b1 > 0x9F) return -1;                 // U+D800-U+DFFF
        if (b0 == 0xEF && b1 == 0xBF && b2 > 0xBD) return -1;   // U+FFFE, U+FFFF
        units[0] = static_cast<std::uint16_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
        return 3;
    }

    if (b0 < 0xF5) {
        if (available < 4) return -1;
        const unsigned b1 = s[1];
        if (!continuation(b1)) return -1;
        const unsigned b2 = s[2];
        if (!continuation(b2)) return -1;
        const unsigned b3 = s[3];
        if (!continuation(b3)) return -1;
        if (b0 == 0xF0 && b1 < 0x90) return -1;  // overlong
        if (b0 == 0xF4 && b1 > 0x8F) return -1;  // above U+10FFFF
        const std::uint32_t c =
            ((b0 & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (b2 & 0x3Fu) << 6 | (b3 & 0x3Fu)) - 0x10000u;
        units[0] = static_cast<std::uint16_t>(0xD800 + (c >> 10));
        units[1] = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
        return 4;
    }

    return -1;  // F5-FF never start a sequence
}

int utf8_to_utf16(std::uint16_t* out, const char* text, std::size_t capacity) {
    if (text == nullptr) return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // Every byte before `remaining` runs out is non-NUL, so the text's end is remaining == 0.
    std::size_t remaining = std::strlen(text);
    std::size_t count = 0;

    if (out == nullptr) {
        for (;;) {
            while (remaining >= 8 && ascii8(s)) {
                s += 8;
                remaining -= 8;
                count += 8;
            }
            if (remaining == 0) break;
            if (*s < 0x80) {
                ++s;
                --remaining;
                ++count;
                continue;
            }
            std::uint16_t units[2] = {0, 0};
            const int n = utf8_decode_char(units, reinterpret_cast<const char*>(s), remaining);
            if (n < 0) return -1;
            s += n;
            remaining -= static_cast<std::size_t>(n);
            count += units[1] != 0 ? 2 : 1;
        }
        return count > max_units ? -1 : static_cast<int>(count);
    }

    while (count < capacity) {
        while (remaining >= 8 && capacity - count >= 8 && ascii8(s)) {
            for (int i = 0; i < 8; ++i) out[i] = s[i];
            out += 8;
            s += 8;
            remaining -= 8;
            count += 8;
        }
        if (count == capacity) break;
        if (remaining == 0) {
            *out = 0;
            break;
        }
        if (*s < 0x80) {
            *out++ = *s++;
            --remaining;
            ++count;
            continue;
        }
        std::uint16_t units[2] = {0, 0};
        const int n = utf8_decode_char(units, reinterpret_cast<const char*>(s), remaining);
        if (n < 0) return -1;
        s += n;
        remaining -= static_cast<std::size_t>(n);
        if (units[1] != 0) {
            if (capacity - count < 2) break;  // a pair is never split
            out[0] = units[0];
            out[1] = units[1];
            out += 2;
            count += 2;
        } else {
            *out++ = units[0];
            ++count;
        }
    }
    return count > max_units ? -1 : static_cast<int>(count);
}

}  // namespace utf8_file
