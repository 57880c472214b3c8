/*
 * Works out what the word being typed may become. complete looks at the words before it: with none
 * the word is a command's name, otherwise the command's table entry says what kind of argument
 * belongs there. Items are then looked up in the module's tree and local files on the machine,
 * while drives and commands are matched on the spot. Each match is the whole word, with the
 * directory part kept as typed. Whatever cannot be read or resolved simply offers nothing, since
 * no message may break into the line.
 */
#include "host/shell/completion.h"

#include <algorithm>
#include <filesystem>

#include <QString>

#include "host/shell/dispatcher.h"
#include "host/support/text.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// A text shorter than the prefix compares unequal, so no length test is needed.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Goes through QString so that case is ignored beyond ASCII too: "é" finds "É".
bool starts_with_any_case(const std::string& text, const std::string& prefix) {
    const QString whole = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    return whole.startsWith(QString::fromUtf8(prefix.data(), static_cast<int>(prefix.size())), Qt::CaseInsensitive);
}

// Splits the word after its last slash: "D:/Mus" looks in "D:/" for names starting with "Mus". A
// word without a slash is looked for in the current place.
std::vector<std::string> complete_item(const shell_context& c, const std::string& word, bool containers_only) {
    std::vector<std::string> matches;
    const std::size_t slash = word.rfind('/');
    const std::string dir_text = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
    location dir = c.here;
    std::string error;
    if (!dir_text.empty() && !parse_location(dir_text, c.here, dir, error)) return matches;
    // A directory typed in another case is the one the disc spells.
    if (dir.size() > 1 && c.drawer.disc_in(dir[0][0])) {
        // Only the place looked in takes the disc's spelling. The matches are still built on
        // dir_text, so what the user typed before the last slash does not change.
        location spelt;
        if (c.items.find(dir, error, &spelt)) dir = spelt;
    }
    // A word that may be the start of a drive ("d", "D:") is offered the drives as well.
    const bool drive_like =
        dir_text.empty() && !dir.empty() && !prefix.empty() && prefix.size() <= 2 &&
        ((prefix[0] >= 'A' && prefix[0] <= 'Z') || (prefix[0] >= 'a' && prefix[0] <= 'z')) &&
        (prefix.size() == 1 || prefix[1] == ':');
    // Adds the children of one place that fit the prefix, each with text_before put back in front.
    // It may run up to three times for a word, all adding to the same matches.
    const auto add_children = [&](const location& at, const std::string& text_before, bool letters_any_case) {
        // Completion only looks: a drive without a disc is not asked to list itself (the module
        // would report that to its log, in the middle of the line being typed).
        if (!at.empty() && !c.drawer.disc_in(at[0][0])) return;
        item_ptr container = c.items.find(at, error);
        if (!container || !container->is_container()) return;
        std::vector<tree::child> list;
        if (!c.items.children(at, *container, list, error)) return;
        for (const tree::child& e : list) {
            const bool container_child = e.item->is_container();
            if (containers_only && !container_child) continue;
            const bool match = letters_any_case ? starts_with_any_case(e.step, prefix) : starts_with(e.step, prefix);
            if (match) matches.push_back(text_before + e.step + (container_child ? "/" : ""));
        }
    };
    // At the root the children are drives, whose letters may be typed in either case.
    add_children(dir, dir_text, dir.empty());
    if (drive_like) add_children(location(), std::string(), true);
    // Names are found without regard to case when not found as written: so are they offered.
    if (matches.empty() && !dir.empty()) add_children(dir, dir_text, true);
    // In the order ls lists them, the module's; a drive offered twice is offered once.
    std::vector<std::string> once;
    // A linear search instead of sorting, because sorting would lose the module's order.
    for (std::string& m : matches) {
        if (std::find(once.begin(), once.end(), m) == once.end()) once.push_back(std::move(m));
    }
    return once;
}

std::vector<std::string> complete_local(const shell_context& c, const std::string& word) {
    std::vector<std::string> matches;
    const std::size_t slash = word.rfind('/');
    const std::string dir_text = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
    // A word without a directory part is looked for in the start directory; otherwise local_path
    // turns the typed part into a real path, which is used for looking only.
    const std::string dir = dir_text.empty() ? c.settings.start_directory : c.local_path(dir_text);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return matches;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!starts_with(name, prefix)) continue;
        // Hidden names are offered only once the user has typed the dot.
        if (name[0] == '.' && (prefix.empty() || prefix[0] != '.')) continue;
        // With an error code the test does not throw: an entry that cannot be examined is offered
        // without the "/".
        std::error_code dir_ec;
        matches.push_back(dir_text + name + (entry.is_directory(dir_ec) ? "/" : ""));
    }
    // The file system gives its entries in no set order.
    std::sort(matches.begin(), matches.end());
    return matches;
}

}  // namespace

std::vector<std::string> complete(const shell_context& c, const partial_line& line) {
    std::vector<std::string> matches;
    if (line.before.empty()) {
        for (const command& each : all_commands()) {
            if (starts_with(each.name, line.current)) matches.emplace_back(each.name);
        }
        return matches;
    }
    const command* named = command_named(line.before[0]);
    if (!named) return matches;
    // The command itself is in before, so a size of 1 means its first argument is being typed.
    // Options count as well: in "ls -l mus" the last word is already one of the rest.
    const argument kind = line.before.size() == 1 ? named->first : named->rest;
    switch (kind) {
        case argument::item: return complete_item(c, line.current, false);
        case argument::container: return complete_item(c, line.current, true);
        case argument::local: return complete_local(c, line.current);
        case argument::drive:
            for (const char letter : c.drawer.attached_letters()) {
                const std::string drive = std::string(1, letter) + ":";
                // "d" finds "D:" too, and the drive is offered with its letter as attached.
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

}  // namespace shell
