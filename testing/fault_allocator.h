// The program's allocator for tests, put in place of operator new and delete: it counts the
// blocks alive and makes allocations fail on purpose, the way memory running out makes them
// fail. A failing operator new calls the new-handler in force (and throws std::bad_alloc
// without one); malloc, where the program links failing_malloc too, returns null.
//
// A failure is armed to come after N allocations, for that one allocation or for every later
// one as well. Failures are counted, and so are the benign ones: those the code under test
// absorbed, getting through all the same.
#pragma once

#include <cerrno>

namespace testing_support {

// The next `n` allocations succeed and the one after fails; each later one succeeds again.
// Counting is off until this is called.
void fail_allocation_after(long n);

// The same, but the failure persists: every allocation from the (n+1)-th on fails.
void fail_allocations_from(long n);

// Stops failing allocations; returns whether an armed failure happened. `absorbed` says that
// the operation got through all the same, which counts the failure as benign.
bool stop_failing_allocations(bool absorbed = false);

// Fails allocations from the (n+1)-th on for its lifetime.
class failing_from {
public:
    explicit failing_from(long n) { fail_allocations_from(n); }
    ~failing_from() { stop_failing_allocations(); }
    failing_from(const failing_from&) = delete;
    failing_from& operator=(const failing_from&) = delete;
};

// Failures made since the program started, and how many of them were benign.
long failures();
long benign_failures();

// Blocks allocated by operator new and new[] and not yet deleted.
long live_allocations();

// Arrays deleted so far.
long array_deletes();

// When on, every array delete leaves `scrambled_errno` in errno, so that a clean-up that does
// not keep errno shows; and new blocks are filled with a non-zero byte, so that what is read
// before it is written shows. Off by default.
constexpr int scrambled_errno = EDOM;
void scramble_errno_and_fill(bool on);

// True when failing_malloc is linked in, so that malloc can fail as well as operator new.
bool malloc_is_covered();

// Whether malloc takes part in the countdown (when covered at all); on by default.
void fail_malloc_too(bool on);

namespace detail {
bool next_allocation_fails();
bool next_malloc_fails();
}  // namespace detail

}  // namespace testing_support
