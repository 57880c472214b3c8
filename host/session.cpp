/*
 * Runs the shell's commands: a line is split into words, the first word is looked up in one table,
 * and that row's method gets the rest. Item paths go through find, which resolves them against
 * here_ and looks them up in the tree, while local paths go through local_path instead. Methods
 * return an exit status and report trouble through fail, which takes the command's name from
 * running_. Reads by cat and cp share read_file; a read may stop to ask for a disc, and insert,
 * eject or drives can then run inside the waiting command. Completion uses the same table and
 * tree, but changes nothing.
 */
#include "host/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <QString>

#include "host/cleanup.h"
#include "host/options.h"
#include "host/progress.h"
#include "host/status.h"
#include "host/text.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace shell {

namespace fs = std::filesystem;

// What a command's arguments are, for completion.
enum class argument { none, item, container, local, drive, command };

// One row of the command table. The header only declares this type, so the table's layout is
// private to this file and other code can handle rows only through pointers and references.
struct session::command {
    const char* name;
    const char* usage;
    const char* summary;
    // A pointer to a member function, so execute needs a session object to call it on. It receives
    // the words after the command's name, and each method checks their number itself.
    int (session::*run)(const std::vector<std::string>&);
    // Used by complete alone: neither this nor rest makes execute check or reject an argument.
    argument first;  // the first argument
    argument rest;   // every later one
};

namespace {

}  // namespace

const std::vector<session::command>& session::all_commands() {
    // Built on the first call and never changed afterwards, so pointers to its rows stay valid for
    // the rest of the run. command_named hands such pointers out and running_ keeps one.
    static const std::vector<command> commands = {
    {"drives", "drives", "list the CD/DVD drives, whether a disc is in and its label", &session::drives,
     argument::none, argument::none},
    {"ls", "ls [PATH...]", "list a directory (kind, size, name), or show one file", &session::ls, argument::item,
     argument::item},
    {"cd", "cd [PATH]", "go to a drive or a directory (no PATH: the list of drives, /)", &session::cd,
     argument::container, argument::none},
    {"pwd", "pwd", "show where you are", &session::pwd, argument::none, argument::none},
    {"tree", "tree [PATH]", "show everything below a drive or directory", &session::show_tree,
     argument::container, argument::none},
    {"stat", "stat PATH...", "show an item's kind, flags, icon, tag and size", &session::stat, argument::item,
     argument::item},
    {"cat", "cat FILE...", "write files' content to standard output", &session::cat, argument::item,
     argument::item},
    {"cp", "cp FILE DEST", "copy a file to DEST, a local file or directory", &session::cp, argument::item,
     argument::local},
    {"eject", "eject DRIVE", "take the disc out of a drive this program attached", &session::eject,
     argument::drive, argument::none},
    {"insert", "insert DRIVE [DIR[,label=TEXT]]",
     "put the disc back into an attached drive, or a disc made from DIR", &session::insert,
     argument::drive, argument::local},
    {"help", "help [COMMAND]", "show the commands, or one command", &session::help, argument::command,
     argument::none},
    {"quit", "quit", "leave the shell (so does exit, or Ctrl-D)", &session::quit, argument::none, argument::none},
    {"exit", "exit", "leave the shell", &session::quit, argument::none, argument::none},
    };
    return commands;
}

