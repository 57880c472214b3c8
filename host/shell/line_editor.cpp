#include "host/shell/line_editor.h"

#include <histedit.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/support/cleanup.h"
#include "host/support/text.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

namespace {

// What the user sees of a match in a list: its last part.
std::string shown_part(const std::string& match) {
    const std::size_t end = match.size() > 1 && match.back() == '/' ? match.size() - 1 : match.size();
    const std::size_t slash = match.rfind('/', end - 1);
    return printable(match.substr(slash == std::string::npos ? 0 : slash + 1));
}

// The terminal's size, 80 x 24 when it cannot be learnt.
void terminal_size(std::size_t& columns, std::size_t& rows) {
    struct winsize size {};
    const bool known = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    columns = known ? size.ws_col : 80;
    rows = known ? size.ws_row : 24;
}

struct column_layout {
    std::vector<std::string> shown;
    std::size_t width = 0;
    std::size_t per_line = 1;
    std::size_t lines = 0;
};

column_layout layout_of(const std::vector<std::string>& matches, std::size_t columns) {
    column_layout layout;
    for (const std::string& m : matches) {
        layout.shown.push_back(shown_part(m));
        layout.width = std::max(layout.width, display_width(layout.shown.back()));
    }
    layout.width += 2;
    layout.per_line = std::max<std::size_t>(1, columns / layout.width);
    layout.lines = (layout.shown.size() + layout.per_line - 1) / layout.per_line;
    return layout;
}

void print_columns(const column_layout& layout) {
    const std::vector<std::string>& shown = layout.shown;
    std::fputc('\n', stdout);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool end = (i + 1) % layout.per_line == 0 || i + 1 == shown.size();
        std::fputs(shown[i].c_str(), stdout);
        if (end)
            std::fputc('\n', stdout);
        else
            std::fputs(std::string(layout.width - display_width(shown[i]), ' ').c_str(), stdout);
    }
    std::fflush(stdout);
}

}  // namespace

std::string history_file() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string directory;
    if (state && state[0] == '/')
        directory = state;
    else if (home && home[0] == '/')
        directory = std::string(home) + "/.local/state";
    else
        return std::string();
    return directory + "/cdroms/history";
}

line_editor::line_editor(const char* program, prompt_source prompt, completer complete)
    : prompt_(std::move(prompt)), complete_(std::move(complete)), history_file_(shell::history_file()) {
    el_ = el_init(program, stdin, stdout, stderr);
    history_ = history_init();
    if (!el_ || !history_) throw std::runtime_error("cannot start line editing");
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    if (!history_file_.empty()) history(history_, &event, H_LOAD, history_file_.c_str());
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_PROMPT, &line_editor::prompt_of);
    el_set(el_, EL_HIST, history, history_);
    // Given in wide form, the names are kept as they are; the narrow form copies them and never
    // frees the copies.
    el_wset(el_, EL_ADDFN, L"cdroms-complete", L"Complete a command or a name", &line_editor::complete_of);
    el_set(el_, EL_BIND, "^I", "cdroms-complete", nullptr);
    // The user's own key bindings (~/.editrc), as every libedit program reads them.
    el_source(el_, nullptr);
}

line_editor::~line_editor() {
    save_history();
    if (el_) el_end(el_);
    if (history_) history_end(history_);
}

std::optional<std::string> line_editor::read() {
    prompt_text_ = prompt_();
    int count = 0;
    const char* line = el_gets(el_, &count);
    if (!line) {
        if (interrupted()) {
            clear_interrupt();
            std::fputc('\n', stdout);
            return std::string();
        }
        if (count == -1 && errno == EINTR) return std::string();
        return std::nullopt;
    }
    std::string text(line, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (interrupted()) clear_interrupt();
    if (text.find_first_not_of(" \t") != std::string::npos) {
        HistEvent event;
        history(history_, &event, H_ENTER, text.c_str());
        // Saved as it grows, so that a session ended by a signal keeps its history too.
        save_history();
    }
    return text;
}

void line_editor::save_history() {
    if (history_file_.empty() || !history_) return;
    std::error_code ec;
    const std::filesystem::path directory = std::filesystem::path(history_file_).parent_path();
    if (!std::filesystem::is_directory(directory, ec)) {
        std::filesystem::create_directories(directory, ec);
        ::chmod(directory.c_str(), 0700);
    }
    HistEvent event;
    const mode_t mask = ::umask(077);
    history(history_, &event, H_SAVE, history_file_.c_str());
    ::umask(mask);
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
        return CC_ERROR;
    }
}

unsigned char line_editor::complete_here() {
    const LineInfo* info = el_line(el_);
    const std::string before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
    const partial_line line = split_partial(before);
    std::vector<std::string> matches = complete_(line);
    if (matches.empty()) return CC_ERROR;

    const std::string typed = before.substr(line.current_start);
    std::string replacement;
    if (matches.size() == 1) {
        const std::string& only = matches.front();
        replacement = quote_word(only) + (!only.empty() && only.back() == '/' ? "" : " ");
    } else {
        const std::string prefix = common_prefix(matches);
        if (prefix.size() > line.current.size()) replacement = quote_word(prefix);
    }
    if (!replacement.empty() && replacement != typed) {
        el_deletestr(el_, static_cast<int>(character_count(typed)));
        if (el_insertstr(el_, replacement.c_str()) == -1) return CC_ERROR;
        return CC_REFRESH;
    }
    if (matches.size() > 1) {
        std::size_t columns, rows;
        terminal_size(columns, rows);
        const column_layout layout = layout_of(matches, columns);
        // More than a screenful is shown only when asked for, as shells do.
        if (layout.lines + 1 >= rows) {
            std::printf("\nDisplay all %zu possibilities? (y or n) ", matches.size());
            std::fflush(stdout);
            char answer = 0;
            if (el_getc(el_, &answer) != 1 || (answer != 'y' && answer != 'Y' && answer != ' ')) {
                std::fputc('\n', stdout);
                return CC_REDISPLAY;
            }
        }
        print_columns(layout);
        return CC_REDISPLAY;
    }
    return CC_REFRESH;
}

}  // namespace shell
