#include "host/support/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/support/bounds.h"
#include "host/support/cleanup.h"
#include "host/support/module_texts.h"
#include "platform/machine.h"

namespace host_support {

namespace fs = std::filesystem;

namespace {

// A name from a disc that may become a local name: never a step out of the copy.
bool safe_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string below(const std::string& shown, const std::string& step) {
    return shown + (!shown.empty() && shown.back() == '/' ? "" : "/") + step;
}

}  // namespace

// A directory of the copy's. The one a copy starts from is opened once by the path the user
// gave; every other is known by the one above it, its name there and its identity, and opened
// below that one, without following a link, only while something is made in it: a tree of any
// size holds open only the directories on its way down.
class tree_copy::place {
public:
    // The directory at the full local path `path`; null, with `error` set, when there is none.
    // `users_own`: an entry there that a copy goes into is the user's, a link to a directory
    // of theirs followed (not so for one a whole-or-nothing copy made).
    static place_ptr top(const std::string& path, bool users_own, int& error) {
        const int fd = ::open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        auto p = std::make_shared<place>();
        p->fd_ = fd;
        p->users_own_ = users_own;
        return p;
    }

    // The directory `name` of `parent`, made there, or there already (`made` says which). One
    // that was there may be the user's link to a directory only in a top of the user's own.
    static place_ptr below(const place_ptr& parent, const std::string& name, bool& made, int& error) {
        const int at = parent->fd(error);
        if (at < 0) return nullptr;
        made = ::mkdirat(at, name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            error = errno;
            return nullptr;
        }
        const int follow = !made && parent->users_own_ ? 0 : O_NOFOLLOW;
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
        struct ::stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = errno == ELOOP ? ENOTDIR : errno;
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        auto p = std::make_shared<place>();
        p->parent_ = parent;
        p->name_ = name;
        p->device_ = st.st_dev;
        p->inode_ = st.st_ino;
        p->fd_ = fd;
        return p;
    }

    place() = default;
    ~place() {
        if (fd_ >= 0) ::close(fd_);
    }
    place(const place&) = delete;
    place& operator=(const place&) = delete;

    // The directory, open; -1 with `error` set when it cannot be reached below the one above it
    // or is not the directory it was (ENOENT).
    int fd(int& error) {
        if (fd_ >= 0) return fd_;
        const int at = parent_->fd(error);
        if (at < 0) return -1;
        const int fd = ::openat(at, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct ::stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
            error = fd < 0 && errno != ELOOP && errno != ENOTDIR ? errno : ENOENT;
            if (fd >= 0) ::close(fd);
            return -1;
        }
        fd_ = fd;
        return fd_;
    }

    // Closes it, but for the top, to be opened again when next needed.
    void let_go_of_itself() {
        if (parent_ && fd_ >= 0) ::close(fd_);
        if (parent_) fd_ = -1;
    }

    // Closes it, and those above it but the top, to be opened again when next needed.
    void let_go() {
        for (place* p = this; p && p->parent_; p = p->parent_.get()) {
            if (p->fd_ >= 0) ::close(p->fd_);
            p->fd_ = -1;
        }
    }

    const place_ptr& parent() const { return parent_; }
    const std::string& name() const { return name_; }

private:
    place_ptr parent_;
    std::string name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int fd_ = -1;
    bool users_own_ = false;
};

// A directory made beside its destination under a hidden name in the same directory (so that
// the rename stays on one file system), named as local_copy names its part files:
// ".NAME.cdroms-part-XXXXXX". Removed with everything in it unless it was put in place.
class tree_copy::hidden_directory {
public:
    hidden_directory(place_ptr parent, std::string name, std::string shown)
        : parent_(std::move(parent)), name_(std::move(name)), shown_(std::move(shown)) {}
    ~hidden_directory() {
        if (part_.empty()) return;
        int error = 0;
        const int at = parent_->fd(error);
        if (at >= 0) remove_tree(at, part_);
        forget_partial_directory();
    }
    hidden_directory(const hidden_directory&) = delete;
    hidden_directory& operator=(const hidden_directory&) = delete;

    // Made with the usual mode, so the user's umask applies.
    outcome make(const std::string& shown_parent) {
        int error = 0;
        const int at = parent_->fd(error);
        for (int attempt = 0; at >= 0 && attempt < 100; ++attempt) {
            const std::string part = part_name(name_);
            if (::mkdirat(at, part.c_str(), 0777) == 0) {
                part_ = part;
                remember_partial_directory(at, part_);
                return outcome();
            }
            error = errno;
            if (error != EEXIST) break;
        }
        return outcome::failure(support_text("cannot write in %1: %2", shown_parent, std::strerror(error)));
    }

    const place_ptr& parent() const { return parent_; }
    const std::string& part() const { return part_; }

