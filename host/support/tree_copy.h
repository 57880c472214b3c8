// Copying files and directories from the discs to local paths, the same for every host: the
// shell's cp and cp -r, the browser's Save As.
//
// Everything is looked over before the first byte is written: the sizes for the progress, and
// the directories made on the way. A directory already on the way down, by its identity (a link
// back up), is copied once; no walk goes deeper than deepest_walk. Each file lands by
// local_copy's rules, and local_copy alone owns a file's part file. Every directory the copy
// makes is reached from then on only below the one above it, by its one name, without
// following a link, and must still be the directory made: one swapped for a link or another
// directory meanwhile leads no file anywhere else. A copy that is to be whole
// or nothing makes a directory in a hidden directory beside its destination, which takes its
// place only once everything in it is whole; the clean-up registry knows of it meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/support/failed_read.h"
#include "host/support/local_copy.h"
#include "host/support/options.h"
#include "host/support/outcome.h"
#include "host/support/shared_question.h"
#include "host/support/tree.h"

namespace host_support {

// What a host hears of a copy, and how it stops one: the one progress and cancel interface.
// A copy that copies several files at once calls these one at a time, never two at once, and
// tells the failures in the order of the files, as a copy of one file after another does.
class copy_events {
public:
    virtual ~copy_events() = default;
    // Asked before each file and each piece: true stops the copy (`interrupted`).
    virtual bool cancelled() = 0;
    // A part of the copy failed (a directory that could not be made or listed, a file that could
    // not be copied): true goes on with the rest, false stops the copy with `failure`.
    virtual bool go_on_after(const outcome& failure) = 0;
    // The same for the file at `from` (its place in the tree; empty when not known).
    virtual bool go_on_after_file(const outcome& failure, const location& from) {
        (void)from;
        return go_on_after(failure);
    }
    // The question the copy's reads share, if the host has one: a copy of several files at once
    // shows it on the thread run() is called on, and settles it Cancel once the copy stops.
    virtual shared_question* question() { return nullptr; }
    // The bytes of every file to copy, once the sources were looked over (0 when not sized).
    virtual void sized(std::uint64_t total) { (void)total; }
    // The copy of the file at `from` begins (before its destination or its stream is opened).
    // Heard in the order of the files, also when several are copied at once.
    virtual void copying(const location& from) { (void)from; }
    // The copy of the file at `from` is over, whatever became of it.
    virtual void file_over(const location& from) { (void)from; }
    // The file at `from`, of `size` bytes, is about to be read.
    virtual void file_started(const location& from, std::uint64_t size) {
        (void)from;
        (void)size;
    }
    // After each piece: the bytes done of the whole copy, and of the file at `from`.
    virtual void progressed(std::uint64_t done, const location& from, std::uint64_t file_done,
                            std::uint64_t file_size) {
        (void)done;
        (void)from;
        (void)file_done;
        (void)file_size;
    }
    // Whether an existing file, shown as the user wrote it, is to be replaced (local_copy::ask).
    virtual bool confirm_replace(const std::string& shown) {
        (void)shown;
        return false;
    }
};

class tree_copy {
public:
    struct settings {
        local_copy::existing when = local_copy::existing::replace;
        // A directory is made in a hidden directory and put in place only once whole; without
        // it a directory is made at its destination, or goes into one that is there.
        bool whole_or_nothing = false;
        // Every file made durable before it takes its place (local_copy::set_sync).
        bool sync = false;
        // Every file's size learnt before the first is copied (as many at once as are copied at
        // once), for a progress over the whole copy; without
        // it (nothing shows a progress) no file is opened but to be copied, and the sizes are
        // learnt as the files are read.
        bool sized = true;
        // How many files are copied at once (1: one after another, on the thread of run()). A
        // copy that asks before replacing a file copies one after another, so that its
        // questions come in order.
        unsigned jobs = default_jobs;
    };
    // Small files cost more in waiting for each other than in bytes; a few side by side hide that.
    static constexpr unsigned default_jobs = 4;
    static constexpr unsigned most_jobs = most_copy_jobs;

    tree_copy(copy_events& events, settings how);
    ~tree_copy();
    tree_copy(const tree_copy&) = delete;
    tree_copy& operator=(const tree_copy&) = delete;

    // Looks over the source at `where` (its path in the tree; empty when it is not known: then
    // only the depth bounds the walk), to be copied to the full local path `destination`,
    // shown as `shown`: a file's new name or a directory to put it in, a directory's new name
    // or the directory to copy it into. Done, or the failure that stopped it.
    outcome add(const location& where, item_ptr source, const std::string& destination, const std::string& shown);

    // Copies every file added, in order, and puts the directories in place. Done, or the
    // failure that stopped it (`interrupted` when `cancelled()` said so).
    outcome run();

