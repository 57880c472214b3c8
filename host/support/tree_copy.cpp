#include "host/support/tree_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>

#include "host/support/bounds.h"
#include "host/support/cleanup.h"
#include "host/support/module_texts.h"
#include "platform/machine.h"

namespace host_support {

namespace fs = std::filesystem;

namespace {

// A name from a disc that may become a local name: never a step out of the copy.
bool safe_name(const std::string& name) {
    // A slash would lead into another directory, and a null character would cut the name short
    // once it is passed to the system as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Adds no second slash: both "out" and "out/" with step "a" give "out/a".
std::string below(const std::string& shown, const std::string& step) {
    return shown + (!shown.empty() && shown.back() == '/' ? "" : "/") + step;
}

}  // namespace

// A directory of the copy's. The one a copy starts from is opened once by the path the user
// gave; every other is known by the one above it, its name there and its identity, and opened
// below that one, without following a link, only while something is made in it: a tree of any
// size holds open only the directories on its way down.
class tree_copy::place {
public:
    // The directory at the full local path `path`; null, with `error` set, when there is none.
    // `users_own`: an entry there that a copy goes into is the user's, a link to a directory
    // of theirs followed (not so for one a whole-or-nothing copy made).
    static place_ptr top(const std::string& path, bool users_own, int& error) {
        const int fd = ::open(path.empty() ? "/" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        auto p = std::make_shared<place>();
        p->fd_ = fd;
        p->users_own_ = users_own;
        return p;
    }

    // The directory `name` of `parent`, made there, or there already (`made` says which). One
    // that was there may be the user's link to a directory only in a top of the user's own.
    static place_ptr below(const place_ptr& parent, const std::string& name, bool& made, int& error) {
        const int at = parent->fd(error);
        if (at < 0) return nullptr;
        made = ::mkdirat(at, name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            error = errno;
            return nullptr;
        }
        const int follow = !made && parent->users_own_ ? 0 : O_NOFOLLOW;
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
        struct ::stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = errno == ELOOP ? ENOTDIR : errno;
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        auto p = std::make_shared<place>();
        p->parent_ = parent;
        p->name_ = name;
        p->device_ = st.st_dev;
        p->inode_ = st.st_ino;
        p->fd_ = fd;
        return p;
    }

    place() = default;
    ~place() {
        if (fd_ >= 0) ::close(fd_);
    }
    place(const place&) = delete;
    place& operator=(const place&) = delete;

    // The directory, open; -1 with `error` set when it cannot be reached below the one above it
    // or is not the directory it was (ENOENT).
    int fd(int& error) {
        if (fd_ >= 0) return fd_;
        const int at = parent_->fd(error);
        if (at < 0) return -1;
        const int fd = ::openat(at, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct ::stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
            error = fd < 0 && errno != ELOOP && errno != ENOTDIR ? errno : ENOENT;
            if (fd >= 0) ::close(fd);
            return -1;
        }
        fd_ = fd;
        return fd_;
    }

    // Closes it, but for the top, to be opened again when next needed.
    void let_go_of_itself() {
        if (parent_ && fd_ >= 0) ::close(fd_);
        if (parent_) fd_ = -1;
    }

    // Closes it, and those above it but the top, to be opened again when next needed.
    void let_go() {
        for (place* p = this; p && p->parent_; p = p->parent_.get()) {
            if (p->fd_ >= 0) ::close(p->fd_);
            p->fd_ = -1;
        }
    }

    const place_ptr& parent() const { return parent_; }
    const std::string& name() const { return name_; }

    // The files being copied into it (tree_copy's places_lock_ held).
    int users = 0;

private:
    place_ptr parent_;
    std::string name_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int fd_ = -1;
    bool users_own_ = false;
};

// A directory made beside its destination under a hidden name in the same directory (so that
// the rename stays on one file system), named as local_copy names its part files:
// ".NAME.cdroms-part-XXXXXX". Removed with everything in it unless it was put in place.
class tree_copy::hidden_directory {
public:
    hidden_directory(place_ptr parent, std::string name, std::string shown)
        : parent_(std::move(parent)), name_(std::move(name)), shown_(std::move(shown)) {}
    ~hidden_directory() {
        if (part_.empty()) return;
        int error = 0;
        const int at = parent_->fd(error);
        if (at >= 0) remove_tree(at, part_);
        forget_partial_directory(remembered_);
    }
    hidden_directory(const hidden_directory&) = delete;
    hidden_directory& operator=(const hidden_directory&) = delete;

