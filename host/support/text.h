// Text as the shell handles it: UTF-8 throughout, and made safe before it reaches a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host_support {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// `text` as it may be shown: control characters (C0, DEL, C1) become \xNN or \uNNNN and bytes
// that are not UTF-8 become \xNN, so that a name or a label read from a disc can never move the
// cursor, change colours or retitle the terminal.
std::string printable(std::string_view text);

// The number of characters in UTF-8 text (a stray byte counts as one).
std::size_t character_count(std::string_view text);

// The columns UTF-8 text takes on a terminal: two for a wide (East Asian) character, none for a
// combining mark, one for anything else (a stray byte too).
std::size_t display_width(std::string_view text);

// ASCII lower case; other bytes as they are.
std::string lower_ascii(std::string_view text);

// The longest beginning all `words` share, ending between two characters (never inside one);
// empty for no words.
std::string common_prefix(const std::vector<std::string>& words);

}  // namespace host_support
