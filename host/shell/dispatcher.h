// The shell's dispatcher: the table of commands, the prompt, and running a typed line or a
// command's words, reporting a failure in one way.
#pragma once

#include <string>
#include <vector>

#include "host/shell/shell_context.h"
#include "host/shell/words.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

// What a command's arguments are, for completion.
enum class argument { none, item, container, local, drive, command };

// Which of a command's arguments are wildcard patterns, matched against the disc's listings.
enum class wildcards { none, operands, all_but_last };

struct command {
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(shell_context&, const arguments&);
    argument first;  // the first argument
    argument rest;   // every later one
    bool listed;     // named in the lists of commands (exit is quit by another name)
    wildcards patterns = wildcards::none;
};

const std::vector<command>& all_commands();
const command* command_named(const std::string& name);
// "drives, ls, cd, ...": the listed commands.
std::string command_names();

class dispatcher {
public:
    dispatcher(const tree& t, console_host& h, drive_drawer& d, session_settings settings, streams io = {});

    // Runs one command; the result is its exit status.
    int execute(const std::vector<std::string>& words);
    // Splits and runs one typed line (blank lines and comments do nothing).
    int execute_line(const std::string& line);
    // A command typed while a question waits; only the ones that change discs may run there.
    bool execute_at_question(const std::vector<std::string>& words);

    bool quit_requested() const { return context_.quit; }
    // "D:/docs> ".
    std::string prompt() const;
    // What the word being typed may become: whole words, unquoted; a container's ends in '/'.
    std::vector<std::string> complete(const partial_line& line) const;

    shell_context& context() { return context_; }

private:
    // Runs one command whose words hold the wildcard patterns `patterns` (one a word; empty
    // for a word that is no pattern).
    int execute(const std::vector<std::string>& words, const std::vector<std::string>& patterns);
    // The arguments with each pattern made the places it names (left as typed when it names
    // none, so that the command says there is no such file).
    arguments expanded(const command& c, const std::vector<std::string>& words,
                       const std::vector<std::string>& patterns) const;

    shell_context context_;
    bool at_question_ = false;
};

}  // namespace shell
