/*
 * Looks at the drives and their discs without changing them: the commands print to c.io.out and
 * return a status. A path becomes a location and an item through c.find, and a container's entries
 * come from c.items.children, each with a step that is appended to the parent's location to
 * address it. The empty location is the root, whose entries are the drives. In ls_command and
 * stat_command one bad path marks the status as failed and the others are still shown. cd_command
 * leaves its result in c.here, which pwd_command prints. tree_command sets up the walk that
 * print_tree then carries through its recursion.
 */
#include "host/shell/browse_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/support/bounds.h"
#include "host/shell/progress.h"
#include "host/support/cleanup.h"
#include "host/support/recorded_facts.h"
#include "host/support/text.h"

namespace shell {

namespace {

// Nothing is filtered here, so text taken from a disc has to go through printable before it is
// passed in.
void line_out(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
}

// The entry's name as listed: a container's with '/' after it.
std::string listed_name(const tree::child& e) {
    return printable(e.step) + (e.item->is_container() ? "/" : "");
}

// An item's kind as the user reads it: "dir", "dossier".
std::string kind_word(const shell_context& c, item_kind kind) {
    switch (kind) {
        case item_kind::branch: return c.host.shell_text("branch");
        case item_kind::drive: return c.host.shell_text("drive");
        case item_kind::directory: return c.host.shell_text("dir");
        // Any kind without a case of its own reads as a file.
        default: return c.host.shell_text("file");
    }
}

// `text` and blanks after it to `width` columns of the terminal.
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t used = display_width(text);
    // The comparison comes before the subtraction because both are unsigned and would wrap. Text
    // wider than the column is returned whole, never cut: "dir" padded to 5 gains two blanks, a
    // word of 7 columns gains none.
    return text + std::string(used < width ? width - used : 0, ' ');
}

}  // namespace

// The order of the tests matters: an empty drive is answered first, so that it shows "-" and not
// the words for a label that cannot be read. The quotes keep a real label apart from these
// substitutes, and make an empty one visible as ''.
std::string label_text(const shell_context& c, char letter) {
    if (!c.drawer.disc_in(letter)) return "-";
    const std::optional<std::string> label = c.drawer.label(letter);
    if (!label) return c.host.translate("No label");
    // The drive is asked about audio only when the label is empty, so an audio disc with a label
    // shows that label.
    if (label->empty() && c.drawer.audio_disc(letter)) return c.host.translate("Audio CD");
    return "'" + printable(*label) + "'";
}

int drives_command(shell_context& c, const arguments& args) {
    if (!args.empty()) return c.fail(c.host.shell_text("takes no arguments"), status_usage);
    std::string error;
    item_ptr root = c.items.find(location(), error);
    if (!root) return c.fail(error);
    std::vector<tree::child> list;
    if (!c.items.children(location(), *root, list, error)) return c.fail(error);
    // Having no drives is an answer, not a failure: the hint goes to the normal output and the
    // status stays ok.
    if (list.empty()) {
        line_out(c.io.out, c.host.shell_text("No CD/DVD drives. (--disc D:=DIR attaches a directory as a disc.)"));
        return status_ok;
    }
    struct row {
        std::string drive, disc, label, name, source;
    };
    // The headings are row 0, so they are measured with the drives and a translated heading can
    // widen its column.
    std::vector<row> rows;
    const auto said = [&c](const char* text) { return c.host.shell_text(text); };
    rows.push_back({said("DRIVE"), said("DISC"), said("LABEL"), said("NAME"), said("SOURCE")});
    for (const tree::child& e : list) {
        const char letter = e.step[0];
        row r;
        r.drive = e.step;
        // The words themselves go through the catalogue, so their width is measured after
        // translation.
        r.disc = said(c.drawer.disc_in(letter) ? "in" : "out");
        r.label = label_text(c, letter);
        r.name = printable(e.name);
        r.source = printable(c.drawer.source(letter));
        rows.push_back(std::move(r));
    }
    // Four widths serve five columns: the source comes last and needs no padding.
    std::size_t widths[4] = {0, 0, 0, 0};
    for (const row& r : rows) {
        widths[0] = std::max(widths[0], display_width(r.drive));
        widths[1] = std::max(widths[1], display_width(r.disc));
        widths[2] = std::max(widths[2], display_width(r.label));
        widths[3] = std::max(widths[3], display_width(r.name));
    }
    // Columns line up on the terminal: a CJK character takes two.
    const auto pad = [](const std::string& text, std::size_t width) {
        // The subtraction cannot wrap, because each width is the maximum over these same rows.
        // With a column 4 wide, "in" gets 4 - 2 + 2 = 4 blanks and "DISC" gets the 2 that separate
        // the columns.
        return text + std::string(width - display_width(text) + 2, ' ');
    };
    for (const row& r : rows) {
        // A row without a source would end in the padding of its name column, so blanks at the end
        // are taken off before printing.
        std::string line = pad(r.drive, widths[0]) + pad(r.disc, widths[1]) + pad(r.label, widths[2]) +
                           pad(r.name, widths[3]) + r.source;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line_out(c.io.out, line);
    }
    return status_ok;
}

