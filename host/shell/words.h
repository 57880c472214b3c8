// A command line split into words, the way a user types it: words are separated by blanks; a
// word may be quoted with "..." (where \" and \\ stand for themselves) or '...' (taken as it is),
// or hold a blank escaped with a backslash; a word that starts with # begins a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Splits a whole line. False, with `error` set (a text of the shell's catalogue, in English),
// for an unterminated quote or a trailing
// backslash.
bool split_words(std::string_view line, std::vector<std::string>& words, std::string& error);
// The same, and each word as a wildcard pattern, its wildcards quoted or escaped written as sets
// of one ("'a*'b?" is "a[*]b?"); empty for a word that holds no wildcard typed as one.
bool split_words(std::string_view line, std::vector<std::string>& words, std::vector<std::string>& patterns,
                 std::string& error);

// What completion needs of a line cut at the cursor: the words before the one being typed, the
// one being typed (unquoted, possibly empty) and the byte offset where its text starts. An
// unterminated quote is allowed in the word being typed.
struct partial_line {
    std::vector<std::string> before;
    std::string current;
    std::size_t current_start = 0;
};
partial_line split_partial(std::string_view line);

// `word` written so that split_words gives it back as one word: as it is when it needs nothing,
// otherwise with a backslash before each character that would end or change it.
std::string quote_word(std::string_view word);

}  // namespace shell
