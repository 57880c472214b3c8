// Finding one's way through the module's items by toolkit path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "host/support/outcome.h"
#include "host/support/tree_path.h"

namespace host_support {

// The support reaches the module through the loader's names.
using namespace module_loader;

class tree {
public:
    tree(const loaded_module& module, cdroms::host* h) : module_(module), host_(h) {}

    // A new item for `where`. Null, with `error` set (naming the path), when there is none. A
    // name not found as written is looked for without regard to case, as the system finds
    // names; `found_as`, when given, hears the path with the names as the disc spells them.
    item_ptr find(const location& where, std::string& error, location* found_as = nullptr) const;

    // One child of a container, with what a path needs: a drive is reached by its letter ("D:"),
    // anything else by its name.
    struct child {
        item_ptr item;
        std::string name;  // what the item calls itself
        std::string step;  // the path part that leads to it
    };
    // The children of the item at `where`, in the module's order. False, with `error` set,
    // when it has none to give.
    static bool children(const location& where, cdroms::item& container, std::vector<child>& out, std::string& error);

private:
    const loaded_module& module_;
    cdroms::host* host_;
};

// What the item calls itself; empty when it says nothing.
std::string name_of(cdroms::item& it);

// The name a copy of an entry named `listed` takes here: the disc's own bytes, where the disc's
// name is not UTF-8 and is listed by the machine's rule for such names.
std::string local_name_of(const std::string& listed);

// True when two names are the same but for case (Unicode case folding).
bool same_but_for_case(const std::string& a, const std::string& b);

// The drive letter a drive item's name ends with ("CD/DVD Drive D:" gives 'D'); 0 when none.
char drive_letter_of(const char* item_name);

// Which directory of the machine a place on a drive is, so that two paths to one directory (a
// link back up) are known as one. The branch and places that cannot be looked at have none.
struct directory_id {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const directory_id& other) const { return device == other.device && inode == other.inode; }
};
std::optional<directory_id> identity_of(const location& where);

// The directories on the way down a walk (tree, cp -r, Save As), known by their identity: one
// rule for every host. A directory already on the way (a link back up) is not walked again, and
// no walk holds more than deepest_walk directories on its way down.
class way_down {
public:
    // True when `id` is a directory already on the way; a place without one never is.
    bool holds(const std::optional<directory_id>& id) const;
    // Goes down into the directory `id`; false, going nowhere, when the walk is as deep as any goes.
    bool enter(const std::optional<directory_id>& id);
    void leave() { path_.pop_back(); }
    std::size_t depth() const { return path_.size(); }

private:
    std::vector<std::optional<directory_id>> path_;
};

// Why the system will not open the place on a drive, as ": Permission denied"; empty when it
// would (the module's reason is then its own).
std::string why_not(const location& where, bool directory);

// What kind of item it is, as shown to the user.
enum class item_kind { branch, drive, directory, file };
item_kind kind_of(const location& where, cdroms::item& it);
const char* kind_name(item_kind kind);

// The size of a file item's content, read through a stream of its own; nullopt when the file
// cannot be opened.
std::optional<std::int64_t> content_size(cdroms::item& file);

// Reads a file item's whole content through one stream, in pieces handed to `sink` in order;
// `started` hears the size, and `progressed` the bytes done after each piece; `cancelled`, asked
// before each piece, stops the read (`interrupted`) when it says so. A failure says what went
// wrong; `not_written` when the sink refused a piece: the sink knows why.
struct content_reader {
    std::function<bool(const char* data, std::size_t size)> sink;  // false: could not take it
    std::function<void(std::uint64_t total)> started;
    std::function<void(std::uint64_t done, std::uint64_t total)> progressed;
    std::function<bool()> cancelled;
};
outcome read_content(cdroms::item& file, const content_reader& reader);

// What went wrong in reading the file at `from`, with the system's reason for one that cannot
// be opened where it gives one.
std::string failure_text(const location& from, const outcome& read);

}  // namespace host_support