// Works in two passes: the first resolves every path, printing files as it meets them and setting
// directories aside, the second lists those directories. The small functions before the passes fix
// the options and column widths once for all lines.
int ls_command(shell_context& c, const arguments& given) {
    // -l: each entry's kind and size besides its name; -h: sizes as 4.0 MiB. Only then are the
    // files opened, for their sizes.
    bool long_form = false, human = false;
    arguments paths;
    bool options_end = false;
    for (const std::string& a : given) {
        // A lone "-" is too short to be an option and counts as a path. After "--" every word is a
        // path, so "-l" can then name an entry.
        if (options_end || a.size() < 2 || a[0] != '-') {
            paths.push_back(a);
        } else if (a == "--") {
            // The "--" itself is dropped and is not listed as a path.
            options_end = true;
        } else if (a.find_first_not_of("lh", 1) == std::string::npos) {
            // Letters may be joined or repeated: "-lh" sets both options, as "-l -h" does. A
            // single foreign letter, as in "-lx", refuses the whole word before anything is
            // listed.
            long_form = long_form || a.find('l') != std::string::npos;
            human = human || a.find('h') != std::string::npos;
        } else {
            return c.fail(c.host.shell_text("%1: unknown option (ls takes -l and -h)", a), status_usage);
        }
    }
    if (paths.empty()) paths.push_back(".");
    int status = status_ok;
    bool first = true;
    // A size that cannot be found out shows as "?" and does not change the command's status.
    const auto size_text = [human](cdroms::item& file) {
        const std::optional<std::int64_t> n = content_size(file);
        if (!n) return std::string("?");
        return human ? byte_text(static_cast<double>(*n)) : std::to_string(*n);
    };
    // The kinds' column is as wide as the widest of the words a listing shows, and five at least.
    std::size_t kind_width = 5;
    for (const item_kind kind : {item_kind::drive, item_kind::directory, item_kind::file})
        kind_width = std::max(kind_width, display_width(kind_word(c, kind)));
    // The date the disc records, for the long form only: a drive and the branch have none.
    const auto date_of = [long_form](const location& at, item_kind kind) {
        // The recorded facts are read only when the long form will show them. In the short form
        // the "-" is just a placeholder that is not printed.
        if (!long_form || kind == item_kind::drive || kind == item_kind::branch) return std::string("-");
        const recorded_facts facts = recorded_of(at, false);
        return facts.modified ? date_text(*facts.modified, false) : std::string("?");
    };
    // Callers pass a size and a date in both forms; the short form ignores them and prints the
    // name alone.
    const auto line = [&c, long_form, kind_width](item_kind kind, const std::string& size, const std::string& date,
                                                  const std::string& name) {
        if (long_form)
            std::fprintf(c.io.out, "%s %12s  %16s  %s\n", padded(kind_word(c, kind), kind_width).c_str(), size.c_str(),
                         date.c_str(), name.c_str());
        else
            line_out(c.io.out, name);
    };
    // As ls lists them: the files named first, then each directory's entries under its path.
    std::vector<std::pair<location, item_ptr>> directories;
    for (const std::string& path : paths) {
        location where;
        item_ptr it = c.find(path, where);
        if (!it) {
            // The failed status sticks, since nothing later sets it back to ok: one missing path
            // among several gives a failed command with the rest listed.
            status = status_failed;
            continue;
        }
        if (it->is_container()) {
            // Both values are moved away, so neither may be used after this point in the turn.
            directories.emplace_back(std::move(where), std::move(it));
            continue;
        }
        // A file is shown by the last step of its location, not by the path as it was typed.
        line(item_kind::file, long_form ? size_text(*it) : std::string(), date_of(where, item_kind::file),
             printable(where.back()));
        first = false;
    }
    for (auto& [where, it] : directories) {
        // The count is of the paths given, not of those found: "ls a missing" still prints the
        // heading for a, so the output keeps its shape when a path fails.
        if (paths.size() > 1) {
            // The blank line separates blocks, so it is left out when nothing has been printed
            // yet. A failed path prints no block and leaves `first` alone.
            if (!first) std::fputc('\n', c.io.out);
            std::fprintf(c.io.out, "%s:\n", printable(location_text(where)).c_str());
        }
        first = false;
        std::vector<tree::child> list;
        std::string error;
        // A directory that cannot be listed has its heading already printed; the failure is
        // reported and the next directory follows.
        if (!c.items.children(where, *it, list, error)) {
            status = c.fail(error);
            continue;
        }
        for (tree::child& e : list) {
            location at = where;
            // The entry's own location is needed for both its kind and its recorded date, as the
            // item alone is not enough for either.
            at.push_back(e.step);
            const item_kind kind = kind_of(at, *e.item);
            const std::string size = long_form && kind == item_kind::file ? size_text(*e.item) : "-";
            std::string name = listed_name(e);
            // A drive's step is only its address, so the name its item shows is added in
            // parentheses.
            if (kind == item_kind::drive) name += "  (" + printable(e.name) + ")";
            line(kind, size, date_of(at, kind), name);
        }
    }
    return status;
}

