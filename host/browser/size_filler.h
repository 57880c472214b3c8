// The sizes of the files the list shows, looked up on a thread of its own: each size opens the
// file's stream, which on a slow disc takes a moment, and the window must not wait for it.
//
// The thread works on items of its own (the model's fresh_item), which depend on nothing the
// GUI thread holds, and hands each size back to the GUI thread, which writes it into the model
// if the row is still there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <QObject>
#include <QPersistentModelIndex>

#include "host/loader/module.h"

namespace browser {

class drive_model;

class size_filler final : public QObject {
    Q_OBJECT

public:
    explicit size_filler(drive_model& model, QObject* parent = nullptr);
    // Lets go of what is still to do and waits for the size being looked up.
    ~size_filler() override;

    // Looks up the sizes not yet known of the files below `directory`, and of those listed
    // there later on; what was asked for another directory is given up.
    void fill(const QModelIndex& directory);
    // Gives up everything asked for.
    void stop();
    // True while sizes are still to come.
    bool working() const { return !waiting_.empty(); }

signals:
    // Every size asked for has come.
    void idle();

private:
    struct job {
        std::uint64_t generation;
        std::uint64_t id;
        module_loader::item_ptr item;
    };
    void add_rows(int first, int last);
    void work();
    void arrived(std::uint64_t generation, std::uint64_t id, std::optional<std::int64_t> size);

    drive_model& model_;
    QPersistentModelIndex directory_;
    std::map<std::uint64_t, QPersistentModelIndex> waiting_;  // GUI thread only
    std::uint64_t next_id_ = 0;

    std::mutex lock_;  // generation_, jobs_, stopping_
    std::condition_variable wake_;
    std::uint64_t generation_ = 0;
    std::deque<job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace browser
