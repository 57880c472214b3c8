// One question for every read that waits on the same answer.
//
// The module asks once per failed read, and a copy that reads several files at once has several
// reads fail together when the disc goes out. The host shows the first of them; every read that
// asks while it is open waits for it and hears its answer. A copy that serves its questions on
// the thread it runs on (so that Ctrl-C reaches the question, and nothing else writes to the
// screen meanwhile) attaches; a copy that stops settles the answer, so that the reads still in
// flight end as a Cancel ends them without a question of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace host_support {

// What the user chose at the question of a failed read: read again (OK once the disc is back,
// Retry), give up the file being read (Skip), give up every file of the copy whose read fails
// from now on (Skip all), or give up the copy (Cancel).
enum class read_answer { retry, skip, skip_all, cancel };

class shared_question {
public:
    // From any thread: the answer of the question open now, or else of the one `show` shows (on
    // this thread, or on the serving thread while one is attached).
    read_answer ask(const std::function<read_answer()>& show);

    // While attached, a new question waits to be shown by serve(); `wake` is called (with no
    // lock of this held) when one begins to wait. Detaching shows a question still waiting.
    void attach(std::function<void()> wake);
    void detach();
    // On the serving thread: shows the question waiting, if any, and hands its answer to every
    // read waiting on it. True, with `answer` set, when one was shown. With `cancel_settles`, a
    // Cancel settles every later question as settle() does, in the same step: a read that fails
    // a moment after the answer hears it too, rather than asking again.
    bool serve(read_answer& answer, bool cancel_settles = false);
    bool waiting() const;
    // The reads waiting for the answer of the question open now, the one that asked it too.
    unsigned readers() const;

    // Every question from now until unsettle() is answered `answer` at once.
    void settle(read_answer answer);
    void unsettle();

private:
    mutable std::mutex lock_;
    std::condition_variable answered_;
    bool open_ = false;                  // a question is asked and not answered yet
    unsigned readers_ = 0;               // the reads waiting for its answer
    const std::function<read_answer()>* to_show_ = nullptr;  // its `show`, while it waits for serve()
    std::uint64_t round_ = 0;            // questions answered so far
    read_answer answer_ = read_answer::cancel;  // the last one's answer
    std::optional<read_answer> settled_;
    std::function<void()> wake_;
};

}  // namespace host_support
