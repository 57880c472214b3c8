#include "host/support/shared_question.h"

#include <utility>

namespace host_support {

read_answer shared_question::ask(const std::function<read_answer()>& show) {
    std::unique_lock<std::mutex> hold(lock_);
    if (settled_) return *settled_;
    const std::uint64_t round = round_;
    if (open_) {
        ++readers_;
        answered_.wait(hold, [&] { return round_ != round; });
        return answer_;
    }
    open_ = true;
    readers_ = 1;
    if (wake_) {
        to_show_ = &show;
        const std::function<void()> wake = wake_;
        hold.unlock();
        wake();
        hold.lock();
        answered_.wait(hold, [&] { return round_ != round; });
        return answer_;
    }
    hold.unlock();
    const read_answer answer = show();
    hold.lock();
    answer_ = answer;
    open_ = false;
    ++round_;
    hold.unlock();
    answered_.notify_all();
    return answer;
}

void shared_question::attach(std::function<void()> wake) {
    std::lock_guard<std::mutex> hold(lock_);
    wake_ = std::move(wake);
}

void shared_question::detach() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        wake_ = nullptr;
    }
    // A read of another thread that asked just before: shown here rather than never.
    read_answer answer = read_answer::cancel;
    serve(answer);
}

bool shared_question::serve(read_answer& answer, bool cancel_settles) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!to_show_) return false;
    const std::function<read_answer()>* show = to_show_;
    to_show_ = nullptr;
    hold.unlock();
    // The asking read waits for this answer, so its `show` lives until then.
    answer = (*show)();
    hold.lock();
    answer_ = answer;
    if (cancel_settles && answer == read_answer::cancel) settled_ = answer;
    open_ = false;
    ++round_;
    hold.unlock();
    answered_.notify_all();
    return true;
}

unsigned shared_question::readers() const {
    std::lock_guard<std::mutex> hold(lock_);
    return open_ ? readers_ : 0;
}

bool shared_question::waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return to_show_ != nullptr;
}

void shared_question::settle(read_answer answer) {
    std::lock_guard<std::mutex> hold(lock_);
    settled_ = answer;
}

void shared_question::unsettle() {
    std::lock_guard<std::mutex> hold(lock_);
    settled_.reset();
}

}  // namespace host_support
