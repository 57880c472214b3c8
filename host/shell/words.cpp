#include "host/shell/words.h"

namespace shell {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits `line`; with `partial` the last word may be unfinished and is reported as current.
// Returns false for malformed input (only when not partial).
bool split(std::string_view line, bool partial, std::vector<std::string>& words, std::string* current,
           std::size_t* current_start, std::string& error, std::vector<std::string>* patterns = nullptr) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) {
            if (current) {
                current->clear();
                *current_start = n;
            }
            return true;
        }
        if (line[i] == '#') {
            if (current) {
                // A comment swallows the rest: nothing is being completed.
                current->clear();
                *current_start = n;
            }
            return true;
        }
        const std::size_t start = i;
        std::string word;
        // The word as a wildcard pattern: a wildcard quoted or escaped is a set of its own ("[*]").
        std::string pattern;
        bool wild = false;
        const auto quoted = [&](std::string_view text) {
            word.append(text);
            for (const char q : text) {
                if (q == '*' || q == '?' || q == '[') pattern += std::string("[") + q + "]";
                else pattern += q;
            }
        };
        while (i < n && !blank(line[i])) {
            const char c = line[i];
            if (c == '\\') {
                if (i + 1 >= n) {
                    if (partial) {
                        ++i;
                        break;
                    }
                    error = "a backslash ends the line";
                    return false;
                }
                quoted(line.substr(i + 1, 1));
                i += 2;
            } else if (c == '\'') {
                const std::size_t close = line.find('\'', i + 1);
                if (close == std::string_view::npos) {
                    if (!partial) {
                        error = "a quote (') is not closed";
                        return false;
                    }
                    quoted(line.substr(i + 1));
                    i = n;
                    break;
                }
                quoted(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else if (c == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    if (line[i] == '"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    if (line[i] == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                    quoted(line.substr(i++, 1));
                }
                if (!closed && !partial) {
                    error = "a quote (\") is not closed";
                    return false;
                }
            } else {
                word += c;
                pattern += c;
                wild = wild || c == '*' || c == '?' || c == '[';
                ++i;
            }
        }
        if (partial && i >= n) {
            *current = word;
            *current_start = start;
            return true;
        }
        words.push_back(std::move(word));
        if (patterns) patterns->push_back(wild ? std::move(pattern) : std::string());
    }
}

}  // namespace

bool split_words(std::string_view line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    return split(line, false, words, nullptr, nullptr, error);
}

bool split_words(std::string_view line, std::vector<std::string>& words, std::vector<std::string>& patterns,
                 std::string& error) {
    words.clear();
    patterns.clear();
    return split(line, false, words, nullptr, nullptr, error, &patterns);
}

partial_line split_partial(std::string_view line) {
    partial_line result;
    std::string unused;
    split(line, true, result.before, &result.current, &result.current_start, unused);
    return result;
}

std::string quote_word(std::string_view word) {
    if (word.empty()) return "''";
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (blank(c) || c == '\\' || c == '\'' || c == '"' || (c == '#' && i == 0)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace shell