namespace {

// Matches the whole name, case included, and returns null when there is none. The pointer is into
// the static table, so the caller owns nothing.
const session::command* command_named(const std::string& name) {
    for (const session::command& c : session::all_commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// The entry's name as listed: a container's with '/' after it.
std::string listed_name(const tree::child& c) {
    return printable(c.step) + (c.item->is_container() ? "/" : "");
}

// compare clamps the length to what text has, so a text shorter than the prefix is simply unequal,
// and an empty prefix matches everything.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Writes the whole block or returns false with errno still set by the failed write, which cp's
// sink reads at once. One write may take only part of the data: if 4096 of 10000 bytes go out, the
// loop carries on with the remaining 5904.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t default_file_mode() {
    // The mask can only be read by setting it, so it is set to 0 for a moment and put back on the
    // next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this gives 0644, the mode an ordinary newly created file would have.
    return 0666 & ~mask;
}

}  // namespace

// attached and machine_drives are both keyed by drive letter, but mean different things: eject and
// insert work on the first and refuse the second. here_ starts as an empty location, which is the
// list of drives.
session::session(const tree& t, console_host& h, session_settings settings, std::map<char, attached_disc> attached,
                 std::map<char, std::string> machine_drives)
    : tree_(t), host_(h), settings_(std::move(settings)), attached_(std::move(attached)),
      machine_drives_(std::move(machine_drives)) {}

// ---- Running commands -------------------------------------------------------------------

int session::execute(const std::vector<std::string>& words) {
    if (words.empty()) return status_ok;
    const command* c = command_named(words[0]);
    if (!c) {
        std::fprintf(stderr, "%s%s: unknown command (help lists them)\n", settings_.interactive ? "" : "cdroms-shell: ",
                     printable(words[0]).c_str());
        return status_usage;
    }
    // Commands can nest: while cp waits at a question, insert may run through execute_at_question.
    // The outer command is kept and put back so that cp's later messages carry its own name again.
    const command* outer = running_;
    running_ = c;
    int status;
    try {
        status = (this->*(c->run))(std::vector<std::string>(words.begin() + 1, words.end()));
    } catch (const std::exception& e) {
        // An exception becomes an ordinary failure of this command, so the shell goes on. It also
        // lets the lines below run, which restore running_.
        status = fail(e.what());
    }
    // Output is pushed out after each command so that it appears before anything written later to
    // standard error or straight to the terminal.
    std::fflush(stdout);
    running_ = outer;
    return status;
}

int session::execute_line(const std::string& line) {
    std::vector<std::string> words;
    std::string error;
    if (!split_words(line, words, error)) {
        std::fprintf(stderr, "%s%s\n", settings_.interactive ? "" : "cdroms-shell: ", error.c_str());
        return status_usage;
    }
    return execute(words);
}

// Returns whether the words were taken as a command here, not whether the command succeeded: its
// status is dropped because fail has already reported any trouble. False leaves the words to the
// caller.
bool session::execute_at_question(const std::vector<std::string>& words) {
    if (words.empty() || at_question_) return false;
    const std::string& name = words[0];
    if (name != "insert" && name != "eject" && name != "drives") return false;
    // Guards against a question inside a question: while this is set, a further call is turned
    // away at the first test.
    at_question_ = true;
    execute(words);
    at_question_ = false;
    return true;
}

// Ends by returning the status it was given, so a command can report and leave in one statement.
// Without a running command the program's own name takes the place of the command's.
int session::fail(const std::string& message, int status) const {
    // Standard output is buffered and standard error is not; without this the message could show
    // up before output that was printed earlier.
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s: %s\n", settings_.interactive ? "" : "cdroms-shell: ",
                 running_ ? running_->name : "cdroms-shell", printable(message).c_str());
    return status;
}

std::string session::prompt() const { return printable(location_text(here_)) + "> "; }

// Turns text into a location, taking here_ as the base, and reports bad syntax itself. Callers
// must not report it again.
bool session::resolve(const std::string& text, location& where) const {
    std::string error;
    if (!parse_location(text, here_, where, error)) {
        fail(text + ": " + error);
        return false;
    }
    return true;
}

// Gives the item for a path, or null after the reason has been reported, so callers only need to
// set a status. On success where holds the full location, which callers use for messages, child
// lookups and the drive letter.
item_ptr session::find(const std::string& text, location& where) const {
    if (!resolve(text, where)) return nullptr;
    std::string error;
    item_ptr it = tree_.find(where, error);
    if (!it) fail(error);
    return it;
}

// Makes a local path absolute from the start directory, so cd in the shell has no effect on it.
// With a start directory of /home/u, "out/a.txt" becomes "/home/u/out/a.txt", and "/tmp/a" stays
// as it is.
std::string session::local_path(const std::string& text) const {
    if (!text.empty() && text[0] == '/') return text;
    return settings_.start_directory + "/" + text;
}

std::string session::label_text(char letter) const {
    // An empty drive is answered before the volume is asked about. Real labels are put in quotes
    // below, so a disc labelled - is still told apart from no disc.
    if (!platform::machine::disc_in(letter)) return "-";
    const platform::WCHAR root[] = {static_cast<platform::WCHAR>(letter), u':', u'\\', 0};
    platform::WCHAR name[260];
    if (!platform::GetVolumeInformationW(root, name, 260, nullptr, nullptr, nullptr, nullptr, 0))
        return host_.translate("No label");
    const QString label = QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
    return "'" + printable(label.toStdString()) + "'";
}

