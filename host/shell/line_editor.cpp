#include "host/shell/line_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <QString>

#include "host/shell/progress.h"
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

constexpr const char* history_name = "history";

// Loads the history file of the directory open as `directory` into `into`: only a regular file
// of that name, never what a link of that name leads to, nor a FIFO that would hold the shell up.
void load_history(History* into, int directory) {
    const int fd = ::openat(directory, history_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct ::stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The editor reads a history by name only: the name of the file already open.
        HistEvent event;
        history(into, &event, H_LOAD, ("/proc/self/fd/" + std::to_string(fd)).c_str());
    }
    ::close(fd);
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

line_editor::line_editor(const char* program, prompt_source prompt, completer complete, text_source said)
    : prompt_(std::move(prompt)),
      complete_(std::move(complete)),
      said_(std::move(said)),
      history_file_(shell::history_file()) {
    el_ = el_init(program, stdin, stdout, stderr);
    history_ = history_init();
    if (!el_ || !history_) throw std::runtime_error("cannot start line editing");
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    if (const int directory = history_directory(); directory >= 0) load_history(history_, directory);
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_PROMPT, &line_editor::prompt_of);
    el_set(el_, EL_HIST, history, history_);
    // Given in wide form, the names are kept as they are; the narrow form copies them and never
    // frees the copies.
    el_wset(el_, EL_ADDFN, L"cdroms-complete", L"Complete a command or a name", &line_editor::complete_of);
    el_set(el_, EL_BIND, "^I", "cdroms-complete", nullptr);
    el_wset(el_, EL_ADDFN, L"cdroms-search", L"Search the history backwards", &line_editor::search_of);
    el_set(el_, EL_BIND, "^R", "cdroms-search", nullptr);
    // The user's own key bindings (~/.editrc), as every libedit program reads them.
    el_source(el_, nullptr);
}

line_editor::~line_editor() {
    if (history_directory_ >= 0) ::close(history_directory_);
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
        save_history(text);
    }
    return text;
}

int line_editor::history_directory() {
    if (history_directory_ >= 0 || history_file_.empty()) return history_directory_;
    const std::filesystem::path directory = std::filesystem::path(history_file_).parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec)) {
        std::filesystem::create_directories(directory.parent_path(), ec);
        ::mkdir(directory.c_str(), 0700);
    }
    history_directory_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return history_directory_;
}

void line_editor::save_history(const std::string& line) {
    // Everything in the history's directory as it was opened, and no name there followed as a
    // link: a link put in the place of the lock, the new file or the history leads nowhere.
    const int directory = history_directory();
    if (directory < 0) return;
    // Other shells may have added lines since this one read the file: the file is read again
    // and the line put after theirs, so that no shell's lines are lost to another's. One shell at
    // a time, under a lock they all take; the new file is put in place only once whole.
    const std::string lock_name = std::string(history_name) + ".lock";
    const std::string new_name = std::string(history_name) + ".new";
    const int lock = ::openat(directory, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return;
    }
    // One left by a shell that was killed while it wrote it; no other shell writes one now.
    ::unlinkat(directory, new_name.c_str(), 0);
    const int fd = ::openat(directory, new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    History* merged = out ? history_init() : nullptr;
    bool whole = false;
    if (merged) {
        HistEvent event;
        history(merged, &event, H_SETSIZE, 1000);
        history(merged, &event, H_SETUNIQUE, 1);
        load_history(merged, directory);
        history(merged, &event, H_ENTER, line.c_str());
        whole = history(merged, &event, H_SAVE_FP, out) >= 0 && std::fflush(out) == 0;
        history_end(merged);
    }
    if (out) {
        whole = std::fclose(out) == 0 && whole;
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (fd >= 0 && !(whole && ::renameat(directory, new_name.c_str(), directory, history_name) == 0))
        ::unlinkat(directory, new_name.c_str(), 0);
    ::close(lock);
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

unsigned char line_editor::search_of(editline* el, int) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    try {
        return static_cast<line_editor*>(data)->search_here();
    } catch (...) {
        return CC_ERROR;
    }
}

// Ctrl-R: the history searched backwards as the user types, on a line that says so in words
// ("search the history: 'cd D': cd D:/docs"). Ctrl-R again finds an older line; Enter runs the
// line found, Escape or Ctrl-G gives the search up, any other key keeps the line to edit.
unsigned char line_editor::search_here() {
    std::string query, found;
    int skip = 0;  // matches passed over, newest first
    const auto search = [&] {
        found.clear();
        if (query.empty()) return;
        std::vector<std::string> matches;
        HistEvent event;
        for (int more = history(history_, &event, H_FIRST); more != -1; more = history(history_, &event, H_NEXT)) {
            std::string line = event.str ? event.str : "";
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (line.find(query) != std::string::npos) matches.push_back(line);
        }
        if (matches.empty()) return;
        // Past the oldest match it stays there.
        skip = std::min(skip, static_cast<int>(matches.size()) - 1);
        found = matches[static_cast<std::size_t>(skip)];
    };
    const bool plain = plain_terminal();
    std::size_t drawn = 0;
    const auto draw = [&](const std::string& text) {
        const std::size_t width = display_width(text);
        std::fputc('\r', stdout);
        std::fputs(text.c_str(), stdout);
        if (plain)
            std::fputs(std::string(drawn > width ? drawn - width : 0, ' ').c_str(), stdout);
        else
            std::fputs("\x1b[K", stdout);
        drawn = width;
        std::fflush(stdout);
    };
    // The line being edited becomes `text`.
    const auto replace_line = [&](const std::string& text) {
        const LineInfo* info = el_line(el_);
        el_cursor(el_, static_cast<int>(info->lastchar - info->cursor));
        info = el_line(el_);
        const std::string all(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer));
        el_deletestr(el_, static_cast<int>(character_count(all)));
        if (!text.empty()) el_insertstr(el_, text.c_str());
    };
    for (;;) {
        draw(said_("search the history: '%1': %2", printable(query), printable(found)));
        wchar_t key = 0;
        if (el_wgetc(el_, &key) != 1) break;
        if (key == L'\r' || key == L'\n') {
            // The line found is put in, and Enter given to the editor, which runs it as a line
            // typed: shown after its prompt, the terminal given back as after any line.
            if (!found.empty()) replace_line(found);
            draw("");
            el_push(el_, "\n");
            return CC_REDISPLAY;
        }
        if (key == 0x07 || key == 0x1b) break;
        if (key == 0x12) {
            ++skip;
            search();
        } else if (key == 0x7f || key == 0x08) {
            while (!query.empty() && (static_cast<unsigned char>(query.back()) & 0xC0) == 0x80) query.pop_back();
            if (!query.empty()) query.pop_back();
            skip = 0;
            search();
        } else if (key < 0x20) {
            if (!found.empty()) replace_line(found);
            break;
        } else {
            query += QString::fromWCharArray(&key, 1).toStdString();
            skip = 0;
            search();
        }
    }
    draw("");
    return CC_REDISPLAY;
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
            std::printf("\n%s", said_("Display all %1 possibilities? (y or n) ", std::to_string(matches.size()), "").c_str());
            std::fflush(stdout);
            // Yes in English or French ("o"), or the space bar.
            char answer = 0;
            if (el_getc(el_, &answer) != 1 || answer == 0 || !std::strchr("yYoO ", answer)) {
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