    // Removes the directories this copy made at their destinations that are still empty,
    // innermost first: what a copy that stopped early made for files it never copied.
    void take_back_empty_directories();

    // The files to copy and their bytes (0 where they were not sized, or before run()); those
    // copied so far and theirs.
    std::size_t files() const { return files_.size(); }
    std::uint64_t total() const { return total_; }
    std::size_t copied() const { return copied_; }
    std::uint64_t copied_bytes() const { return copied_bytes_; }
    // The entries of the directories listed that the disc hides, which the module lists not and
    // so no copy holds: for the summary to say so.
    std::size_t hidden_left_out() const { return hidden_left_out_; }
    // The files given up at the question of a read that failed (Skip, Skip all), in the order
    // of the files, as the user reads them ("D:/photos/a.png"). None of them was written.
    const std::vector<std::string>& skipped() const { return skipped_; }

private:
    class place;
    using place_ptr = std::shared_ptr<place>;
    struct file_job {
        location from;
        item_ptr item;
        std::string name;         // its name, for a destination that is a directory
        place_ptr in;             // the directory made for it, held; null for a file added alone
        std::string destination;  // its name in `in`; else a full local path: a directory to put it in, or its name
        std::string shown;        // the destination as the user reads it
        std::uint64_t size = 0;
        std::uint64_t progressed = 0;    // its bytes the progress has counted
        std::optional<outcome> result;   // once it is copied or failed, until it is told
        bool skipped = false;            // given up at the question of a failed read
        bool cancelled = false;          // the copy given up at that question
        bool held_at_open = false;       // failed to open, waiting to see whether the disc was out
    };
    class hidden_directory;

    outcome add_file(const location& where, item_ptr item, const std::string& name, place_ptr in,
                     const std::string& destination, const std::string& shown);
    // Makes (or, but for a whole-or-nothing copy's own, goes into) the directory `name` of
    // `parent` and adds what the disc's directory holds.
    outcome add_directory(const location& where, cdroms::item& dir, const place_ptr& parent, const std::string& name,
                          const std::string& shown, way_down& way);
    outcome add_contents(const location& where, cdroms::item& dir, const place_ptr& parent, const std::string& name,
                         const std::string& shown, way_down& way);
    outcome add_entries(const location& where, std::vector<tree::child>& list, const place_ptr& here,
                        const std::string& shown, way_down& way);
    // Tells the events of `failure`: done when the copy goes on, otherwise the failure.
    outcome told(outcome failure);
    // Learns every file's size, `jobs` at once, and the total.
    void size_files(unsigned jobs);
    // Copies one file: done, or the failure not yet told.
    outcome copy_file(file_job& job);
    bool opens_again_after_question(file_job& job, std::uint64_t answers_before);
    // Takes files to copy until none is left or the copy stops; `side_by_side` when other
    // threads do the same and the thread of run() tells the outcomes.
    void work(bool side_by_side);
    // Tells the outcomes of the files in order, as far as they are known; lock_ held.
    void tell_known_outcomes();
    // The directory a file goes into, open and held for as long as the file is copied.
    int hold(const place_ptr& in, int& error);
    void let_go(const place_ptr& in);

    copy_events& events_;
    settings how_;
    std::vector<file_job> files_;
    std::vector<std::unique_ptr<hidden_directory>> hidden_;
    std::vector<place_ptr> made_;  // directories made at their destinations, outermost first
    std::uint64_t total_ = 0;
    std::size_t copied_ = 0;
    std::uint64_t copied_bytes_ = 0;
    std::size_t hidden_left_out_ = 0;
    std::vector<std::string> skipped_;
    std::atomic<bool> skip_all_{false};  // Skip all was answered

    // While files are copied: the events and what follows, taken by every thread of the copy.
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t next_ = 0;         // the next file to begin
    std::size_t told_ = 0;         // the files whose outcomes were told
    unsigned working_ = 0;         // threads still taking files
    bool stop_ = false;            // a failure stopped the copy: no file begins, none is told
    std::size_t cancelled_until_ = 0;  // a Cancel holds for the files before this one
    std::optional<outcome> stopped_by_;
    bool question_waiting_ = false;
    bool questioning_ = false;     // a question is on show: no progress is drawn meanwhile
    std::uint64_t answers_ = 0;    // questions answered so far
    read_answer last_answer_ = read_answer::cancel;
    std::uint64_t progress_ = 0;   // the bytes of the whole copy as the progress counts them
    // The directories held, and how many files use each; the last one let go of stays open for
    // the next file, which mostly goes into it too.
    std::mutex places_lock_;
    place_ptr lingering_;
};

}  // namespace host_support
