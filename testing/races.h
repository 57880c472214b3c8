// Races run for a while: a test that races the code against another thread tries for at least
// a short time, and then on until the race was met as it needs to be (on a busy machine the
// other thread may hardly have run yet), for at most a long time.
#pragma once

#include <chrono>

namespace testing_support {

// Calls `step` again and again for at least `least`, then on until `enough()` is true, and no
// longer than `most` in all.
template <typename Step, typename Enough>
void race(Step&& step, Enough&& enough, std::chrono::milliseconds least = std::chrono::milliseconds(400),
          std::chrono::seconds most = std::chrono::seconds(30)) {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    for (clock::time_point now = start; now - start < most; now = clock::now()) {
        if (now - start >= least && enough()) return;
        step();
    }
}

}  // namespace testing_support
