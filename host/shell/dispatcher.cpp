#include "host/shell/dispatcher.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "host/shell/browse_commands.h"
#include "host/shell/completion.h"
#include "host/shell/disc_commands.h"
#include "host/shell/file_commands.h"
#include "host/shell/wildcards.h"
#include "host/support/text.h"

namespace shell {

namespace {

// The columns of the terminal `out` is, or 0 when it is none: help is wrapped only where it is
// read on a terminal, and stays one line an entry for a pipe.
std::size_t terminal_columns(std::FILE* out) {
    struct winsize size {};
    if (::isatty(::fileno(out)) != 1 || ::ioctl(::fileno(out), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// `text` after `used` columns of the line, wrapped at blanks to `columns`, each further line
// indented to `indent`; a word longer than the room is left whole.
std::string wrapped(const std::string& text, std::size_t used, std::size_t indent, std::size_t columns) {
    if (columns == 0 || columns <= indent + 20) return text;
    std::string out;
    std::size_t at = used;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::size_t width = display_width(word);
        if (at > indent && at + 1 + width >= columns) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
        } else if (!out.empty()) {
            out += ' ';
            ++at;
        }
        out += word;
        at += width;
        start = end + 1;
    }
    return out;
}

// What help says below the commands; in the catalogue as one text.
const char* const help_footer =
    "Paths are written D:/docs/a.txt; one without a drive is read from where you are (pwd),\n"
    "and / is the list of drives. Quote names with blanks (\"Été 2026\") or escape them (Été\\ 2026).\n"
    "cp's DEST and insert's DISC are local paths, read from the local directory (lpwd, lcd: at\n"
    "first where the program started); ~ is your home.\n"
    "In the paths of ls, stat, cat and cp's sources, * ? and [...] match the names the disc lists;\n"
    "quoted or escaped, they are themselves.\n"
    "When a read fails, you are asked to insert the disc: answer OK or Cancel (insert and eject\n"
    "work at that question too); when the disc is in but cannot be read, Retry, Skip, Skip all or\n"
    "Cancel. Tab completes commands and names.\n";

int help_command(shell_context& c, const arguments& args) {
    if (args.size() > 1) return c.fail(c.host.shell_text("takes one command"), status_usage);
    std::FILE* out = c.io.out;
    const std::size_t columns = terminal_columns(out);
    // The summaries and the words around them in the user's language; the commands and their
    // arguments are typed as they are.
    const auto summary = [&c](const command& each) { return c.host.shell_text(each.summary); };
    if (args.size() == 1) {
        const command* named = command_named(args[0]);
        if (!named) return c.fail(c.host.shell_text("%1: unknown command", args[0]), status_usage);
        std::fprintf(out, "%s\n    %s\n", named->usage, wrapped(summary(*named), 4, 4, columns).c_str());
        return status_ok;
    }
    std::fprintf(out, "%s\n", c.host.shell_text("Commands:").c_str());
    for (const command& each : all_commands()) {
        if (each.listed)
            std::fprintf(out, "  %-34s %s\n", each.usage, wrapped(summary(each), 37, 37, columns).c_str());
    }
    std::fprintf(out, "\n%s", c.host.shell_text(help_footer).c_str());
    return status_ok;
}

int quit_command(shell_context& c, const arguments& args) {
    if (!args.empty()) return c.fail(c.host.shell_text("takes no arguments"), status_usage);
    c.quit = true;
    return status_ok;
}

}  // namespace

const std::vector<command>& all_commands() {
    static const std::vector<command> commands = {
    {"drives", "drives", "list the CD/DVD drives, whether a disc is in and its label", drives_command,
     argument::none, argument::none, true},
    {"ls", "ls [-l] [-h] [PATH...]",
     "list a directory's names, or one file's; -l: each with its kind and size (-h: 4.0 MiB)", ls_command,
     argument::item, argument::item, true, wildcards::operands},
    {"cd", "cd [PATH]", "go to a drive or a directory (no PATH: the list of drives, /)", cd_command,
     argument::container, argument::none, true},
    {"pwd", "pwd", "show where you are", pwd_command, argument::none, argument::none, true},
    {"tree", "tree [PATH]", "show everything below a drive or directory", tree_command, argument::container,
     argument::none, true},
    {"stat", "stat PATH...", "show an item's kind, flags, icon, tag and size", stat_command, argument::item,
     argument::item, true, wildcards::operands},
    {"cat", "cat FILE...", "write files' content to standard output", cat_command, argument::item, argument::item,
     true, wildcards::operands},
    {"cp", "cp [-n|-i] [-r] FILE... DEST",
     "copy files, or directories with -r, to DEST, a local file or directory (-n: never replace a file, -i: ask); "
     "hidden entries are not part of a disc's listing, so -r leaves them out",
     cp_command, argument::item,
     argument::local, true, wildcards::all_but_last},
    {"eject", "eject DRIVE...", "take the discs out of drives this program attached", eject_command,
     argument::drive, argument::drive, true},
    {"insert", "insert DRIVE [DISC[,label=TEXT]]",
     "put the disc back into an attached drive, or DISC: a directory or a disc image (ISO 9660, UDF, or a CD "
     "image: CUE/BIN, NRG, MDS, CCD, CHD)",
     insert_command, argument::drive, argument::local, true},
    {"lcd", "lcd [DIR]", "change the local directory cp and insert read paths from (no DIR: home)", lcd_command,
     argument::local, argument::none, true},
    {"lpwd", "lpwd", "show the local directory", lpwd_command, argument::none, argument::none, true},
    {"help", "help [COMMAND]", "show the commands, or one command", help_command, argument::command, argument::none,
     true},
    {"quit", "quit", "leave the shell (so does exit, or Ctrl-D)", quit_command, argument::none, argument::none, true},
    {"exit", "exit", "leave the shell", quit_command, argument::none, argument::none, false},
    };
    return commands;
}

const command* command_named(const std::string& name) {
    for (const command& c : all_commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::string command_names() {
    std::string names;
    for (const command& c : all_commands()) {
        if (c.listed) names += (names.empty() ? "" : ", ") + std::string(c.name);
    }
    return names;
}

dispatcher::dispatcher(const tree& t, console_host& h, drive_drawer& d, session_settings settings, streams io)
    : context_(t, h, d, std::move(settings), io) {}

int dispatcher::execute(const std::vector<std::string>& words) {
    // Words from the command line come unquoted: every wildcard in them is one.
    std::vector<std::string> patterns;
    for (const std::string& w : words) patterns.push_back(has_wildcards(w) ? w : std::string());
    return execute(words, patterns);
}

arguments dispatcher::expanded(const command& c, const std::vector<std::string>& words,
                               const std::vector<std::string>& patterns) const {
    arguments args;
    bool options_end = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool option = !options_end && w.size() > 1 && w[0] == '-';
        if (!options_end && w == "--") options_end = true;
        const bool destination = c.patterns == wildcards::all_but_last && i + 1 == words.size();
        std::vector<std::string> places;
        if (!option && !destination && i < patterns.size() && !patterns[i].empty())
            places = expand_wildcards(context_, patterns[i]);
        if (places.empty()) args.push_back(w);
        else args.insert(args.end(), places.begin(), places.end());
    }
    return args;
}

int dispatcher::execute(const std::vector<std::string>& words, const std::vector<std::string>& patterns) {
    if (words.empty()) return status_ok;
    const command* c = command_named(words[0]);
    if (!c) {
        report(context_.io.err, context_.host.shell_text("%1: unknown command (help lists them)", words[0]),
               !context_.settings.interactive);
        return status_usage;
    }
    // Every command answers --help (before a "--") with its own help.
    for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
        if (words[i] == "--help") {
            const int status = help_command(context_, {c->name});
            std::fflush(context_.io.out);
            return status;
        }
    }
        const char* outer = context_.running;
    const unsigned long outer_log = context_.log_seen;
    context_.running = c->name;
    context_.log_seen = context_.host.log_count();
    int status;
    try {
        status = c->run(context_, c->patterns == wildcards::none ? arguments(words.begin() + 1, words.end())
                                                                  : expanded(*c, words, patterns));
    } catch (const std::exception& e) {
        status = context_.fail(e.what());
    }
    std::fflush(context_.io.out);
    context_.running = outer;
    context_.log_seen = outer_log;
    return status;
}

int dispatcher::execute_line(const std::string& line) {
    std::vector<std::string> words, patterns;
    std::string error;
    if (!split_words(line, words, patterns, error)) {
        report(context_.io.err, context_.host.shell_text(error.c_str()), !context_.settings.interactive);
        return status_usage;
    }
    return execute(words, patterns);
}

bool dispatcher::execute_at_question(const std::vector<std::string>& words) {
    if (words.empty() || at_question_) return false;
    const std::string& name = words[0];
    if (name != "insert" && name != "eject" && name != "drives") return false;
    at_question_ = true;
    execute(words);
    at_question_ = false;
    return true;
}

std::string dispatcher::prompt() const { return printable(location_text(context_.here)) + "> "; }

std::vector<std::string> dispatcher::complete(const partial_line& line) const { return shell::complete(context_, line); }

}  // namespace shell
