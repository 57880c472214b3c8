// Makes the program's allocations fail on purpose, the way memory running out makes them fail:
// operator new calls the new-handler in force (and throws std::bad_alloc without one); malloc,
// where the program links failing_malloc too, returns null.
#pragma once

namespace testing_support {

// The next `n` allocations succeed and the one after fails; each later one succeeds again.
// Counting is off until this is called.
void fail_allocation_after(long n);

// Stops failing allocations; returns whether the armed failure happened.
bool stop_failing_allocations();

// Blocks allocated by operator new and not yet freed.
long live_allocations();

// True when failing_malloc is linked in, so that malloc can fail as well as operator new.
bool malloc_is_covered();

// Whether malloc takes part in the countdown (when covered at all); on by default.
void fail_malloc_too(bool on);

namespace detail {
bool next_allocation_fails();
bool next_malloc_fails();
}  // namespace detail

}  // namespace testing_support