// ---- Browsing ------------------------------------------------------------------------------

int session::drives(const std::vector<std::string>& args) {
    if (!args.empty()) return fail("takes no arguments", status_usage);
    std::string error;
    // An empty location names the root, whose children are the drives.
    item_ptr root = tree_.find(location(), error);
    if (!root) return fail(error);
    std::vector<tree::child> list;
    if (!tree_.children(location(), *root, list, error)) return fail(error);
    if (list.empty()) {
        std::puts("No CD/DVD drives. (--disc D:=DIR attaches a directory as a disc.)");
        return status_ok;
    }
    struct row {
        std::string drive, disc, label, name, source;
    };
    std::vector<row> rows;
    rows.push_back({"DRIVE", "DISC", "LABEL", "NAME", "SOURCE"});
    for (const tree::child& c : list) {
        // A drive's step begins with its letter, which is the key of both maps and what the
        // platform calls take.
        const char letter = c.step[0];
        row r;
        r.drive = c.step;
        r.disc = platform::machine::disc_in(letter) ? "in" : "out";
        r.label = label_text(letter);
        r.name = printable(c.name);
        const auto a = attached_.find(letter);
        const auto m = machine_drives_.find(letter);
        r.source = a != attached_.end()   ? "attached " + printable(a->second.directory)
                   : m != machine_drives_.end() ? printable(m->second)
                                                : "";
        rows.push_back(std::move(r));
    }
    std::size_t widths[4] = {0, 0, 0, 0};
    // The heading row is measured with the others, so a column is never narrower than its title.
    // The source column is last and needs no width.
    for (const row& r : rows) {
        widths[0] = std::max(widths[0], character_count(r.drive));
        widths[1] = std::max(widths[1], character_count(r.disc));
        widths[2] = std::max(widths[2], character_count(r.label));
        widths[3] = std::max(widths[3], character_count(r.name));
    }
    const auto pad = [](const std::string& text, std::size_t width) {
        // The width is the largest character_count in the column, so the subtraction cannot go
        // below zero. The 2 is the gap between columns: "D:" under a heading of 5 characters gets
        // 5 - 2 + 2 = 5 blanks.
        return text + std::string(width - character_count(text) + 2, ' ');
    };
    for (const row& r : rows) {
        std::string line = pad(r.drive, widths[0]) + pad(r.disc, widths[1]) + pad(r.label, widths[2]) +
                           pad(r.name, widths[3]) + r.source;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::puts(line.c_str());
    }
    return status_ok;
}

// Goes on after a path that fails and returns a failure at the end, so one bad path does not hide
// the others. Headings appear only when several paths were given.
int session::ls(const std::vector<std::string>& args) {
    std::vector<std::string> paths = args;
    if (paths.empty()) paths.push_back(".");
    int status = status_ok;
    bool first = true;
    for (const std::string& path : paths) {
        location where;
        item_ptr it = find(path, where);
        if (!it) {
            status = status_failed;
            continue;
        }
        if (paths.size() > 1) {
            if (!first) std::putchar('\n');
            std::printf("%s:\n", printable(location_text(where)).c_str());
        }
        // Cleared only once an item has been found, so a path that failed before any output does
        // not lead to a blank line at the top.
        first = false;
        const auto line = [](item_kind kind, const std::string& size, const std::string& name) {
            std::printf("%-5s %12s  %s\n", kind_name(kind), size.c_str(), name.c_str());
        };
        if (!it->is_container()) {
            const std::optional<std::int64_t> size = content_size(*it);
            // A question mark stands for a size that could not be had, which keeps it apart from
            // an empty file's 0.
            line(item_kind::file, size ? std::to_string(*size) : "?", printable(where.back()));
            continue;
        }
        std::vector<tree::child> list;
        std::string error;
        if (!tree_.children(where, *it, list, error)) {
            status = fail(error);
            continue;
        }
        for (tree::child& c : list) {
            // The child's own location is needed because kind_of judges by the place in the tree
            // as well as by the item.
            location at = where;
            at.push_back(c.step);
            const item_kind kind = kind_of(at, *c.item);
            std::string size = "-";
            if (kind == item_kind::file) {
                const std::optional<std::int64_t> n = content_size(*c.item);
                size = n ? std::to_string(*n) : "?";
            }
            std::string name = listed_name(c);
            if (kind == item_kind::drive) name += "  (" + printable(c.name) + ")";
            line(kind, size, name);
        }
    }
    return status;
}

