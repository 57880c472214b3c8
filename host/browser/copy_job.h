// Copying a file, or a directory with everything below it, from a disc to a local path.
//
// The copy is made beside its destination, under a hidden name of its own, and renamed into
// place only once it is whole: a copy that fails or is cancelled leaves nothing behind, and an
// earlier file of that name stays as it was until the new one replaces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "host/loader/module.h"
#include "host/support/shared_question.h"
#include "host/support/tree_path.h"

namespace browser {

// One thing to copy: an item of the module that no other thread uses while the job runs, where
// it lies in the tree ({"D:", "docs"}; a directory already on the way down, a link back up, is
// then known by its identity and copied once, as cp -r copies it; without it only the depth of
// the walk is bounded), and the full local path of its copy.
struct copy_part {
    module_loader::item_ptr source;
    host_support::location where;
    std::string destination;
};

class copy_job final : public QObject {
    Q_OBJECT

public:
    // The job owns the sources and lets go of them, and of everything it made from them,
    // before run() returns. Every part is copied whole or the copy fails.
    explicit copy_job(std::vector<copy_part> parts);
    copy_job(module_loader::item_ptr source, std::string destination);
    ~copy_job() override;

    // Where the first source lies in the tree, before run().
    void set_place(host_support::location where) {
        if (!parts_.empty()) parts_.front().where = std::move(where);
    }

    // Heard on the copy's thread after each piece: the file's place, its bytes done and its size.
    using piece_hook = std::function<void(const host_support::location&, std::uint64_t, std::uint64_t)>;
    void set_piece_hook(piece_hook hook) { piece_hook_ = std::move(hook); }
    // Before run(): every file made durable before it takes its place.
    void set_sync(bool every_file) { sync_ = every_file; }
    // Before run(): how many files are copied at once (0: the copy's own choice).
    void set_jobs(unsigned jobs) { jobs_ = jobs; }
    // Before run(): the question the copy's reads share (the host's), shown once for every read
    // that fails together.
    void set_question(host_support::shared_question* question) { question_ = question; }

    // Asks the running copy to stop after the piece it is on. Safe from any thread.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // After finished(): the entries of the directories copied that the disc hides, which the
    // module lists not, so that no copy holds them.
    std::size_t hidden_left_out() const { return hidden_left_out_; }
    // After finished(): the files given up at the question of a failed read (Skip, Skip all),
    // as the user reads them; the copy is in place without them.
    const std::vector<std::string>& skipped() const { return skipped_; }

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

    std::vector<copy_part> parts_;
    piece_hook piece_hook_;
    bool sync_ = false;
    unsigned jobs_ = 0;
    host_support::shared_question* question_ = nullptr;
    std::atomic<std::size_t> hidden_left_out_{0};
    std::vector<std::string> skipped_;  // written on the copy's thread before finished()
    std::atomic<bool> cancelled_{false};
};

}  // namespace browser