int cd_command(shell_context& c, const arguments& given) {
    arguments args;
    if (!c.operands_only(given, args)) return status_usage;
    if (args.size() > 1) return c.fail(c.host.shell_text("takes one path"), status_usage);
    location where;
    // Without a path the shell goes to the root, not to some home directory.
    item_ptr it = c.find(args.empty() ? "/" : args[0], where);
    if (!it) return status_failed;
    if (!it->is_container()) return c.fail(c.host.shell_text("%1: not a directory", location_text(where)));
    // The place changes only after every test has passed, so a failed cd leaves the shell where it
    // was.
    c.here = where;
    return status_ok;
}

int pwd_command(shell_context& c, const arguments& args) {
    if (!args.empty()) return c.fail(c.host.shell_text("takes no arguments"), status_usage);
    line_out(c.io.out, printable(location_text(c.here)).c_str());
    return status_ok;
}

namespace {

// What tree keeps while it walks: the directories on the way down, known by their identity, so
// that a link back to one of them (`ln -s . a`) is shown, not followed, as tree shows it.
struct tree_walk {
    shell_context& c;
    // Compared with way.depth(). The start is entered before the walk, so with -L 1 its entries
    // are printed and none of them is opened.
    std::size_t max_depth;
    way_down way;
    // Set when `way` refuses to go deeper, and reported once after the tree. Stopping at max_depth
    // does not set it, since the user asked for that.
    bool cut = false;
    // Set when some directory could not be listed; the walk goes on and only the final status
    // tells.
    bool failed = false;
};

// Prints one directory's entries and calls itself for each container among them, with an indent
// grown by four columns. The caller has already printed the line for `it` and entered it in
// walk.way.
void print_tree(tree_walk& walk, const location& where, cdroms::item& it, const std::string& indent) {
    shell_context& c = walk.c;
    std::vector<tree::child> list;
    std::string error;
    // The error is printed in the place where the entries would stand, so the reader sees which
    // branch it belongs to, and the siblings are still walked.
    if (!c.items.children(where, it, list, error)) {
        std::fprintf(c.io.out, "%s(%s)\n", indent.c_str(), printable(error).c_str());
        walk.failed = true;
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Ctrl-C is noticed before each entry at every level, so the whole recursion unwinds
        // quickly; tree_command then reports it.
        if (interrupted()) return;
        tree::child& e = list[i];
        const bool last = i + 1 == list.size();
        std::string name = listed_name(e);
        if (where.empty()) name += "  (" + printable(e.name) + ")";
        location below = where;
        below.push_back(e.step);
        std::optional<directory_id> id;
        if (e.item->is_container()) {
            id = identity_of(below);
            // Only directories on the present way down count. One reached twice through two
            // sibling links is shown in full both times, as leave() has removed it in between.
            if (walk.way.holds(id)) {
                name += c.host.shell_text("  [recursive, not followed]");
                // Dropping the item makes the test after the print skip the descent. It must come
                // after listed_name, which reads the item for the '/'.
                e.item.reset();
            }
        }
        std::fprintf(c.io.out, "%s%s%s\n", indent.c_str(), last ? "└── " : "├── ", name.c_str());
        // The released item is tested first, before it could be used. At the depth limit the
        // container's own line is printed but its entries are not.
        if (!e.item || !e.item->is_container() || walk.way.depth() >= walk.max_depth) continue;
        // Whatever the links do, the tree stops somewhere.
        if (!walk.way.enter(id)) {
            walk.cut = true;
            continue;
        }
        // Under the last entry no vertical bar is drawn, because nothing more hangs from this
        // level.
        print_tree(walk, below, *e.item, indent + (last ? "    " : "│   "));
        // Pairs with the enter that succeeded above; a refused enter skips it. It runs also when
        // the call returned early on an error or Ctrl-C, so the depth stays right for the next
        // sibling.
        walk.way.leave();
    }
}

}  // namespace

