#include "host/browser/copy_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "host/support/bounds.h"
#include "host/support/cleanup.h"
#include "host/support/local_copy.h"
#include "host/support/tree.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

struct copy_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string system_error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// A name from a disc that may become a local name: never a step out of the copy.
bool safe_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string item_name(cdroms::item& it) {
    const char* name = it.name();
    return name ? name : "";
}

// A directory being made beside the destination, under a hidden name in the same directory (so
// that the rename stays on one file system), removed with everything in it unless it was renamed
// into place. Made with the usual mode, so the user's umask applies. (A single file's copy is
// host_support::local_copy's to make.)
class partial_directory {
public:
    explicit partial_directory(const std::string& destination) : destination_(destination) {
        const fs::path dest(destination);
        // Named as host_support::local_copy names its temporary files: ".NAME.cdroms-part-XXXXXX".
        const std::string base = dest.parent_path().string() + "/." + dest.filename().string() + ".cdroms-part-";
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device seed;
        std::mt19937 pick(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = base;
            for (int i = 0; i < 6; ++i) path_ += letters[pick() % (sizeof letters - 1)];
            if (::mkdir(path_.c_str(), 0777) == 0) {
                host_support::remember_partial_directory(path_);
                return;
            }
            if (errno != EEXIST) break;
        }
        const std::string why = system_error_text("cannot write in " + dest.parent_path().string());
        path_.clear();
        throw copy_error(why);
    }
    ~partial_directory() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
        host_support::forget_partial_directory();
    }
    partial_directory(const partial_directory&) = delete;
    partial_directory& operator=(const partial_directory&) = delete;

    const std::string& path() const { return path_; }

    // Puts the whole copy in place of the destination, which must not exist by then.
    void commit() {
        if (::rename(path_.c_str(), destination_.c_str()) != 0) throw copy_error(system_error_text(destination_));
        host_support::forget_partial_directory();
        path_.clear();
    }

private:
    std::string destination_;
    std::string path_;
};

}  // namespace

// Everything to copy, looked over before the first byte is written: the sizes for the progress,
// and a listing that is whole before the copy appears anywhere the disc may see it.
struct copy_job::plan {
    struct entry {
        std::string relative;  // empty for the source itself
        module_loader::item_ptr item;
        bool directory = false;
    };
    std::vector<entry> entries;
    std::uint64_t total = 0;
};

copy_job::copy_job(module_loader::item_ptr source, std::string destination)
    : source_(std::move(source)), destination_(std::move(destination)) {}

copy_job::~copy_job() = default;

void copy_job::run() {
    QString error;
    try {
        plan p;
        copy(p);
    } catch (const copy_error& e) {
        error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        error = QString::fromStdString(std::string("the copy failed: ") + e.what());
    }
    source_.reset();
    const bool stopped = cancelled_;
    emit finished(stopped, stopped ? QString() : error);
}

void copy_job::copy(plan& p) {
    if (!source_) throw copy_error("the item is gone: refresh and try again");
    const std::string top = item_name(*source_);
    const bool directory = source_->is_container();

    // The listing, depth first, parents before their children. A directory already on the way
    // down is left out, so copied once; whatever the links do, the copy stops somewhere.
    host_support::way_down way;
    const auto place_of = [this](const std::string& relative) {
        std::optional<host_support::directory_id> id;
        if (where_.empty()) return id;
        host_support::location at = where_;
        for (std::size_t from = 0; !relative.empty() && from <= relative.size();) {
            const std::size_t to = std::min(relative.find('/', from), relative.size());
            at.push_back(relative.substr(from, to - from));
            from = to + 1;
        }
        return host_support::identity_of(at);
    };
    const auto look_over = [&](auto& self, cdroms::item& container, const std::string& relative,
                               const std::optional<host_support::directory_id>& id) -> void {
        if (!way.enter(id)) throw copy_error(relative + ": too deep (a link leading round in a circle?)");
        module_loader::enum_ptr list(container.children());
        if (!list) throw copy_error((relative.empty() ? top : relative) + ": cannot be listed (the log says why)");
        while (module_loader::item_ptr next{list->next()}) {
            if (cancelled_) return;
            const std::string name = item_name(*next);
            const std::string below = relative.empty() ? name : relative + "/" + name;
            if (!safe_name(name)) throw copy_error(below + ": a name that cannot be written here");
            const bool is_directory = next->is_container();
            std::optional<host_support::directory_id> below_id;
            if (is_directory) {
                below_id = place_of(below);
                if (way.holds(below_id)) continue;
            }
            if (!is_directory) {
                const std::optional<std::int64_t> size = host_support::content_size(*next);
                if (!size) throw copy_error(below + ": cannot be opened");
                p.total += static_cast<std::uint64_t>(*size);
            }
            cdroms::item& kept = *next;
            p.entries.push_back({below, std::move(next), is_directory});
            if (is_directory) self(self, kept, below, below_id);
        }
        way.leave();
    };
    if (directory) {
        look_over(look_over, *source_, std::string(), place_of(std::string()));
    } else {
        const std::optional<std::int64_t> size = host_support::content_size(*source_);
        if (!size) throw copy_error(top + ": cannot be opened");
        p.total = static_cast<std::uint64_t>(*size);
    }
    if (cancelled_) return;
    emit sized(p.total);

    std::uint64_t before = 0;  // bytes of the files already copied
    // One file's content into `into`, by host_support::local_copy's rules; `shown` names the file on
    // the disc, `local` the copy.
    const auto copy_file = [&](cdroms::item& file, const std::string& into, const std::string& shown,
                               const std::string& local) {
        host_support::local_copy out;
        std::string error;
        if (out.open(into, local, item_name(file), error) != host_support::local_copy::opened::yes) throw copy_error(error);
        host_support::content_reader reader;
        reader.sink = [&](const char* data, std::size_t size) { return out.write(data, size); };
        reader.cancelled = [this] { return cancelled_.load(); };
        std::uint64_t this_file = 0;
        reader.progressed = [&](std::uint64_t done, std::uint64_t) {
            this_file = done;
            emit progressed(before + done, std::max(p.total, before + done));
        };
        const host_support::outcome read = host_support::read_content(file, reader);
        if (cancelled_ || read.kind() == host_support::failure_kind::interrupted) return;  // abandoned as `out` goes
        if (read.kind() == host_support::failure_kind::not_written) throw copy_error(out.write_failure());
        if (!read.done()) throw copy_error(out.failure(shown + ": " + read.text()));
        if (!out.finish(error)) throw copy_error(error);
        before += this_file;
    };

    if (!directory) {
        copy_file(*source_, destination_, top, destination_);
    } else {
        partial_directory target(destination_);
        for (plan::entry& e : p.entries) {
            if (cancelled_) return;
            const std::string local = target.path() + "/" + e.relative;
            const std::string shown = destination_ + "/" + e.relative;
            if (e.directory) {
                if (::mkdir(local.c_str(), 0777) != 0) throw copy_error(system_error_text(shown));
                continue;
            }
            copy_file(*e.item, local, top + "/" + e.relative, shown);
            e.item.reset();
        }
        if (cancelled_) return;
        target.commit();
    }
    if (cancelled_) return;
    emit progressed(p.total, p.total);
}

}  // namespace browser