    // Puts the whole copy in place of the destination, only where nothing has its name by
    // then: what appeared meanwhile stays, and so does the copy, under the name the failure gives.
    outcome commit() {
        int error = 0;
        const int at = parent_->fd(error);
        if (at >= 0) error = put_in_place_if_free(at, part_, name_);
        if (error == EEXIST) {
            const std::string kept = fs::path(shown_).parent_path().string();
            outcome appeared = outcome::failure(
                support_text("%1: a file of that name appeared while the copy was made and is left as it is; "
                             "the copy is kept as %2",
                             shown_, kept.empty() ? part_ : kept + "/" + part_));
            forget_partial_directory();
            part_.clear();
            return appeared;
        }
        if (error != 0) return outcome::failure(support_text("%1: %2", shown_, std::strerror(error)));
        forget_partial_directory();
        part_.clear();
        return outcome();
    }

private:
    place_ptr parent_;
    std::string name_;
    std::string shown_;
    std::string part_;
};

namespace {

// A full local path as the directory it lies in and its name there ("/a/b/" gives "/a", "b").
std::pair<std::string, std::string> split_path(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const fs::path p(path);
    return {p.parent_path().string(), p.filename().string()};
}

}  // namespace

tree_copy::tree_copy(copy_events& events, settings how) : events_(events), how_(how) {}

tree_copy::~tree_copy() = default;

outcome tree_copy::told(outcome failure) { return events_.go_on_after(failure) ? outcome() : failure; }

outcome tree_copy::add(const location& where, item_ptr source, const std::string& destination,
                       const std::string& shown) {
    if (!source->is_container()) {
        const std::string name = where.empty() ? name_of(*source) : where.back();
        return add_file(where, std::move(source), name, nullptr, destination, shown);
    }
    way_down way;
    const auto [parent_path, name] = split_path(destination);
    int error = 0;
    place_ptr parent = place::top(parent_path, !how_.whole_or_nothing, error);
    if (!parent) {
        const std::string shown_parent = fs::path(shown).parent_path().string();
        return told(outcome::failure(support_text("cannot write in %1: %2", shown_parent.empty() ? "." : shown_parent,
                                                  std::strerror(error))));
    }
    if (!how_.whole_or_nothing) return add_directory(where, *source, parent, name, shown, way);
    auto hidden = std::make_unique<hidden_directory>(parent, name, shown);
    if (outcome made = hidden->make(parent_path); !made.done()) return told(std::move(made));
    const std::string part = hidden->part();
    hidden_.push_back(std::move(hidden));
    return add_directory(where, *source, parent, part, shown, way);
}

outcome tree_copy::add_file(const location& where, item_ptr item, const std::string& name, place_ptr in,
                            const std::string& destination, const std::string& shown) {
    const std::optional<std::int64_t> size = how_.sized ? content_size(*item) : std::nullopt;
    const std::uint64_t bytes = size && *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
    files_.push_back({where, std::move(item), name, std::move(in), destination, shown, bytes});
    total_ += bytes;
    return outcome();
}

outcome tree_copy::add_directory(const location& where, cdroms::item& dir, const place_ptr& parent,
                                 const std::string& name, const std::string& shown, way_down& way) {
    // A link back up on the disc is copied once, not for ever; and whatever the links do, the
    // copy stops somewhere.
    const std::optional<directory_id> id = where.empty() ? std::nullopt : identity_of(where);
    if (way.holds(id)) return outcome();
    if (!way.enter(id))
        return told(outcome::failure(support_text("%1: deeper than %2 directories; not copied",
                                                  where.empty() ? shown : location_text(where),
                                                  std::to_string(deepest_walk))));
    outcome result = add_contents(where, dir, parent, name, shown, way);
    way.leave();
    return result;
}

outcome tree_copy::add_contents(const location& where, cdroms::item& dir, const place_ptr& parent,
                                const std::string& name, const std::string& shown, way_down& way) {
    // Listed before its copy is made: a directory that cannot be read whole leaves nothing.
    std::vector<tree::child> list;
    std::string error;
    if (!where.empty()) {
        if (!tree::children(where, dir, list, error)) return told(outcome::failure(error));
        // Counted outside the module, whose listing leaves them out: the machine's own listing
        // marks them.
        hidden_left_out_ += platform::machine::hidden_entries(location_text(where));
    } else {
        enum_ptr entries(dir.children());
        if (!entries) return told(outcome::failure(support_text("%1: cannot be listed", shown)));
        while (item_ptr next{entries->next()}) {
            tree::child c;
            c.name = name_of(*next);
            c.step = c.name;
            c.item = std::move(next);
            list.push_back(std::move(c));
        }
    }
    bool made = false;
    int why = 0;
    const place_ptr here = place::below(parent, name, made, why);
    if (!here)
        return told(outcome::failure(why == ENOTDIR ? support_text("%1: not a directory", shown)
                                                    : support_text("%1: %2", shown, std::strerror(why))));
    if (made && !how_.whole_or_nothing) made_.push_back(here);
    outcome result = add_entries(where, list, here, shown, way);
    // Opened again below the one above it when a file goes into it.
    here->let_go_of_itself();
    return result;
}

outcome tree_copy::add_entries(const location& where, std::vector<tree::child>& list, const place_ptr& here,
                               const std::string& shown, way_down& way) {
    for (tree::child& e : list) {
        if (events_.cancelled()) return told({failure_kind::interrupted, support_text("interrupted")});
        const std::string to_shown = below(shown, e.step);
        if (!safe_name(e.step)) {
            if (outcome stop = told(outcome::failure(support_text("%1: a name that cannot be written here", to_shown))); !stop.done())
                return stop;
            continue;
        }
        location at;
        if (!where.empty()) {
            at = where;
            at.push_back(e.step);
        }
        // The entry's own bytes as its local name: a name the listing shows escaped lands as the
        // disc records it.
        const std::string local = local_name_of(e.step);
        outcome added = e.item->is_container() ? add_directory(at, *e.item, here, local, to_shown, way)
                                               : add_file(at, std::move(e.item), e.step, here, local, to_shown);
        if (!added.done()) return added;
    }
    return outcome();
}

outcome tree_copy::run() {
    events_.sized(total_);
    std::uint64_t before = 0;  // bytes of the files copied before this one
    place* open_now = nullptr;  // the directory the last file went into, held until the next goes elsewhere
    for (file_job& job : files_) {
        if (open_now && open_now != job.in.get()) open_now->let_go();
        open_now = job.in.get();
        if (events_.cancelled()) {
            if (outcome stop = told({failure_kind::interrupted, support_text("interrupted")}); !stop.done()) return stop;
        }
        outcome copied = copy_file(job, before);
        before += job.size;  // as the progress counted it
        job.item.reset();
        if (!copied.done()) return copied;
    }
    for (const std::unique_ptr<hidden_directory>& hidden : hidden_) {
        if (outcome put = hidden->commit(); !put.done()) {
            if (outcome stop = told(std::move(put)); !stop.done()) return stop;
        }
    }
    return outcome();
}

void tree_copy::take_back_empty_directories() {
    // Only an empty directory is taken: one that holds anything stays. Each is reached as a file
    // going into it would be, and only while it is the one made.
    for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir) {
        int error = 0;
        const int at = (*dir)->parent()->fd(error);
        if (at >= 0 && (*dir)->fd(error) >= 0) ::unlinkat(at, (*dir)->name().c_str(), AT_REMOVEDIR);
        (*dir)->let_go();
    }
    made_.clear();
}

