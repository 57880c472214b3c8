/*
 * Turns a typed path into a list of parts, a drive first and then names, and turns such a list
 * back into text. The parser builds its result apart and hands it over only on success, so a
 * failed parse leaves `out` as it was.
 */
#include "host/support/tree_path.h"

#include <algorithm>
#include <string>

#include "host/support/module_texts.h"
#include "host/support/text.h"

namespace host_support {

bool is_drive_name(std::string_view text) {
    if (text.size() != 2 || text[1] != ':') return false;
    const char c = text[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

namespace {

std::string drive_of(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return std::string(1, letter) + ":";
}

}  // namespace

bool parse_location(std::string_view text, const location& from, location& out, std::string& error) {
    if (!is_utf8(text)) {
        error = support_text("the path is not UTF-8 text");
        return false;
    }
    // '\' separates as '/' does, as in the system's own paths.
    std::string slashed(text);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    location result;
    std::string_view rest = slashed;
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && is_drive_name(rest.substr(0, 2))) {
        // "D:docs" is D:/docs: a drive has no current directory of its own here.
        if (rest.size() > 2 && rest[2] == ':') {
            // Without this check "D::x" would become drive D: with an entry named ":x".
            error = support_text("not a drive name (D: names one)");
            return false;
        }
        result.push_back(drive_of(rest[0]));
        rest.remove_prefix(2);
    } else {
        result = from;
    }
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the branch ".." stays there, so "/../D:" is D:/.
            if (!result.empty()) result.pop_back();
            continue;
        }
        // An empty result means the next name must be a drive: from D:/docs, "../../e:/x" climbs
        // to the branch and ends as E:/x.
        if (result.empty()) {
            if (!is_drive_name(part)) {
                error = support_text("not a drive; the branch holds only drives (D:, E:, ...)");
                return false;
            }
            result.push_back(drive_of(part[0]));
            continue;
        }
        result.emplace_back(part);
    }
    // `from` was copied before this, so it may be the same object as `out`.
    out = std::move(result);
    return true;
}

std::string location_text(const location& where) {
    if (where.empty()) return "/";
    std::string text = where[0] + "/";
    for (std::size_t i = 1; i < where.size(); ++i) {
        // The drive already brought its slash: D:, docs and a.txt give "D:/", "docs", "/a.txt".
        if (i > 1) text += '/';
        text += where[i];
    }
    return text;
}

}  // namespace host_support
