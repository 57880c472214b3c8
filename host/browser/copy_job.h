// Copying a file, or a directory with everything below it, from a disc to a local path.
//
// The copy is made beside its destination, under a hidden name of its own, and renamed into
// place only once it is whole: a copy that fails or is cancelled leaves nothing behind, and an
// earlier file of that name stays as it was until the new one replaces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <QObject>
#include <QString>

#include "host/loader/module.h"
#include "host/support/tree_path.h"

namespace browser {

class copy_job final : public QObject {
    Q_OBJECT

public:
    // `source` is an item of the module that no other thread uses while the job runs; the job
    // owns it and lets go of it, and of everything it made from it, before run() returns.
    copy_job(module_loader::item_ptr source, std::string destination);
    ~copy_job() override;

    // Where the source lies in the tree ({"D:", "docs"}), before run(): a directory already on
    // the way down (a link back up) is then known by its identity and copied once, as cp -r
    // copies it. Without it only the depth of the walk is bounded.
    void set_place(host_support::location where) { where_ = std::move(where); }

    // Asks the running copy to stop after the piece it is on. Safe from any thread.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

public slots:
    // Does the whole copy on the calling thread and then emits finished().
    void run();

signals:
    // Bytes to copy in all, known once the source was looked over.
    void sized(quint64 total);
    void progressed(quint64 done, quint64 total);
    // `error` is empty when the copy is in place; otherwise it says what went wrong, and
    // nothing was left at the destination.
    void finished(bool cancelled, const QString& error);

private:
    class events;
    void copy();

    module_loader::item_ptr source_;
    std::string destination_;
    host_support::location where_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace browser
