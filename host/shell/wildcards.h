// Wildcards in the paths the user types, matched against the names the module lists: '*' any
// run of characters, '?' one character, '[...]' one of a set ("[abc]", "[a-z]", "[!x]" or "[^x]"
// for any but those; a ']' first is one of the set). A '[' that is never closed is itself. As in
// a shell, '*' and '?' do not match the dot that begins a name, which the pattern must spell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/shell/shell_context.h"

namespace shell {

// True when `word` holds '*', '?' or '['.
bool has_wildcards(std::string_view word);

// Whether `name` (UTF-8, a character at a time) is one that `pattern` stands for; `any_case`
// sets ASCII case aside.
bool wildcard_match(std::string_view pattern, std::string_view name, bool any_case = false);

// The places `pattern` names, read from where the user is, each written as a path
// ("D:/docs/a.txt"), in the module's order; none when nothing matches. A step holding a
// wildcard is matched against the listing of each place found so far; a step that matches
// nothing as written is matched without regard to case, as names are found.
std::vector<std::string> expand_wildcards(const shell_context& c, const std::string& pattern);

}  // namespace shell