int tree_command(shell_context& c, const arguments& args) {
    std::size_t max_depth = SIZE_MAX;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.compare(0, 2, "-L") == 0) {
            // The depth may be joined or separate: "-L2" and "-L 2" are the same, and the second
            // form consumes the next word. A closing "-L" leaves the value empty.
            const std::string value = a.size() > 2 ? a.substr(2) : i + 1 < args.size() ? args[++i] : std::string();
            char* end = nullptr;
            const unsigned long depth = value.empty() ? 0 : std::strtoul(value.c_str(), &end, 10);
            // The empty test comes first because `end` is still null then. "0" and "3x" are
            // refused, and so is "-3", which strtoul would turn into a huge number instead of
            // rejecting.
            if (value.empty() || *end != '\0' || depth == 0 || value[0] == '-')
                return c.fail(c.host.shell_text("-L needs a depth of 1 or more"), status_usage);
            max_depth = depth;
        } else if (a.size() > 1 && a[0] == '-') {
            return c.fail(c.host.shell_text("%1: unknown option (tree takes -L DEPTH)", a), status_usage);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() > 1) return c.fail(c.host.shell_text("takes one path"), status_usage);
    location where;
    item_ptr it = c.find(paths.empty() ? "." : paths[0], where);
    if (!it) return status_failed;
    if (!it->is_container()) return c.fail(c.host.shell_text("%1: not a directory", location_text(where)));
    const char* name = it->name();
    std::string head = printable(location_text(where));
    // Only the root and a drive get their item's name in the heading, and only when it has one;
    // deeper places are told by their path.
    if (where.size() <= 1 && name) head += "  (" + printable(name) + ")";
    line_out(c.io.out, head);
    tree_walk walk{c, max_depth, {}};
    // The place the tree starts from counts as on the way down: a link back to it is not followed.
    walk.way.enter(identity_of(where));
    print_tree(walk, where, *it, "");
    // Tested before the other results, so a tree cut short by Ctrl-C never ends with an ok status.
    if (interrupted()) return c.fail(c.host.shell_text("interrupted"), status_interrupted);
    if (walk.cut) line_out(c.io.out, c.host.shell_text("(deeper levels not shown)"));
    // Levels left out by `cut` are mentioned but do not make the command fail; a directory that
    // could not be listed does.
    return walk.failed ? status_failed : status_ok;
}

