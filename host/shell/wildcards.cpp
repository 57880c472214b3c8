#include "host/shell/wildcards.h"

#include <cstdint>

namespace shell {

namespace {

// One character of UTF-8 text at `at`, moving past it; a byte that begins no character is
// taken as one.
char32_t next_char(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    const int length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 1;
    if (length == 1 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return first;
    }
    char32_t c = first & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + static_cast<std::size_t>(i)) & 0xC0) != 0x80) {
            ++at;
            return first;
        }
        c = (c << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return c;
}

char32_t folded(char32_t c, bool any_case) { return any_case && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Matches the set that begins at `at` (just past its '[') against `c`. False, with `at` left
// alone, when the set is never closed: the '[' is then a character of its own.
bool set_matches(std::string_view pattern, std::size_t& at, char32_t c, bool any_case, bool& closed) {
    std::size_t i = at;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        const char32_t low = folded(next_char(pattern, i), any_case);
        char32_t high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            high = folded(next_char(pattern, i), any_case);
        }
        if (low <= c && c <= high) found = true;
    }
    closed = i < pattern.size();
    if (!closed) return false;
    at = i + 1;
    return found != negated;
}

// Whether the one element of `pattern` at `p` ('?', a set, a character) matches `c`; `p` moves
// past it either way.
bool element_matches(std::string_view pattern, std::size_t& p, char32_t c, bool any_case) {
    if (pattern[p] == '?') {
        ++p;
        return true;
    }
    if (pattern[p] == '[') {
        std::size_t after = p + 1;
        bool closed = false;
        const bool in = set_matches(pattern, after, c, any_case, closed);
        if (closed) {
            p = after;
            return in;
        }
    }
    return folded(next_char(pattern, p), any_case) == c;
}

// The classic walk: on a mismatch only the last '*' need take one character more, so a pattern
// of many stars costs time in proportion to the name's length times the pattern's, never more.
bool match_all(std::string_view pattern, std::string_view name, bool any_case) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            star = p;
            star_n = n;
            continue;
        }
        if (p < pattern.size()) {
            std::size_t next_p = p, next_n = n;
            const char32_t c = folded(next_char(name, next_n), any_case);
            if (element_matches(pattern, next_p, c, any_case)) {
                p = next_p;
                n = next_n;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        // The last star takes one character more; the rest is tried again after it.
        next_char(name, star_n);
        n = star_n;
        p = star;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool has_wildcards(std::string_view word) { return word.find_first_of("*?[") != std::string_view::npos; }

bool wildcard_match(std::string_view pattern, std::string_view name, bool any_case) {
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    return match_all(pattern, name, any_case);
}

std::vector<std::string> expand_wildcards(const shell_context& c, const std::string& pattern) {
    // The steps up to the first wildcard are read as any path is; the rest a step at a time.
    std::vector<std::string> steps;
    std::string step;
    for (const char ch : pattern) {
        if (separator(ch)) {
            steps.push_back(step);
            step.clear();
        } else {
            step += ch;
        }
    }
    steps.push_back(step);
    // "D:*.txt" is D:/*.txt, as "D:docs" is D:/docs.
    if (steps[0].size() > 2 && is_drive_name(std::string_view(steps[0]).substr(0, 2))) {
        steps.insert(steps.begin() + 1, steps[0].substr(2));
        steps[0].resize(2);
    }
    std::size_t first_wild = 0;
    while (first_wild < steps.size() && !has_wildcards(steps[first_wild])) ++first_wild;
    if (first_wild == steps.size()) return {};
    std::string start;
    for (std::size_t i = 0; i < first_wild; ++i) start += steps[i] + "/";
    location base;
    std::string error;
    if (start.empty()) {
        base = c.here;
    } else if (!parse_location(start, c.here, base, error)) {
        return {};
    }

    std::vector<location> found{base};
    bool unchecked = false;  // a step named after a wildcard, which may not be there
    for (std::size_t i = first_wild; i < steps.size() && !found.empty(); ++i) {
        const std::string& s = steps[i];
        if (s.empty() || s == ".") continue;
        if (s == ".." || !has_wildcards(s)) {
            unchecked = unchecked || s != "..";
            for (location& at : found) {
                if (s != "..") at.push_back(s);
                else if (!at.empty()) at.pop_back();
            }
            continue;
        }
        std::vector<location> as_written, any_case;
        for (const location& at : found) {
            location listed_at;
            item_ptr it = c.items.find(at, error, &listed_at);
            if (!it || !it->is_container()) continue;
            std::vector<tree::child> list;
            if (!tree::children(listed_at, *it, list, error)) continue;
            for (const tree::child& e : list) {
                location below = listed_at;
                below.push_back(e.step);
                if (wildcard_match(s, e.step)) as_written.push_back(below);
                else if (wildcard_match(s, e.step, true)) any_case.push_back(std::move(below));
            }
        }
        found = as_written.empty() ? std::move(any_case) : std::move(as_written);
    }
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const location& at : found) {
        location as_found = at;
        if (unchecked && !c.items.find(at, error, &as_found)) continue;
        paths.push_back(location_text(as_found));
    }
    return paths;
}

}  // namespace shell