    // Made with the usual mode, so the user's umask applies.
    outcome make(const std::string& shown_parent) {
        int error = 0;
        const int at = parent_->fd(error);
        for (int attempt = 0; at >= 0 && attempt < 100; ++attempt) {
            const std::string part = part_name(name_);
            if (::mkdirat(at, part.c_str(), 0777) == 0) {
                part_ = part;
                remembered_ = remember_partial_directory(at, part_);
                return outcome();
            }
            error = errno;
            if (error != EEXIST) break;
        }
        return outcome::failure(support_text("cannot write in %1: %2", shown_parent, std::strerror(error)));
    }

    const place_ptr& parent() const { return parent_; }
    const std::string& part() const { return part_; }

    // Puts the whole copy in place of the destination, only where nothing has its name by
    // then: what appeared meanwhile stays, and so does the copy, under the name the failure gives.
    outcome commit() {
        int error = 0;
        const int at = parent_->fd(error);
        if (at >= 0) error = put_in_place_if_free(at, part_, name_);
        if (error == EEXIST) {
            const std::string kept = fs::path(shown_).parent_path().string();
            outcome appeared = outcome::failure(
                support_text("%1: a file of that name appeared while the copy was made and is left as it is; "
                             "the copy is kept as %2",
                             shown_, kept.empty() ? part_ : kept + "/" + part_));
            forget_partial_directory(remembered_);
            part_.clear();
            return appeared;
        }
        if (error != 0) return outcome::failure(support_text("%1: %2", shown_, std::strerror(error)));
        forget_partial_directory(remembered_);
        part_.clear();
        return outcome();
    }

private:
    place_ptr parent_;
    std::string name_;
    std::string shown_;
    std::string part_;
    int remembered_ = -1;  // its slot in the clean-up registry
};

namespace {

// A full local path as the directory it lies in and its name there ("/a/b/" gives "/a", "b").
std::pair<std::string, std::string> split_path(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const fs::path p(path);
    return {p.parent_path().string(), p.filename().string()};
}

}  // namespace

tree_copy::tree_copy(copy_events& events, settings how) : events_(events), how_(how) {}

// Defined here, where hidden_directory is complete, because the pointers in hidden_ must be able
// to delete it. Hidden copies not yet committed are removed at this point.
tree_copy::~tree_copy() = default;

// Gives back success when the events choose to go on, so a done outcome may also mean that
// something was skipped. Each failure is told once, where it arises; callers further up just pass
// the result along.
outcome tree_copy::told(outcome failure) { return events_.go_on_after(failure) ? outcome() : failure; }

outcome tree_copy::add(const location& where, item_ptr source, const std::string& destination,
                       const std::string& shown) {
    if (!source->is_container()) {
        const std::string name = where.empty() ? name_of(*source) : where.back();
        return add_file(where, std::move(source), name, nullptr, destination, shown);
    }
    way_down way;
    const auto [parent_path, name] = split_path(destination);
    int error = 0;
    place_ptr parent = place::top(parent_path, !how_.whole_or_nothing, error);
    if (!parent) {
        const std::string shown_parent = fs::path(shown).parent_path().string();
        return told(outcome::failure(support_text("cannot write in %1: %2", shown_parent.empty() ? "." : shown_parent,
                                                  std::strerror(error))));
    }
    if (!how_.whole_or_nothing) return add_directory(where, *source, parent, name, shown, way);
    auto hidden = std::make_unique<hidden_directory>(parent, name, shown);
    if (outcome made = hidden->make(parent_path); !made.done()) return told(std::move(made));
    const std::string part = hidden->part();
    hidden_.push_back(std::move(hidden));
    return add_directory(where, *source, parent, part, shown, way);
}

outcome tree_copy::add_file(const location& where, item_ptr item, const std::string& name, place_ptr in,
                            const std::string& destination, const std::string& shown) {
    // Sized once everything is looked over, several files at once (run()).
    files_.push_back({where, std::move(item), name, std::move(in), destination, shown, 0, 0, std::nullopt, false, false});
    return outcome();
}

outcome tree_copy::add_directory(const location& where, cdroms::item& dir, const place_ptr& parent,
                                 const std::string& name, const std::string& shown, way_down& way) {
    // A link back up on the disc is copied once, not for ever; and whatever the links do, the
    // copy stops somewhere.
    const std::optional<directory_id> id = where.empty() ? std::nullopt : identity_of(where);
    if (way.holds(id)) return outcome();
    if (!way.enter(id))
        return told(outcome::failure(support_text("%1: deeper than %2 directories; not copied",
                                                  where.empty() ? shown : location_text(where),
                                                  std::to_string(deepest_walk))));
    outcome result = add_contents(where, dir, parent, name, shown, way);
    way.leave();
    return result;
}

outcome tree_copy::add_contents(const location& where, cdroms::item& dir, const place_ptr& parent,
                                const std::string& name, const std::string& shown, way_down& way) {
    // Listed before its copy is made: a directory that cannot be read whole leaves nothing.
    std::vector<tree::child> list;
    std::string error;
    if (!where.empty()) {
        if (!tree::children(where, dir, list, error)) return told(outcome::failure(error));
        // Counted outside the module, whose listing leaves them out: the machine's own listing
        // marks them.
        hidden_left_out_ += platform::machine::hidden_entries(location_text(where));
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
    bool made = false;
    int why = 0;
    const place_ptr here = place::below(parent, name, made, why);
    if (!here)
        return told(outcome::failure(why == ENOTDIR ? support_text("%1: not a directory", shown)
                                                    : support_text("%1: %2", shown, std::strerror(why))));
    if (made && !how_.whole_or_nothing) made_.push_back(here);
    outcome result = add_entries(where, list, here, shown, way);
    // Opened again below the one above it when a file goes into it.
    here->let_go_of_itself();
    return result;
}

outcome tree_copy::add_entries(const location& where, std::vector<tree::child>& list, const place_ptr& here,
                               const std::string& shown, way_down& way) {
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
        // The entry's own bytes as its local name: a name the listing shows escaped lands as the
        // disc records it.
        const std::string local = local_name_of(e.step);
        outcome added = e.item->is_container() ? add_directory(at, *e.item, here, local, to_shown, way)
                                               : add_file(at, std::move(e.item), e.step, here, local, to_shown);
        if (!added.done()) return added;
    }
    return outcome();
}

void tree_copy::size_files(unsigned jobs) {
    // Each file is opened for its size by one thread, the threads taking them in turn: a disc
    // of many small files costs an open each, side by side as the copy itself.
    std::atomic<std::size_t> next{0};
    const auto size_some = [this, &next] {
        for (std::size_t i = next++; i < files_.size(); i = next++) {
            const std::optional<std::int64_t> size = content_size(*files_[i].item);
            files_[i].size = size && *size > 0 ? static_cast<std::uint64_t>(*size) : 0;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(size_some);
    size_some();
    for (std::thread& t : threads) t.join();
    total_ = 0;
    for (const file_job& job : files_) total_ += job.size;
}

outcome tree_copy::run() {
    unsigned jobs = std::clamp(how_.jobs, 1u, most_jobs);
    if (how_.when == local_copy::existing::ask) jobs = 1;
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, files_.size()));
    if (how_.sized) size_files(jobs);
    events_.sized(total_);
    shared_question* question = events_.question();
    if (jobs <= 1) {
        working_ = 1;
        work(false);
    } else {
        // The questions of the reads are shown here, on the thread that runs the copy: Ctrl-C
        // reaches this thread, and nothing is drawn while one is on show.
        if (question)
            question->attach([this] {
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    question_waiting_ = true;
                }
                changed_.notify_all();
            });
        std::vector<std::thread> threads;
        working_ = jobs;
        for (unsigned i = 0; i < jobs; ++i) threads.emplace_back([this] { work(true); });
        {
            std::unique_lock<std::mutex> hold(lock_);
            for (;;) {
                changed_.wait(hold, [this] {
                    return question_waiting_ || working_ == 0 ||
                           (told_ < files_.size() && files_[told_].result && !stop_);
                });
                if (question_waiting_) {
                    question_waiting_ = false;
                    questioning_ = true;
                    // Settled as it is given; the copy's end unsettles it (it stops, or goes on
                    // from cancelled_until_).
                    const bool cancel_settles = !stop_;
                    hold.unlock();
                    read_answer answer = read_answer::retry;
                    const bool shown = question && question->serve(answer, cancel_settles);
                    hold.lock();
                    questioning_ = false;
                    if (shown) {
                        ++answers_;
                        last_answer_ = answer;
                        changed_.notify_all();
                    }
                    if (shown && answer == read_answer::cancel && !stop_) {
                        // A Cancel answers every read of the files in flight, also one that
                        // fails a moment later, until their outcomes are told: no file begins
                        // meanwhile, and the copy then stops or goes on as one file after another
                        // would.
                        question->settle(read_answer::cancel);
                        cancelled_until_ = next_;
                    }
                    continue;
                }
                tell_known_outcomes();
                if (working_ == 0) break;
            }
        }
        for (std::thread& t : threads) t.join();
        if (question) question->detach();
    }
    if (question && (stop_ || cancelled_until_ != 0)) question->unsettle();
    {
        std::lock_guard<std::mutex> hold(places_lock_);
        if (lingering_) lingering_->let_go();
        lingering_.reset();
    }
    if (stopped_by_) return std::move(*stopped_by_);
    for (const std::unique_ptr<hidden_directory>& hidden : hidden_) {
        if (outcome put = hidden->commit(); !put.done()) {
            if (outcome stop = told(std::move(put)); !stop.done()) return stop;
        }
    }
    return outcome();
}

void tree_copy::work(bool side_by_side) {
    if (side_by_side) {
        // Ctrl-C is heard by the thread of run(), which shows the questions.
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    }
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // No file begins while a question is open: its disc may be out.
        changed_.wait(hold, [this] {
            return stop_ || next_ >= files_.size() || (cancelled_until_ == 0 && !question_waiting_ && !questioning_);
        });
        if (stop_ || next_ >= files_.size()) break;
        file_job& job = files_[next_++];
        const bool cancelled = events_.cancelled();
        if (!cancelled) events_.copying(job.from);
        hold.unlock();
        outcome result = cancelled ? outcome{failure_kind::interrupted, support_text("interrupted")} : copy_file(job);
        job.item.reset();
        hold.lock();
        if (!cancelled) events_.file_over(job.from);
        // As the progress counted it, whatever was read.
        progress_ += job.size - std::min(job.size, job.progressed);
        job.result = std::move(result);
        if (!side_by_side) tell_known_outcomes();
        changed_.notify_all();
    }
    --working_;
    changed_.notify_all();
}

void tree_copy::tell_known_outcomes() {
    while (!stop_ && told_ < files_.size() && files_[told_].result) {
        file_job& job = files_[told_++];
        outcome result = std::move(*job.result);
        job.result.reset();
        if (job.skipped) skipped_.push_back(job.from.empty() ? job.name : location_text(job.from));
        // Cancel at the question of a failed read gives up the copy, whatever the host would
        // make of the file's failure alone.
        const bool go_on = result.done() || events_.go_on_after_file(result, job.from);
        if (go_on && !job.cancelled) {
            if (cancelled_until_ != 0 && told_ >= cancelled_until_) {
                cancelled_until_ = 0;
                if (shared_question* question = events_.question()) question->unsettle();
                changed_.notify_all();
            }
            continue;
        }
        // Files in flight end as a Cancel ends them, and no question is shown for them.
        stop_ = true;
        stopped_by_ = std::move(result);
        if (shared_question* question = events_.question()) question->settle(read_answer::cancel);
        changed_.notify_all();
    }
}

int tree_copy::hold(const place_ptr& in, int& error) {
    std::lock_guard<std::mutex> held(places_lock_);
    const int fd = in->fd(error);
    if (fd < 0) return -1;
    ++in->users;
    // Those above it were opened only to reach it: what no file uses is closed again, so that a
    // copy holds open only the directories its files are in.
    for (place* up = in->parent().get(); up && up->parent(); up = up->parent().get())
        if (up->users == 0 && up != lingering_.get()) up->let_go_of_itself();
    return fd;
}

void tree_copy::let_go(const place_ptr& in) {
    std::lock_guard<std::mutex> held(places_lock_);
    if (--in->users > 0 || lingering_ == in) return;
    if (lingering_ && lingering_->users == 0) lingering_->let_go_of_itself();
    lingering_ = in;
}

void tree_copy::take_back_empty_directories() {
    // Only an empty directory is taken: one that holds anything stays. Each is reached as a file
    // going into it would be, and only while it is the one made.
    for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir) {
        int error = 0;
        const int at = (*dir)->parent()->fd(error);
        if (at >= 0 && (*dir)->fd(error) >= 0) ::unlinkat(at, (*dir)->name().c_str(), AT_REMOVEDIR);
        (*dir)->let_go();
    }
    made_.clear();
}