// Without a path this goes to the list of drives, unlike ls and tree, which take the current
// place.
int session::cd(const std::vector<std::string>& args) {
    if (args.size() > 1) return fail("takes one path", status_usage);
    location where;
    item_ptr it = find(args.empty() ? "/" : args[0], where);
    if (!it) return status_failed;
    if (!it->is_container()) return fail(location_text(where) + ": not a directory");
    // Reached only when the target exists and is a container, so a failed cd leaves the user where
    // they were.
    here_ = where;
    return status_ok;
}

int session::pwd(const std::vector<std::string>& args) {
    if (!args.empty()) return fail("takes no arguments", status_usage);
    std::puts(printable(location_text(here_)).c_str());
    return status_ok;
}

// Prints the children of one container and calls itself for those that are containers too. The
// indent is the text already drawn to the left, depth is 0 for the first level, and cut is only
// ever set to true, so one stop anywhere reaches the caller.
void session::print_tree(const location& where, cdroms::item& it, const std::string& indent, int depth, bool& cut) {
    std::vector<tree::child> list;
    std::string error;
    if (!tree_.children(where, it, list, error)) {
        // A directory that cannot be listed gets a note in its place in the tree, and its siblings
        // are still shown.
        std::printf("%s(%s)\n", indent.c_str(), printable(error).c_str());
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Returning here unwinds the levels one by one; show_tree tests the same condition
        // afterwards and reports it once.
        if (interrupted()) return;
        tree::child& c = list[i];
        const bool last = i + 1 == list.size();
        std::string name = listed_name(c);
        if (where.empty()) name += "  (" + printable(c.name) + ")";
        std::printf("%s%s%s\n", indent.c_str(), last ? "└── " : "├── ", name.c_str());
        if (!c.item->is_container()) continue;
        // Links on a disc can lead round in a circle; the tree stops somewhere.
        if (depth >= 64) {
            // The container's own name is already printed at this point; only what lies below it
            // is left out.
            cut = true;
            continue;
        }
        location below = where;
        below.push_back(c.step);
        // Below a child with later siblings the vertical line is carried on; below the last child
        // there are only blanks. Both pieces are four columns wide, like the branch drawn before
        // the name.
        print_tree(below, *c.item, indent + (last ? "    " : "│   "), depth + 1, cut);
    }
}

int session::show_tree(const std::vector<std::string>& args) {
    if (args.size() > 1) return fail("takes one path", status_usage);
    location where;
    item_ptr it = find(args.empty() ? "." : args[0], where);
    if (!it) return status_failed;
    if (!it->is_container()) return fail(location_text(where) + ": not a directory");
    const char* name = it->name();
    std::string head = printable(location_text(where));
    // Only the root and the drives, with 0 or 1 steps, have their name added. Deeper down, the
    // last step of the path already tells what the item is.
    if (where.size() <= 1 && name) head += "  (" + printable(name) + ")";
    std::puts(head.c_str());
    bool cut = false;
    print_tree(where, *it, "", 0, cut);
    if (interrupted()) return fail("interrupted", status_interrupted);
    if (cut) std::puts("(deeper levels not shown)");
    return status_ok;
}

int session::stat(const std::vector<std::string>& args) {
    if (args.empty()) return fail("needs a path", status_usage);
    int status = status_ok;
    for (std::size_t n = 0; n < args.size(); ++n) {
        location where;
        item_ptr it = find(args[n], where);
        if (!it) {
            status = status_failed;
            continue;
        }
        if (n > 0) std::putchar('\n');
        // The kind comes from kind_of and is printed beside the item's own is_container answer.
        // The kind also decides which of the extra lines below appear.
        const item_kind kind = kind_of(where, *it);
        const char* name = it->name();
        cdroms::icon* icon = it->icon();
        const char* icon_name = icon ? icon->name() : nullptr;
        const char* tag = it->tag();
        std::printf("path:       %s\n", printable(location_text(where)).c_str());
        std::printf("name:       %s\n", printable(name ? name : "").c_str());
        std::printf("kind:       %s\n", kind_name(kind));
        std::printf("container:  %s\n", it->is_container() ? "yes" : "no");
        std::printf("flags:      %d\n", static_cast<int>(it->flags()));
        std::printf("icon:       %s\n", icon_name ? printable(icon_name).c_str() : "(none)");
        std::printf("tag:        %s\n", tag ? printable(tag).c_str() : "(none)");
        if (kind == item_kind::drive) {
            // The first step of a drive's location starts with its letter.
            const char letter = where[0][0];
            std::printf("disc:       %s\n", platform::machine::disc_in(letter) ? "in" : "out");
            std::printf("label:      %s\n", label_text(letter).c_str());
        }
        if (kind == item_kind::file) {
            const std::optional<std::int64_t> size = content_size(*it);
            if (size)
                std::printf("size:       %lld bytes\n", static_cast<long long>(*size));
            else
                std::printf("size:       ? (the file cannot be opened)\n");
        }
    }
    return status;
}