int stat_command(shell_context& c, const arguments& given) {
    arguments args;
    if (!c.operands_only(given, args)) return status_usage;
    if (args.empty()) return c.fail(c.host.shell_text("needs a path"), status_usage);
    int status = status_ok;
    // Each path gives a block of fields of its own, and which fields it has depends on the item's
    // kind.
    for (std::size_t n = 0; n < args.size(); ++n) {
        location where;
        item_ptr it = c.find(args[n], where);
        if (!it) {
            status = status_failed;
            continue;
        }
        if (n > 0) std::fputc('\n', c.io.out);
        const item_kind kind = kind_of(where, *it);
        const char* name = it->name();
        cdroms::icon* icon = it->icon();
        // The icon, its name, the item's name and its tag may each be null, so every one is tested
        // before it becomes a string.
        const char* icon_name = icon ? icon->name() : nullptr;
        const char* tag = it->tag();
        const auto said = [&c](const char* text) { return c.host.shell_text(text); };
        const std::string none = said("(none)");
        // The pairs are printed in this order, and the ones added below for drives, files and
        // directories follow them.
        std::vector<std::pair<std::string, std::string>> fields = {
            {said("path:"), printable(location_text(where))},
            {said("name:"), printable(name ? name : "")},
            {said("kind:"), kind_word(c, kind)},
            {said("container:"), said(it->is_container() ? "yes" : "no")},
            {said("flags:"), std::to_string(static_cast<int>(it->flags()))},
            {said("icon:"), icon_name ? printable(icon_name) : none},
            {said("tag:"), tag ? printable(tag) : none},
        };
        if (kind == item_kind::drive) {
            // A drive's location starts with the step that names it, and the first character of
            // that step is its letter.
            const char letter = where[0][0];
            fields.push_back({said("disc:"), said(c.drawer.disc_in(letter) ? "in" : "out")});
            fields.push_back({said("label:"), label_text(c, letter)});
        }
        if (kind == item_kind::file) {
            // When no size comes back, the field carries the reason from why_not instead, and the
            // status is left as it is.
            const std::optional<std::int64_t> size = content_size(*it);
            fields.push_back({said("size:"), size ? c.host.shell_text("%1 bytes", std::to_string(*size))
                                                  : c.host.shell_text("? (the file cannot be opened%1)",
                                                                      printable(why_not(where, false)))});
        }
        if (kind == item_kind::file || kind == item_kind::directory) {
            const recorded_facts facts = recorded_of(where);
            char mode[8];
            // Four octal digits at least, zeros in front: a mode of 420 is written "0644". The
            // buffer is filled only when a mode is recorded, and the next line reads it under the
            // same condition.
            if (facts.mode) std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(*facts.mode));
            fields.push_back({said("mode:"), facts.mode ? std::string(mode) : said("(not recorded)")});
            fields.push_back({said("modified:"), facts.modified ? date_text(*facts.modified, true) : said("(none)")});
        }
        // The values line up after the widest label, twelve columns at least.
        std::size_t width = 12;
        // The added column keeps a blank between the widest label and its value: a translated
        // label 14 columns wide makes the width 15, while "tag:" alone stays within the 12.
        for (const auto& [label, value] : fields) width = std::max(width, display_width(label) + 1);
        for (const auto& [label, value] : fields) line_out(c.io.out, padded(label, width) + value);
    }
    return status;
}

}  // namespace shell