// Only a read asks for the disc, so a file opened side by side with reads while the disc is out
// fails before any question is open. It waits until the files begun before it have ended or one
// of their reads asked; when a question was answered meanwhile with the disc back (OK, Retry), it
// is opened again once.
bool tree_copy::opens_again_after_question(file_job& job, std::uint64_t answers_before) {
    std::unique_lock<std::mutex> hold(lock_);
    const std::size_t begun = next_;
    job.held_at_open = true;
    changed_.notify_all();
    const auto earlier_ones_over = [&] {
        for (std::size_t i = told_; i < begun; ++i)
            if (!files_[i].result && !files_[i].held_at_open) return false;
        return true;
    };
    changed_.wait(hold, [&] {
        return stop_ || (!question_waiting_ && !questioning_ && (answers_ != answers_before || earlier_ones_over()));
    });
    job.held_at_open = false;
    return !stop_ && answers_ != answers_before && last_answer_ == read_answer::retry;
}

outcome tree_copy::copy_file(file_job& job) {
    // Let go of only once the copy below is over, its part file gone or in place.
    struct held_place {
        tree_copy& copy;
        place_ptr in;
        ~held_place() {
            if (in) copy.let_go(in);
        }
    } held{*this, nullptr};
    local_copy out;
    out.set_sync(how_.sync);
    std::string error;
    const auto confirm = [this](const std::string& shown) { return events_.confirm_replace(shown); };
    local_copy::opened opened;
    if (job.in) {
        int gone = 0;
        const int directory = hold(job.in, gone);
        if (directory < 0)
            return outcome::failure(
                gone == ENOENT ? support_text("%1: the directory made for it was moved or replaced; not copied", job.shown)
                               : support_text("%1: %2", job.shown, std::strerror(gone)));
        held.in = job.in;
        opened = out.open_at(directory, job.destination, job.shown, error, how_.when, confirm);
    } else {
        opened = out.open(job.destination, job.shown, job.name, error, how_.when, confirm);
    }
    if (opened == local_copy::opened::refused) return outcome::failure(error);
    if (opened == local_copy::opened::kept) return outcome();

    content_reader reader;
    reader.sink = [&out](const char* data, std::size_t size) { return out.write(data, size); };
    reader.cancelled = [this] {
        std::lock_guard<std::mutex> heard(lock_);
        return stop_ || events_.cancelled();
    };
    std::uint64_t bytes_read = 0;
    reader.started = [this, &job, &bytes_read](std::uint64_t size) {
        std::lock_guard<std::mutex> heard(lock_);
        bytes_read = size;
        if (!how_.sized) job.size = size;
        if (!questioning_) events_.file_started(job.from, size);
    };
    reader.progressed = [this, &job](std::uint64_t done, std::uint64_t size) {
        std::lock_guard<std::mutex> heard(lock_);
        progress_ += done - std::min(done, job.progressed);
        job.progressed = std::max(job.progressed, done);
        if (!questioning_) events_.progressed(progress_, job.from, done, size);
    };
    // The host's question, should a read fail, knows the file and this copy's Skip all.
    reading asked{job.from, files_.size() > 1 ? &skip_all_ : nullptr, false, false, 0};
    outcome read;
    std::uint64_t answers_before;
    {
        std::lock_guard<std::mutex> heard(lock_);
        answers_before = answers_;
    }
    {
        const reading_scope scope(asked);
        read = read_content(*job.item, reader);
        if (read.kind() == failure_kind::unopened && opens_again_after_question(job, answers_before))
            read = read_content(*job.item, reader);
    }
    if (!read.done() && asked.skipped) {
        // Given up at the question: nothing of it stays, and the copy goes on.
        out.abandon();
        job.skipped = true;
        return outcome();
    }
    job.cancelled = !read.done() && asked.cancelled;
    if (read.done()) {
        if (!out.finish(error)) return outcome::failure(error);
        std::lock_guard<std::mutex> heard(lock_);
        ++copied_;
        copied_bytes_ += bytes_read;
        return outcome();
    }
    const std::string source = job.from.empty() ? job.name : location_text(job.from);
    std::string why = read.kind() == failure_kind::not_written ? out.write_failure()
                                                               : out.failure(support_text("%1: %2", source, failure_text(job.from, read)));
    // The part file goes before the failure is told: whoever reads of it finds it gone.
    out.abandon();
    return {read.kind() == failure_kind::interrupted ? failure_kind::interrupted : failure_kind::failed, std::move(why)};
}

}  // namespace host_support
