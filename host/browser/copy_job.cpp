#include "host/browser/copy_job.h"

#include <algorithm>
#include <stdexcept>

#include "host/support/tree_copy.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

struct copy_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// What the job hears of its copy: progress for the dialog, the user's Cancel; the first
// failure ends the copy, which leaves nothing behind. A file given up at the question of a
// failed read (Skip) is no failure: the copy goes on without it.
class copy_job::events final : public host_support::copy_events {
public:
    explicit events(copy_job& job) : job_(job) {}

    bool cancelled() override { return job_.cancelled_; }
    bool go_on_after(const host_support::outcome&) override { return false; }
    host_support::shared_question* question() override { return job_.question_; }
    void sized(std::uint64_t total) override {
        total_ = total;
        emit job_.sized(total);
    }
    void progressed(std::uint64_t done, const host_support::location& from, std::uint64_t file_done,
                    std::uint64_t file_size) override {
        if (job_.piece_hook_) job_.piece_hook_(from, file_done, file_size);
        emit job_.progressed(done, std::max(total_, done));
    }

private:
    copy_job& job_;
    std::uint64_t total_ = 0;
};

copy_job::copy_job(std::vector<copy_part> parts) : parts_(std::move(parts)) {}

copy_job::copy_job(module_loader::item_ptr source, std::string destination) {
    parts_.push_back({std::move(source), {}, std::move(destination)});
}

copy_job::~copy_job() = default;

void copy_job::run() {
    QString error;
    try {
        copy();
    } catch (const copy_error& e) {
        error = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        error = QString::fromStdString(std::string("the copy failed: ") + e.what());
    }
    // The tree_copy inside copy() is already destroyed here, so the sources go last, before
    // finished() is heard.
    parts_.clear();
    // Read once, so that both arguments of finished() agree even if cancel() comes in between.
    const bool stopped = cancelled_;
    emit finished(stopped, stopped ? QString() : error);
}

void copy_job::copy() {
    events heard(*this);
    host_support::tree_copy::settings how;
    how.whole_or_nothing = true;
    how.sync = sync_;
    if (jobs_ != 0) how.jobs = jobs_;
    host_support::tree_copy copy(heard, how);
    host_support::outcome copied;
    for (copy_part& part : parts_) {
        if (!part.source) throw copy_error("the item is gone: refresh and try again");
        copied = copy.add(part.where, std::move(part.source), part.destination, part.destination);
        if (!copied.done()) break;
    }
    if (copied.done()) copied = copy.run();
    hidden_left_out_ = copy.hidden_left_out();
    skipped_ = copy.skipped();
    if (cancelled_) return;  // what was made goes with `copy`
    if (!copied.done()) throw copy_error(copied.text());
    emit progressed(copy.total(), copy.total());
}

}  // namespace browser
