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
// failure ends the copy, which leaves nothing behind.
class copy_job::events final : public host_support::copy_events {
public:
    explicit events(copy_job& job) : job_(job) {}

    bool cancelled() override { return job_.cancelled_; }
    bool go_on_after(const host_support::outcome&) override { return false; }
    void sized(std::uint64_t total) override {
        total_ = total;
        emit job_.sized(total);
    }
    void progressed(std::uint64_t done, const host_support::location&, std::uint64_t, std::uint64_t) override {
        emit job_.progressed(done, std::max(total_, done));
    }

private:
    copy_job& job_;
    std::uint64_t total_ = 0;
};

copy_job::copy_job(module_loader::item_ptr source, std::string destination)
    : source_(std::move(source)), destination_(std::move(destination)) {}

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
    source_.reset();
    const bool stopped = cancelled_;
    emit finished(stopped, stopped ? QString() : error);
}

void copy_job::copy() {
    if (!source_) throw copy_error("the item is gone: refresh and try again");
    events heard(*this);
    host_support::tree_copy copy(heard, {host_support::local_copy::existing::replace, true});
    host_support::outcome copied = copy.add(where_, std::move(source_), destination_, destination_);
    if (copied.done()) copied = copy.run();
    if (cancelled_) return;  // what was made goes with `copy`
    if (!copied.done()) throw copy_error(copied.text());
    emit progressed(copy.total(), copy.total());
}

}  // namespace browser
