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

// A directory made beside its destination under a hidden name in the same directory (so that
// the rename stays on one file system), named as local_copy names its part files:
// ".NAME.cdroms-part-XXXXXX". Removed with everything in it unless it was put in place.
class tree_copy::hidden_directory {
public:
    hidden_directory(std::string destination, std::string shown)
        : destination_(std::move(destination)), shown_(std::move(shown)) {}
    ~hidden_directory() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        forget_partial_directory();
    }
    hidden_directory(const hidden_directory&) = delete;
    hidden_directory& operator=(const hidden_directory&) = delete;

    // Made with the usual mode, so the user's umask applies.
    outcome make() {
        const fs::path dest(destination_);
        const std::string parent = dest.parent_path().string();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = parent + "/" + part_name(dest.filename().string());
            if (::mkdir(path.c_str(), 0777) == 0) {
                path_ = path;
                remember_partial_directory(path_);
                return outcome();
            }
            if (errno != EEXIST) break;
        }
        return outcome::failure(support_text("cannot write in %1: %2", parent, std::strerror(errno)));
    }

    const std::string& path() const { return path_; }

    // Puts the whole copy in place of the destination, only where nothing has its name by
    // then: what appeared meanwhile stays, and so does the copy, under the name the failure gives.
    outcome commit() {
        int placed = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE);
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) placed = ::rename(path_.c_str(), destination_.c_str());
        if (placed != 0 && errno == EEXIST) {
            const std::string kept = fs::path(shown_).parent_path().string();
            const std::string name = fs::path(path_).filename().string();
            outcome appeared = outcome::failure(
                support_text("%1: a file of that name appeared while the copy was made and is left as it is; "
                             "the copy is kept as %2",
                             shown_, kept.empty() ? name : kept + "/" + name));
            forget_partial_directory();
            path_.clear();
            return appeared;
        }
        if (placed != 0) return outcome::failure(support_text("%1: %2", shown_, std::strerror(errno)));
        forget_partial_directory();
        path_.clear();
        return outcome();
    }

private:
    std::string destination_;
    std::string shown_;
    std::string path_;
};

tree_copy::tree_copy(copy_events& events, settings how) : events_(events), how_(how) {}

tree_copy::~tree_copy() = default;

outcome tree_copy::told(outcome failure) { return events_.go_on_after(failure) ? outcome() : failure; }

outcome tree_copy::add(const location& where, item_ptr source, const std::string& destination,
                       const std::string& shown) {
    if (!source->is_container()) {
        const std::string name = where.empty() ? name_of(*source) : where.back();
        return add_file(where, std::move(source), name, destination, shown);
    }
    way_down way;
    if (!how_.whole_or_nothing) return add_directory(where, *source, destination, shown, way);
    auto hidden = std::make_unique<hidden_directory>(destination, shown);
    if (outcome made = hidden->make(); !made.done()) return told(std::move(made));
    const std::string inside = hidden->path();
    hidden_.push_back(std::move(hidden));
    return add_directory(where, *source, inside, shown, way);
}

outcome tree_copy::add_file(const location& where, item_ptr item, const std::string& name,
                            const std::string& destination, const std::string& shown) {
    const std::optional<std::int64_t> size = content_size(*item);
    const std::uint64_t bytes = size && *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
    files_.push_back({where, std::move(item), name, destination, shown, bytes});
    total_ += bytes;
    return outcome();
}

outcome tree_copy::add_directory(const location& where, cdroms::item& dir, const std::string& destination,
                                 const std::string& shown, way_down& way) {
    // A link back up on the disc is copied once, not for ever; and whatever the links do, the
    // copy stops somewhere.
    const std::optional<directory_id> id = where.empty() ? std::nullopt : identity_of(where);
    if (way.holds(id)) return outcome();
    if (!way.enter(id))
        return told(outcome::failure(support_text("%1: deeper than %2 directories; not copied",
                                                  where.empty() ? shown : location_text(where),
                                                  std::to_string(deepest_walk))));
    outcome result = add_contents(where, dir, destination, shown, way);
    way.leave();
    return result;
}

outcome tree_copy::add_contents(const location& where, cdroms::item& dir, const std::string& destination,
                                const std::string& shown, way_down& way) {
    // Listed before its copy is made: a directory that cannot be read whole leaves nothing.
    std::vector<tree::child> list;
    std::string error;
    if (!where.empty()) {
        if (!tree::children(where, dir, list, error)) return told(outcome::failure(error));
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
    if (::mkdir(destination.c_str(), 0777) == 0) {
        if (!how_.whole_or_nothing) made_.push_back(destination);
    } else if (errno != EEXIST) {
        return told(outcome::failure(support_text("%1: %2", shown, std::strerror(errno))));
    }
    std::error_code ec;
    if (!fs::is_directory(destination, ec)) return told(outcome::failure(support_text("%1: not a directory", shown)));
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
        const std::string to = destination + "/" + local_name_of(e.step);
        outcome added = e.item->is_container() ? add_directory(at, *e.item, to, to_shown, way)
                                               : add_file(at, std::move(e.item), e.step, to, to_shown);
        if (!added.done()) return added;
    }
    return outcome();
}

outcome tree_copy::run() {
    events_.sized(total_);
    std::uint64_t before = 0;  // bytes of the files copied before this one
    for (file_job& job : files_) {
        if (events_.cancelled()) {
            if (outcome stop = told({failure_kind::interrupted, support_text("interrupted")}); !stop.done()) return stop;
        }
        outcome copied = copy_file(job, before);
        before += job.size;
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
    // rmdir takes only an empty directory: one that holds anything stays.
    for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir) ::rmdir(dir->c_str());
    made_.clear();
}

outcome tree_copy::copy_file(file_job& job, std::uint64_t before) {
    events_.copying(job.from);
    local_copy out;
    std::string error;
    const local_copy::opened opened = out.open(job.destination, job.shown, job.name, error, how_.when,
                                               [this](const std::string& shown) { return events_.confirm_replace(shown); });
    if (opened == local_copy::opened::refused) return told(outcome::failure(error));
    if (opened == local_copy::opened::kept) return outcome();

    content_reader reader;
    reader.sink = [&out](const char* data, std::size_t size) { return out.write(data, size); };
    reader.cancelled = [this] { return events_.cancelled(); };
    reader.started = [this, &job](std::uint64_t size) { events_.file_started(job.from, size); };
    reader.progressed = [this, &job, before](std::uint64_t done, std::uint64_t size) {
        events_.progressed(before + done, job.from, done, size);
    };
    const outcome read = read_content(*job.item, reader);
    if (read.done()) {
        if (!out.finish(error)) return told(outcome::failure(error));
        ++copied_;
        copied_bytes_ += job.size;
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