outcome tree_copy::copy_file(file_job& job, std::uint64_t before) {
    events_.copying(job.from);
    local_copy out;
    out.set_sync(how_.sync);
    std::string error;
    const auto confirm = [this](const std::string& shown) { return events_.confirm_replace(shown); };
    local_copy::opened opened;
    if (job.in) {
        int gone = 0;
        const int directory = job.in->fd(gone);
        if (directory < 0)
            return told(outcome::failure(
                gone == ENOENT ? support_text("%1: the directory made for it was moved or replaced; not copied", job.shown)
                               : support_text("%1: %2", job.shown, std::strerror(gone))));
        opened = out.open_at(directory, job.destination, job.shown, error, how_.when, confirm);
    } else {
        opened = out.open(job.destination, job.shown, job.name, error, how_.when, confirm);
    }
    if (opened == local_copy::opened::refused) return told(outcome::failure(error));
    if (opened == local_copy::opened::kept) return outcome();

    content_reader reader;
    reader.sink = [&out](const char* data, std::size_t size) { return out.write(data, size); };
    reader.cancelled = [this] { return events_.cancelled(); };
    std::uint64_t bytes_read = 0;
    reader.started = [this, &job, &bytes_read](std::uint64_t size) {
        bytes_read = size;
        if (!how_.sized) job.size = size;
        events_.file_started(job.from, size);
    };
    reader.progressed = [this, &job, before](std::uint64_t done, std::uint64_t size) {
        events_.progressed(before + done, job.from, done, size);
    };
    const outcome read = read_content(*job.item, reader);
    if (read.done()) {
        if (!out.finish(error)) return told(outcome::failure(error));
        ++copied_;
        copied_bytes_ += bytes_read;
        return outcome();
    }
    const std::string source = job.from.empty() ? job.name : location_text(job.from);
    std::string why = read.kind() == failure_kind::not_written ? out.write_failure()
                                                               : out.failure(support_text("%1: %2", source, failure_text(job.from, read)));
    // The part file goes before the failure is told: whoever reads of it finds it gone.
    out.abandon();
    return told({read.kind() == failure_kind::interrupted ? failure_kind::interrupted : failure_kind::failed,
                 std::move(why)});
}

}  // namespace host_support
