// Makes the program's operator new fail on purpose, the way memory running out makes it fail:
// the new-handler in force is called, and without one std::bad_alloc is thrown.
#pragma once

namespace testing_support {

// The next `n` allocations succeed and the one after fails; each later one succeeds again.
// Counting is off until this is called.
void fail_allocation_after(long n);

// Stops failing allocations; returns whether the armed failure happened.
bool stop_failing_allocations();

}  // namespace testing_support