// ---- Reading ---------------------------------------------------------------------------------

std::string session::read_file(const location& where, cdroms::item& file, const content_reader& reader) {
    // The caller's reader is copied so that its progress callback can be wrapped without changing
    // the original. where must have at least one step; both callers ensure this by refusing
    // containers, and the root is one.
    content_reader with_aid = reader;
    const char letter = where[0][0];
    // Needs a byte limit, no earlier removal in this session and a drive from attached_. Otherwise
    // the reader is passed on with the caller's callbacks unchanged.
    const bool aid = settings_.eject_after_bytes && !ejected_for_test_ && attached_.count(letter) != 0;
    if (aid) {
        with_aid.progressed = [&, letter](std::uint64_t done, std::uint64_t total) {
            // The caller's progress goes first, so that a bar has its latest value before the hook
            // below pauses it.
            if (reader.progressed) reader.progressed(done, total);
            // With a limit of 100000 and progress at 65536, then 131072 of 500000, the first call
            // returns here and the second takes the disc out. A file that has been read to its end
            // by then is left alone.
            if (ejected_for_test_ || done < *settings_.eject_after_bytes || done >= total) return;
            // Set before the disc goes, so later progress calls, also those for other files, stop
            // at the test above.
            ejected_for_test_ = true;
            if (host_.before_question) host_.before_question();
            platform::machine::take_disc_out(letter);
            std::fprintf(stderr, "(testing aid: the disc of %c: was taken out after %llu bytes)\n", letter,
                         static_cast<unsigned long long>(done));
        };
    }
    return read_content(file, with_aid);
}

// Files are written one after another. A failed read moves on to the next file, while a failed
// write or an interruption ends the command.
int session::cat(const std::vector<std::string>& args) {
    if (args.empty()) return fail("needs a file", status_usage);
    int status = status_ok;
    for (const std::string& path : args) {
        location where;
        item_ptr it = find(path, where);
        if (!it) {
            status = status_failed;
            continue;
        }
        if (it->is_container()) {
            status = fail(location_text(where) + ": is a directory (cat reads files)");
            continue;
        }
        int write_error = 0;
        content_reader reader;
        reader.sink = [&](const char* data, std::size_t size) {
            if (std::fwrite(data, 1, size, stdout) == size) return true;
            // Saved at once, because later library calls may overwrite errno before it is
            // reported.
            write_error = errno;
            return false;
        };
        const std::string error = read_file(where, *it, reader);
        // fwrite may only have filled the buffer, so an error such as a full disk can first show
        // here. An earlier error is kept, being the cause.
        if (std::fflush(stdout) != 0 && write_error == 0) write_error = errno;
        if (write_error != 0) {
            // The stream's error flag would otherwise last beyond this command, and the shell
            // still has to print to the same stream.
            std::clearerr(stdout);
            return fail(std::string("write error: ") + std::strerror(write_error));
        }
        if (!error.empty()) {
            const bool stopped = error == "interrupted";
            status = fail(location_text(where) + ": " + error + " (the output above is incomplete)",
                          stopped ? status_interrupted : status_failed);
            if (stopped) return status;
        }
    }
    return status;
}

