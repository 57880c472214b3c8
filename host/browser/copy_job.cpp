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
// shell::local_copy's to make.)
class partial_directory {
public:
    explicit partial_directory(const std::string& destination) : destination_(destination) {
        const fs::path dest(destination);
        // Named as shell::local_copy names its temporary files: ".NAME.cdroms-part-XXXXXX".
        const std::string base = dest.parent_path().string() + "/." + dest.filename().string() + ".cdroms-part-";
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device seed;
        std::mt19937 pick(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = base;
            for (int i = 0; i < 6; ++i) path_ += letters[pick() % (sizeof letters - 1)];
            if (::mkdir(path_.c_str(), 0777) == 0) return;
            if (errno != EEXIST) break;
        }
        const std::string why = system_error_text("cannot write in " + dest.parent_path().string());
        path_.clear();
        throw copy_error(why);
    }
    ~partial_directory() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    partial_directory(const partial_directory&) = delete;
    partial_directory& operator=(const partial_directory&) = delete;

    const std::string& path() const { return path_; }

    // Puts the whole copy in place of the destination, which must not exist by then.
    void commit() {
        if (::rename(path_.c_str(), destination_.c_str()) != 0) throw copy_error(system_error_text(destination_));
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
        shell::item_ptr item;
        bool directory = false;
    };
    std::vector<entry> entries;
    std::uint64_t total = 0;
};

copy_job::copy_job(shell::item_ptr source, std::string destination)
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

    // The listing, depth first, parents before their children.
    const auto look_over = [&](auto& self, cdroms::item& container, const std::string& relative, int depth) -> void {
        // Links on a disc can lead round in a circle; a copy stops somewhere.
        if (depth > 64) throw copy_error(relative + ": too deep (a link leading round in a circle?)");
        shell::enum_ptr list(container.children());
        if (!list) throw copy_error((relative.empty() ? top : relative) + ": cannot be listed (the log says why)");
        while (shell::item_ptr next{list->next()}) {
            if (cancelled_) return;
            const std::string name = item_name(*next);
            const std::string below = relative.empty() ? name : relative + "/" + name;
            if (!safe_name(name)) throw copy_error(below + ": a name that cannot be written here");
            const bool is_directory = next->is_container();
            if (!is_directory) {
                const std::optional<std::int64_t> size = shell::content_size(*next);
                if (!size) throw copy_error(below + ": cannot be opened");
                p.total += static_cast<std::uint64_t>(*size);
            }
            cdroms::item& kept = *next;
            p.entries.push_back({below, std::move(next), is_directory});
            if (is_directory) self(self, kept, below, depth + 1);
        }
    };
    if (directory) {
        look_over(look_over, *source_, std::string(), 0);
    } else {
        const std::optional<std::int64_t> size = shell::content_size(*source_);
        if (!size) throw copy_error(top + ": cannot be opened");
        p.total = static_cast<std::uint64_t>(*size);
    }
    if (cancelled_) return;
    emit sized(p.total);

    std::uint64_t before = 0;  // bytes of the files already copied
    // One file's content into `into`, by shell::local_copy's rules; `shown` names the file on
    // the disc, `local` the copy.
    const auto copy_file = [&](cdroms::item& file, const std::string& into, const std::string& shown,
                               const std::string& local) {
        shell::local_copy out;
        std::string error;
        if (out.open(into, local, item_name(file), error) != shell::local_copy::opened::yes) throw copy_error(error);
        shell::content_reader reader;
        reader.sink = [&](const char* data, std::size_t size) { return out.write(data, size); };
        reader.cancelled = [this] { return cancelled_.load(); };
        std::uint64_t this_file = 0;
        reader.progressed = [&](std::uint64_t done, std::uint64_t) {
            this_file = done;
            emit progressed(before + done, std::max(p.total, before + done));
        };
        const std::string why = shell::read_content(file, reader);
        if (cancelled_) return;  // the copy is abandoned as `out` goes
        if (why == "could not be written out") throw copy_error(out.write_failure());
        if (!why.empty()) throw copy_error(out.failure(shown + ": " + why));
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
