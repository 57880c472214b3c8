// The shell's commands and the state they share: where the user is in the tree, and which
// drives the program attached.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/console_host.h"
#include "host/tree.h"
#include "host/words.h"

namespace shell {

// The disc the program put into a drive it attached: what `insert` puts back.
struct attached_disc {
    std::string directory;
    std::string label;
};

struct session_settings {
    // Where the user started the program: local paths (cp's destination, insert's directory)
    // are read from there, never from the drive namespace.
    std::string start_directory;
    // Testing aid: once a cat or cp has read this many bytes of a file on a drive the program
    // attached, and more remain, that drive's disc is taken out, once per run.
    std::optional<std::uint64_t> eject_after_bytes;
    bool progress_bar = false;  // standard error is a terminal
    bool interactive = false;   // the prompt is shown: error messages need no program name
};

class session {
public:
    session(const tree& t, console_host& h, session_settings settings, std::map<char, attached_disc> attached,
            std::map<char, std::string> machine_drives);

    // Runs one command; the result is its exit status.
    int execute(const std::vector<std::string>& words);
    // Splits and runs one typed line (blank lines and comments do nothing).
    int execute_line(const std::string& line);

    bool quit_requested() const { return quit_; }
    // "D:/docs> ".
    std::string prompt() const;

    // What the word being typed may become: whole words, unquoted; a container's ends in '/'.
    std::vector<std::string> complete(const partial_line& line) const;

    // A command typed while a question waits; only the ones that change discs may run there.
    bool execute_at_question(const std::vector<std::string>& words);

    struct command;
    static const std::vector<command>& all_commands();

private:
    int drives(const std::vector<std::string>& args);
    int ls(const std::vector<std::string>& args);
    int cd(const std::vector<std::string>& args);
    int pwd(const std::vector<std::string>& args);
    int show_tree(const std::vector<std::string>& args);
    int stat(const std::vector<std::string>& args);
    int cat(const std::vector<std::string>& args);
    int cp(const std::vector<std::string>& args);
    int eject(const std::vector<std::string>& args);
    int insert(const std::vector<std::string>& args);
    int help(const std::vector<std::string>& args);
    int quit(const std::vector<std::string>& args);

    // Reports a failure of the running command and returns `status`.
    int fail(const std::string& message, int status = 1) const;
    bool resolve(const std::string& text, location& where) const;
    item_ptr find(const std::string& text, location& where) const;
    std::string local_path(const std::string& text) const;
    std::string label_text(char letter) const;
    void print_tree(const location& where, cdroms::item& it, const std::string& indent, int depth, bool& cut);
    // Reads a file's content for cat and cp, with the testing aid and the Ctrl-C check.
    std::string read_file(const location& where, cdroms::item& file, const content_reader& reader);

    std::vector<std::string> complete_item(const std::string& word, bool containers_only) const;
    std::vector<std::string> complete_local(const std::string& word) const;

    const tree& tree_;
    console_host& host_;
    session_settings settings_;
    std::map<char, attached_disc> attached_;
    std::map<char, std::string> machine_drives_;
    location here_;
    bool quit_ = false;
    bool ejected_for_test_ = false;
    bool at_question_ = false;
    const command* running_ = nullptr;
};

}  // namespace shell
