// Names as they can be shown: decoding UTF-16 and CS0, and the rules for names a directory of
// the system cannot hold as they are.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disc_format/internal.h"
#include "text/text.h"

namespace disc_format {
namespace {

// Turns recorded name bytes into UTF-8 that can stand as one path component. UTF-16 and CS0 input
// passes through utf16_units and put, while shown_utf8 copies bytes that are UTF-8 already and
// calls put just for a slash or NUL. What cannot be decoded becomes U+FFFD instead of an error.
// Since such substitutions can make two names equal, settle_names works on the finished tree,
// after decoding, and makes the children of one directory distinct.
const char replacement[] = "\xEF\xBF\xBD";

// UTF-16 units as recorded (big-endian, or one byte a unit), `/` and NUL as what shows them.
std::u16string units_of(const unsigned char* b, std::size_t units, std::size_t step, bool wide) {
    std::u16string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = static_cast<char16_t>(wide ? (b[i * step] << 8 | b[i * step + 1]) : b[i * step]);
        out += u == u'/' ? u'\u2215' : u == 0 ? u'\u2400' : u;
    }
    return out;
}

// UTF-16 as a name or a label: a name holds a unit without its partner as Linux is given it
// (text/), a label shows U+FFFD for it.
std::string utf16_text(const std::u16string& units, text_use use) {
    std::string out;
    if (use == text_use::name) {
        text::append_utf16_name_bytes(units, out);
        return out;
    }
    for (std::size_t i = 0; i < units.size();) {
        char32_t cp;
        const std::size_t n = text::decode_utf16(units, i, cp);
        if (n == 0) out += replacement;
        else text::append_utf8(cp, out);
        i += n == 0 ? 1 : n;
    }
    return out;
}

// The longest start of `text` of at most `at` bytes that ends between characters: after a
// well-formed sequence or a stray byte, so that a cut leaves each as it was.
std::size_t character_start(const std::string& text, std::size_t at) {
    std::size_t i = 0;
    for (char32_t cp; i < text.size();) {
        const std::size_t n = std::max<std::size_t>(text::decode_utf8(text, i, cp), 1);
        if (i + n > at) break;
        i += n;
    }
    return i;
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
    // Testing at first keeps the subtraction from wrapping, and the sum at + n, which could
    // overflow, is not formed.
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

std::string utf16be_to_utf8(const unsigned char* bytes, std::size_t n, text_use use) {
    return utf16_text(units_of(bytes, n / 2, 2, true), use);
}

std::string cs0_to_utf8(const unsigned char* bytes, std::size_t n, text_use use) {
    if (n == 0) return std::string();
    if (bytes[0] == 8) return utf16_text(units_of(bytes + 1, n - 1, 1, false), use);
    if (bytes[0] == 16) {
        std::string out = utf16_text(units_of(bytes + 1, (n - 1) / 2, 2, true), use);
        if ((n - 1) % 2) out += replacement;
        return out;
    }
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += replacement;
    return out;
}

namespace detail {

// Bytes recorded as UTF-8 (a label, a message's text) shown so: each byte that is no part of a
// well-formed sequence becomes U+FFFD.
std::string shown_utf8(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp;
        const std::size_t n = text::decode_utf8(in, i, cp);
        if (n == 0) {
            out += replacement;
            ++i;
        } else if (cp == '/' || cp == 0) {
            out += cp == '/' ? "\xE2\x88\x95" : "\xE2\x90\x80";
            ++i;
        } else {
            out.append(in, i, n);
            i += n;
        }
    }
    return out;
}

std::string name_of_bytes(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (const char c : in) {
        if (c == '/') out += "\xE2\x88\x95";  // U+2215
        else if (c == 0) out += "\xE2\x90\x80";  // U+2400
        else out += c;
    }
    return out;
}

}  // namespace detail

std::string hidden_attribute_of_part(std::size_t part) {
    return part == 0 ? std::string(hidden_attribute) : std::string(hidden_attribute) + "." + std::to_string(part);
}

bool is_hidden_attribute(const char* name, std::size_t& part) {
    const std::size_t prefix = sizeof hidden_attribute - 1;
    if (std::strncmp(name, hidden_attribute, prefix) != 0) return false;
    if (name[prefix] == '\0') {
        part = 0;
        return true;
    }
    if (name[prefix] != '.' || name[prefix + 1] < '1' || name[prefix + 1] > '9') return false;
    part = 0;
    for (const char* c = name + prefix + 1; *c; ++c) {
        if (*c < '0' || *c > '9' || part > 1000000) return false;
        part = part * 10 + static_cast<std::size_t>(*c - '0');
    }
    return true;
}

bool hidden_names_part(const volume& v, std::uint32_t dir, std::size_t part, std::string& out) {
    out.clear();
    std::size_t at = 0;
    for (const std::uint32_t child : v.nodes[dir].children) {
        const node& n = v.nodes[child];
        if (!n.hidden) continue;
        if (out.size() + n.name.size() + 1 > hidden_part_size) {
            if (at++ == part) return true;
            out.clear();
        }
        out += n.name;
        out += '\0';
    }
    return at == part && !out.empty();
}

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