// Copies into a temporary file in the destination's directory, gives it its mode, syncs and closes
// it, then renames it over the destination. Until that rename an existing destination is not
// touched.
int session::cp(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("needs a file and a destination: cp FILE DEST", status_usage);
    location where;
    item_ptr it = find(args[0], where);
    if (!it) return status_failed;
    if (it->is_container()) return fail(location_text(where) + ": is a directory (cp copies files)");

    if (args[1].empty()) return fail("no destination given", status_usage);
    std::string dest = local_path(args[1]);
    // The destination as the user typed it, for messages; dest holds the absolute form.
    std::string shown = args[1];
    std::error_code ec;
    if (fs::is_directory(dest, ec)) {
        // A directory as destination means a file in it with the source's name: "out" and "out/"
        // both become "out/a.txt". The name exists because a file's location is never empty, and
        // back() on shown is allowed because an empty argument was refused above.
        dest += "/" + where.back();
        shown += (shown.back() == '/' ? "" : "/") + where.back();
    }
    const fs::path dest_path(dest);
    // The member function stat hides the system's type and function of that name inside this
    // class, hence the leading colons.
    struct ::stat existing;
    const bool existed = ::stat(dest.c_str(), &existing) == 0;
    if (existed && S_ISDIR(existing.st_mode)) return fail(shown + ": is a directory");
    const std::string parent = dest_path.parent_path().string();
    if (!fs::is_directory(parent.empty() ? "/" : parent, ec)) return fail(shown + ": no such directory");

    // The copy is made beside its destination and takes its place only once it is whole.
    // Named after the destination, cut short so that the name stays within what a directory holds.
    std::string temp = (parent.empty() ? std::string() : parent + "/") + "." +
                       dest_path.filename().string().substr(0, 200) + ".cdroms-part-XXXXXX";
    // mkstemp replaces the six X's in place, so it needs a writable, null-terminated buffer. The
    // name is at most 1 + 200 + 19 = 220 bytes long, below the usual limit of 255.
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    const int fd = ::mkstemp(temp_name.data());
    if (fd < 0) return fail(shown + ": cannot write beside it: " + std::strerror(errno));
    temp = temp_name.data();
    // The file is on record from here on; the returns below forget it once it has been removed or
    // renamed.
    remember_partial_file(temp);
    const std::string untouched = existed ? shown + " is left as it was" : shown + " was not written";
    // Serves only while fd is open, since it closes it. The reason is built by the caller
    // beforehand, so the errno text in it is taken before close and unlink can change errno.
    const auto give_up = [&](const std::string& why, int status) {
        ::close(fd);
        ::unlink(temp.c_str());
        forget_partial_file();
        return fail(why + "; " + untouched, status);
    };

    int write_error = 0;
    std::unique_ptr<progress_bar> bar;
    content_reader reader;
    reader.sink = [&](const char* data, std::size_t size) {
        if (write_all(fd, data, size)) return true;
        write_error = errno;
        return false;
    };
    if (settings_.progress_bar) {
        reader.started = [&](std::uint64_t total) { bar = std::make_unique<progress_bar>(stderr, total); };
        // Relies on started having run first, because that is what creates the bar.
        reader.progressed = [&](std::uint64_t done, std::uint64_t) { bar->update(done); };
    }
    const auto previous_hook = host_.before_question;
    // A question or notice shares the terminal with the bar, so the bar is paused before one is
    // shown. The hook refers to the local bar, so the previous hook is put back as soon as the
    // read returns.
    host_.before_question = [&] {
        std::fflush(stdout);
        if (bar) bar->pause();
    };
    const std::string error = read_file(where, *it, reader);
    host_.before_question = previous_hook;
    if (bar) {
        if (error.empty())
            bar->finish();
        else
            bar->pause();
    }
    if (!error.empty()) {
        // When a write failed, the read's error is only its consequence, so the write's own reason
        // is the one shown, with the destination's name.
        if (write_error != 0) return give_up(shown + ": " + std::strerror(write_error), status_failed);
        return give_up(location_text(where) + ": " + error, error == "interrupted" ? status_interrupted : status_failed);
    }
    // mkstemp creates a file only its owner can use, so the mode has to be set. Replacing a
    // regular file with mode 0640 keeps 0640; a new file gets the default.
    const mode_t mode = existed && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : default_file_mode();
    // Syncing before the rename keeps a crash from leaving the destination's name on a file whose
    // data never reached the disk.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return give_up(shown + ": " + std::strerror(errno), status_failed);
    // Some file systems report a failed write only at close. The descriptor must not be closed
    // again, so this path cleans up by itself and does not call give_up.
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        forget_partial_file();
        return fail(shown + ": " + std::strerror(e) + "; " + untouched);
    }
    // Both names are in the same directory, so the rename stays within one file system and
    // replaces the old file in a single step.
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        forget_partial_file();
        return fail(shown + ": " + std::strerror(e) + "; " + untouched);
    }
    forget_partial_file();
    return status_ok;
}

