// Lines typed at a terminal, with editing, history and completion (libedit). The history is kept
// between sessions in $XDG_STATE_HOME/cdroms/history (~/.local/state/cdroms/history).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/shell/words.h"

struct editline;
struct history;

namespace shell {

// Where the history is kept; empty when neither XDG_STATE_HOME nor HOME says.
std::string history_file();

class line_editor {
public:
    using prompt_source = std::function<std::string()>;
    // Whole words the word being typed may become; one that ends in '/' may go on.
    using completer = std::function<std::vector<std::string>(const partial_line&)>;
    // The editor's own words in the user's language, "%1" and "%2" filled in (the shell's texts).
    using text_source = std::function<std::string(const char* text, const std::string& first, const std::string& second)>;

    line_editor(const char* program, prompt_source prompt, completer complete, text_source said);
    ~line_editor();
    line_editor(const line_editor&) = delete;
    line_editor& operator=(const line_editor&) = delete;

    // The next line, without its line feed; nullopt at the end of the input (Ctrl-D). A line
    // given up with Ctrl-C comes back empty.
    std::optional<std::string> read();

private:
    static char* prompt_of(struct ::editline* el);
    static unsigned char complete_of(struct ::editline* el, int ch);
    unsigned char complete_here();
    static unsigned char search_of(struct ::editline* el, int ch);
    unsigned char search_here();
    // Adds `line` to the history file, after the lines other shells have added to it meanwhile.
    void save_history(const std::string& line);
    // The history's directory, opened once (made first where there is none); -1 when it cannot be.
    int history_directory();

    prompt_source prompt_;
    completer complete_;
    text_source said_;
    std::string history_file_;
    int history_directory_ = -1;
    std::string prompt_text_;
    struct ::editline* el_ = nullptr;
    struct ::history* history_ = nullptr;
};

}  // namespace shell
