// Names as they can be shown: decoding UTF-16 and CS0, and the rules for names a directory of
// the system cannot hold as they are.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disc_format/internal.h"

namespace disc_format {
namespace {

const char replacement[] = "\xEF\xBF\xBD";

void put(std::string& out, std::uint32_t c) {
    if (c == '/') {
        out += "\xE2\x88\x95";  // U+2215
    } else if (c == 0) {
        out += "\xE2\x90\x80";  // U+2400
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16_units(const unsigned char* b, std::size_t units, std::size_t step, bool wide) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = wide ? (std::uint32_t(b[i * step]) << 8 | b[i * step + 1]) : b[i * step];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const std::uint32_t v = std::uint32_t(b[(i + 1) * step]) << 8 | b[(i + 1) * step + 1];
            if (v >= 0xDC00 && v < 0xE000) {
                put(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000)
            out += replacement;
        else
            put(out, u);
    }
    return out;
}

// Where the character that holds byte `at` of UTF-8 `text` starts: a cut there leaves whole
// characters only.
std::size_t character_start(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// The " (N)" a later name of the same spelling is given, before its extension; its stem cut
// where the whole would be longer than a name may be.
std::string numbered(const std::string& name, unsigned n) {
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos || name.find_first_not_of('.') == std::string::npos) dot = name.size();
    const std::string number = " (" + std::to_string(n) + ")";
    std::string stem = name.substr(0, dot), extension = name.substr(dot);
    if (stem.size() + number.size() + extension.size() > longest_name) {
        if (number.size() + extension.size() >= longest_name) extension.clear();
        stem.resize(character_start(stem, std::min(stem.size(), longest_name - number.size() - extension.size())));
    }
    return stem + number + extension;
}

}  // namespace

bool memory_source::read(std::uint64_t at, void* into, std::size_t n) {
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    std::memcpy(into, bytes_.data() + at, n);
    return true;
}

const char* side_name(side s) {
    switch (s) {
        case side::rock_ridge: return "ISO 9660 with Rock Ridge";
        case side::udf: return "UDF";
        case side::joliet: return "Joliet";
        case side::iso9660: return "ISO 9660";
    }
    return "?";
}

std::string utf16be_to_utf8(const unsigned char* bytes, std::size_t n) { return utf16_units(bytes, n / 2, 2, true); }

std::string cs0_to_utf8(const unsigned char* bytes, std::size_t n) {
    if (n == 0) return std::string();
    if (bytes[0] == 8) return utf16_units(bytes + 1, n - 1, 1, false);
    if (bytes[0] == 16) {
        std::string out = utf16_units(bytes + 1, (n - 1) / 2, 2, true);
        if ((n - 1) % 2) out += replacement;
        return out;
    }
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += replacement;
    return out;
}

namespace detail {

// Bytes recorded as UTF-8 (Rock Ridge names) shown so: each byte that is no part of a whole,
// shortest, valid sequence becomes U+FFFD.
std::string shown_utf8(const std::string& in) {
    std::string out;
    const auto* b = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = b[i];
        std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        bool good = len > 0 && i + len <= n;
        for (std::size_t k = 1; good && k < len; ++k) good = (b[i + k] & 0xC0) == 0x80;
        if (good && len == 3) {
            const unsigned d = b[i + 1];
            good = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (good && len == 4) {
            const unsigned d = b[i + 1];
            good = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (!good) {
            out += replacement;
            ++i;
        } else if (c == '/' || c == 0) {
            put(out, c);
            ++i;
        } else {
            out.append(in, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace detail

read_result settle_names(volume& v) {
    std::vector<std::string_view> names;
    for (node& dir : v.nodes) {
        if (dir.type != kind::directory) continue;
        // Most directories need nothing settled: looked at in order, without a copy of a name.
        names.clear();
        bool settle = false;
        for (std::uint32_t child : dir.children) {
            const std::string& name = v.nodes[child].name;
            settle = settle || name.size() > longest_name || name.empty() || name == "." || name == "..";
            names.push_back(name);
        }
        if (!settle) {
            std::sort(names.begin(), names.end());
            settle = std::adjacent_find(names.begin(), names.end()) != names.end();
        }
        if (!settle) continue;
        std::unordered_set<std::string> taken = {"", ".", ".."};
        std::unordered_map<std::string, unsigned> next;  // the number a spelling takes next
        for (std::uint32_t child : dir.children) {
            std::string& name = v.nodes[child].name;
            // A name cut to the longest one that clashes with a sibling's makes its entry damaged,
            // listed numbered as names that clash are.
            bool cut = false;
            if (name.size() > longest_name) {
                name.resize(character_start(name, longest_name));
                cut = true;
            }
            if (cut && taken.count(name))
                detail::mark_damaged(v, child, "its name, cut to " + std::to_string(longest_name) +
                                                   " bytes, is another entry's of its directory");
            if (taken.count(name)) {
                unsigned& n = next.emplace(name, 2).first->second;
                while (taken.count(numbered(name, n))) ++n;
                name = numbered(name, n++);
            }
            taken.insert(name);
        }
    }
    return detail::success();
}

}  // namespace disc_format