// ---- Discs -----------------------------------------------------------------------------------

int session::eject(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("needs a drive: eject D:", status_usage);
    // Gives 0 when the text is not a drive, which the next line tests.
    const char letter = parse_drive_letter(args[0]);
    if (!letter) return fail(args[0] + ": not a drive (D: names one)", status_usage);
    const std::string drive = std::string(1, letter) + ":";
    // Tested before attached_, so that a real drive gets advice instead of being called unknown.
    if (machine_drives_.count(letter)) return fail(drive + " is a drive of this machine: take its disc out by hand");
    if (!attached_.count(letter)) return fail(drive + ": not a drive this program attached");
    if (!platform::machine::disc_in(letter)) return fail("no disc in drive " + drive);
    platform::machine::take_disc_out(letter);
    std::printf("The disc is out of drive %s.\n", drive.c_str());
    return status_ok;
}

int session::insert(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return fail("needs a drive: insert D: [DIR[,label=TEXT]]", status_usage);
    const char letter = parse_drive_letter(args[0]);
    if (!letter) return fail(args[0] + ": not a drive (D: names one)", status_usage);
    const std::string drive = std::string(1, letter) + ":";
    if (machine_drives_.count(letter)) return fail(drive + " is a drive of this machine: put its disc in by hand");
    const auto found = attached_.find(letter);
    if (found == attached_.end()) return fail(drive + ": not a drive this program attached");
    if (platform::machine::disc_in(letter)) return fail("drive " + drive + " already holds a disc: eject it first");
    // With the drive alone, the disc taken out earlier returns; with a second argument, a new disc
    // is made from a directory.
    if (args.size() == 1) {
        platform::machine::put_disc_back(letter);
        std::printf("The disc is back in drive %s.\n", drive.c_str());
        return status_ok;
    }
    disc_option disc;
    std::string error;
    // The argument is put into the form the --disc option takes, so one parser serves both: "D:"
    // and "old,label=X" become "D:=old,label=X".
    if (!parse_disc(drive + "=" + args[1], disc, error)) return fail(args[1] + ": " + error, status_usage);
    const std::string directory = local_path(disc.directory);
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) return fail(disc.directory + ": no such directory");
    platform::machine::insert_disc(letter, directory, disc.label);
    // Keeps the record in step with the drive, so that drives shows the new directory as the
    // source.
    found->second = {directory, disc.label};
    std::printf("Drive %s holds the disc %s now.\n", drive.c_str(), printable(disc.directory).c_str());
    return status_ok;
}

// ---- The shell itself ------------------------------------------------------------------------

int session::help(const std::vector<std::string>& args) {
    if (args.size() > 1) return fail("takes one command", status_usage);
    if (args.size() == 1) {
        const command* c = command_named(args[0]);
        if (!c) return fail(args[0] + ": unknown command", status_usage);
        std::printf("%s\n    %s\n", c->usage, c->summary);
        return status_ok;
    }
    std::puts("Commands:");
    for (const command& c : all_commands()) {
        // Left out of the list because the summary of quit mentions it; "help exit" still finds
        // its row.
        if (std::strcmp(c.name, "exit") == 0) continue;
        // The longest usage text, that of insert, has 31 characters, so the summaries line up in a
        // column of 34.
        std::printf("  %-34s %s\n", c.usage, c.summary);
    }
    std::puts("\nPaths are written D:/docs/a.txt; one without a drive is read from where you are (pwd),\n"
              "and / is the list of drives. Quote names with blanks (\"Été 2026\") or escape them (Été\\ 2026).\n"
              "cp's DEST and insert's DIR are local paths, read from the directory the program started in.\n"
              "When a read fails, you are asked to insert the disc: answer OK or Cancel (insert and eject\n"
              "work at that question too). Tab completes commands and names.");
    return status_ok;
}

int session::quit(const std::vector<std::string>& args) {
    if (!args.empty()) return fail("takes no arguments", status_usage);
    // Only sets a flag: the command returns normally, and the code that reads lines sees it
    // through quit_requested.
    quit_ = true;
    return status_ok;
}

// ---- Completion ------------------------------------------------------------------------------

