/*
 * Reads command lines through libedit, with history and Tab completion. The constructor registers
 * this object as libedit's client data; while read() waits in el_gets, libedit calls the static
 * prompt_of and complete_of, which fetch the object back from there. Completion splits the text
 * before the cursor, asks the completer for matches, then either replaces the typed word or lists
 * the choices. read() gives no value at the end of input and an empty string when the line was
 * interrupted.
 */
#include "host/line_editor.h"

#include <histedit.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "host/cleanup.h"
#include "host/text.h"

namespace shell {

namespace {

// Needs at least one word, since it starts from the first and shortens it against each;
// complete_here returns before calling it when there are no matches.
std::string common_prefix(const std::vector<std::string>& words) {
    std::string prefix = words.front();
    for (const std::string& w : words) {
        std::size_t n = 0;
        while (n < prefix.size() && n < w.size() && prefix[n] == w[n]) ++n;
        prefix.resize(n);
    }
    // Never end inside a character.
    while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) prefix.pop_back();
    // With the continuation bytes gone, the lead byte goes too, so a multi-byte character at the
    // end is dropped whole: "é" and "è" share only the byte 0xC3, and their prefix is empty.
    if (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0xC0) prefix.pop_back();
    return prefix;
}

// What the user sees of a match in a list: its last part.
std::string shown_part(const std::string& match) {
    // A closing slash is passed over in the search but kept in the result: "a/b/" gives "b/", as
    // "a/b" gives "b".
    const std::size_t end = match.size() > 1 && match.back() == '/' ? match.size() - 1 : match.size();
    const std::size_t slash = match.rfind('/', end - 1);
    return printable(match.substr(slash == std::string::npos ? 0 : slash + 1));
}

void print_columns(const std::vector<std::string>& matches) {
    std::vector<std::string> shown;
    std::size_t width = 0;
    for (const std::string& m : matches) {
        shown.push_back(shown_part(m));
        width = std::max(width, character_count(shown.back()));
    }
    width += 2;
    // With a longest name of 18 characters the width is 20 and four fit in 80; a name wider than
    // the line makes the division 0, so at least one is taken.
    const std::size_t per_line = std::max<std::size_t>(1, 80 / width);
    std::fputc('\n', stdout);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool end = (i + 1) % per_line == 0 || i + 1 == shown.size();
        std::fputs(shown[i].c_str(), stdout);
        if (end)
            std::fputc('\n', stdout);
        else
            std::fputs(std::string(width - character_count(shown[i]), ' ').c_str(), stdout);
    }
    std::fflush(stdout);
}

}  // namespace

line_editor::line_editor(const char* program, prompt_source prompt, completer complete)
    : prompt_(std::move(prompt)), complete_(std::move(complete)) {
    el_ = el_init(program, stdin, stdout, stderr);
    history_ = history_init();
    if (!el_ || !history_) throw std::runtime_error("cannot start line editing");
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    // libedit keeps this pointer for the callbacks, so the object must stay at its address while
    // el_ lives.
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_PROMPT, &line_editor::prompt_of);
    el_set(el_, EL_HIST, history, history_);
    // Given in wide form, the names are kept as they are; the narrow form copies them and never
    // frees the copies.
    el_wset(el_, EL_ADDFN, L"cdroms-complete", L"Complete a command or a name", &line_editor::complete_of);
    // The name must have been added by EL_ADDFN before a key can be bound to it.
    el_set(el_, EL_BIND, "^I", "cdroms-complete", nullptr);
    // The user's own key bindings (~/.editrc), as every libedit program reads them.
    el_source(el_, nullptr);
}

line_editor::~line_editor() {
    if (el_) el_end(el_);
    if (history_) history_end(history_);
}

std::optional<std::string> line_editor::read() {
    // Worked out once for each line and kept in a member, because prompt_of hands libedit a
    // pointer into it.
    prompt_text_ = prompt_();
    int count = 0;
    const char* line = el_gets(el_, &count);
    if (!line) {
        // An interrupt drops the line being typed but not the session: the caller gets an empty
        // line, and the flag is cleared so that the next read starts afresh.
        if (interrupted()) {
            clear_interrupt();
            std::fputc('\n', stdout);
            return std::string();
        }
        // Another signal may also break the read; that must not pass for the end of input.
        if (count == -1 && errno == EINTR) return std::string();
        return std::nullopt;
    }
    std::string text(line, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // An interrupt that came while the line was being completed must not stop the command about to
    // run.
    if (interrupted()) clear_interrupt();
    if (text.find_first_not_of(" \t") != std::string::npos) {
        HistEvent event;
        history(history_, &event, H_ENTER, text.c_str());
    }
    return text;
}

char* line_editor::prompt_of(editline* el) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return &static_cast<line_editor*>(data)->prompt_text_[0];
}

unsigned char line_editor::complete_of(editline* el, int) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    try {
        return static_cast<line_editor*>(data)->complete_here();
    } catch (...) {
        // An exception must not pass through libedit's C frames, so a failing completer ends as an
        // error code.
        return CC_ERROR;
    }
}

unsigned char line_editor::complete_here() {
    const LineInfo* info = el_line(el_);
    const std::string before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
    const partial_line line = split_partial(before);
    std::vector<std::string> matches = complete_(line);
    if (matches.empty()) return CC_ERROR;

    // The word as it stands on the line, from where it starts to the cursor: this is what gets
    // deleted, while line.current is what the matches are measured against.
    const std::string typed = before.substr(line.current_start);
    std::string replacement;
    if (matches.size() == 1) {
        const std::string& only = matches.front();
        replacement = quote_word(only) + (!only.empty() && only.back() == '/' ? "" : " ");
    } else {
        const std::string prefix = common_prefix(matches);
        // For "ab" with matches "abc1" and "abc2" the prefix "abc" is longer, so the word grows;
        // from "abc" nothing can be added, and the matches are listed instead.
        if (prefix.size() > line.current.size()) replacement = quote_word(prefix);
    }
    if (!replacement.empty() && replacement != typed) {
        // libedit deletes by characters, not bytes; a byte count would eat into the text before a
        // word with non-ASCII letters.
        el_deletestr(el_, static_cast<int>(character_count(typed)));
        if (el_insertstr(el_, replacement.c_str()) == -1) return CC_ERROR;
        return CC_REFRESH;
    }
    if (matches.size() > 1) {
        print_columns(matches);
        // The list has moved the cursor off the edited line, so the prompt and line must be drawn
        // anew.
        return CC_REDISPLAY;
    }
    return CC_REFRESH;
}

}  // namespace shell
