#include "host/browser/size_filler.h"

#include "host/browser/drive_model.h"
#include "host/support/tree.h"

namespace browser {

size_filler::size_filler(drive_model& model, QObject* parent) : QObject(parent), model_(model) {
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& p, int first, int last) {
        if (directory_.isValid() && p == directory_) add_rows(first, last);
    });
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, &size_filler::stop);
    thread_ = std::thread([this] { work(); });
}

size_filler::~size_filler() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        ++generation_;
    }
    wake_.notify_all();
    thread_.join();
    jobs_.clear();  // the items go on this thread, the thread being gone
}

void size_filler::stop() {
    std::deque<job> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++generation_;
        dropped.swap(jobs_);
    }
    waiting_.clear();
    directory_ = QPersistentModelIndex();
}

void size_filler::fill(const QModelIndex& directory) {
    stop();
    directory_ = directory;
    if (directory.isValid()) add_rows(0, model_.rowCount(directory) - 1);
}

void size_filler::add_rows(int first, int last) {
    std::deque<job> more;
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> hold(lock_);
        generation = generation_;
    }
    for (int row = first; row <= last; ++row) {
        const QModelIndex at = model_.index(row, 0, directory_);
        if (model_.kind(at) != node_kind::file || model_.size_known(at)) continue;
        module_loader::item_ptr item = model_.fresh_item(at);
        if (!item) {
            if (model_.busy()) return;  // a copy has the module: the sizes come once it ended
            model_.set_size(at, std::nullopt);  // gone from the disc
            continue;
        }
        const std::uint64_t id = next_id_++;
        waiting_[id] = QPersistentModelIndex(at);
        more.push_back({generation, id, std::move(item)});
    }
    if (more.empty()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (job& j : more) jobs_.push_back(std::move(j));
    }
    wake_.notify_all();
}

void size_filler::work() {
    for (;;) {
        job next;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            next = std::move(jobs_.front());
            jobs_.pop_front();
            if (next.generation != generation_) continue;
        }
        const std::optional<std::int64_t> size = host_support::content_size(*next.item);
        next.item.reset();
        QMetaObject::invokeMethod(
            this, [this, g = next.generation, id = next.id, size] { arrived(g, id, size); }, Qt::QueuedConnection);
    }
}

void size_filler::arrived(std::uint64_t generation, std::uint64_t id, std::optional<std::int64_t> size) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (generation != generation_) return;
    }
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) return;
    const QModelIndex at = found->second;
    waiting_.erase(found);
    if (at.isValid()) model_.set_size(at, size ? std::optional<qint64>(*size) : std::nullopt);
    if (waiting_.empty()) emit idle();
}

}  // namespace browser