std::vector<std::string> session::complete(const partial_line& line) const {
    std::vector<std::string> matches;
    // No complete word comes before the cursor, so the command itself is being typed.
    if (line.before.empty()) {
        for (const command& c : all_commands()) {
            if (starts_with(c.name, line.current)) matches.emplace_back(c.name);
        }
        return matches;
    }
    const command* c = command_named(line.before[0]);
    if (!c) return matches;
    // before includes the command's name, so a size of 1 means its first argument. For "cp
    // D:/a.txt ou" the size is 2, and the later argument of cp is a local path.
    const argument kind = line.before.size() == 1 ? c->first : c->rest;
    switch (kind) {
        case argument::item: return complete_item(line.current, false);
        case argument::container: return complete_item(line.current, true);
        case argument::local: return complete_local(line.current);
        case argument::drive:
            // Only attached drives are offered, as eject and insert refuse the others. Both sides
            // are lowered, so "d" finds "D:".
            for (const auto& a : attached_) {
                const std::string drive = std::string(1, a.first) + ":";
                if (starts_with(lower_ascii(drive), lower_ascii(line.current))) matches.push_back(drive);
            }
            return matches;
        case argument::command:
            for (const command& each : all_commands()) {
                if (starts_with(each.name, line.current)) matches.emplace_back(each.name);
            }
            return matches;
        default: return matches;
    }
}

// Splits the word after its last slash: "docs/re" lists docs/ and keeps the names starting with
// "re". The typed directory part is put back before each match, so a match replaces the whole
// word.
std::vector<std::string> session::complete_item(const std::string& word, bool containers_only) const {
    std::vector<std::string> matches;
    const std::size_t slash = word.rfind('/');
    const std::string dir_text = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
    location dir = here_;
    std::string error;
    // A directory part that does not parse gives no matches and no message, since an error would
    // break into the line being typed.
    if (!dir_text.empty() && !parse_location(dir_text, here_, dir, error)) return matches;
    // A word that may be the start of a drive ("d", "D:") is offered the drives as well.
    const bool drive_like =
        dir_text.empty() && !dir.empty() && !prefix.empty() && prefix.size() <= 2 &&
        ((prefix[0] >= 'A' && prefix[0] <= 'Z') || (prefix[0] >= 'a' && prefix[0] <= 'z')) &&
        (prefix.size() == 1 || prefix[1] == ':');
    // Adds the matching children of one place to matches, and adds nothing if the place cannot be
    // found or listed. Letter case is ignored only where the children are drives.
    const auto add_children = [&](const location& at, const std::string& text_before, bool letters_any_case) {
        // Completion only looks: a drive without a disc is not asked to list itself (the module
        // would report that to its log, in the middle of the line being typed).
        if (!at.empty() && !platform::machine::disc_in(at[0][0])) return;
        item_ptr container = tree_.find(at, error);
        if (!container || !container->is_container()) return;
        std::vector<tree::child> list;
        if (!tree_.children(at, *container, list, error)) return;
        for (const tree::child& c : list) {
            const bool container_child = c.item->is_container();
            if (containers_only && !container_child) continue;
            const bool match = letters_any_case ? lower_ascii(c.step).compare(0, prefix.size(), lower_ascii(prefix)) == 0
                                                : starts_with(c.step, prefix);
            if (match) matches.push_back(text_before + c.step + (container_child ? "/" : ""));
        }
    };
    // The place is the root when dir is empty. That case is excluded from drive_like, so the
    // drives are not listed twice.
    add_children(dir, dir_text, dir.empty());
    if (drive_like) add_children(location(), std::string(), true);
    std::sort(matches.begin(), matches.end());
    // unique drops only neighbours that are equal, so it depends on the sort above. The same text
    // can come from both lists.
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    return matches;
}

// Works as complete_item does, but on the local file system, starting from the start directory. A
// directory that cannot be opened gives no matches.
std::vector<std::string> session::complete_local(const std::string& word) const {
    std::vector<std::string> matches;
    const std::size_t slash = word.rfind('/');
    const std::string dir_text = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
    const std::string dir = dir_text.empty() ? settings_.start_directory : local_path(dir_text);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return matches;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!starts_with(name, prefix)) continue;
        // Names starting with a dot are offered only once the user has typed the dot.
        if (name[0] == '.' && (prefix.empty() || prefix[0] != '.')) continue;
        // A failure to find out the kind is not reported; the entry is then offered without a
        // slash.
        std::error_code dir_ec;
        matches.push_back(dir_text + name + (entry.is_directory(dir_ec) ? "/" : ""));
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

}  // namespace shell
