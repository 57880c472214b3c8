// The test binary's own operator new and delete: they count the blocks alive, can make an
// allocation fail with std::bad_alloc, fill new blocks with a non-zero byte, and scramble errno
// whenever an array is deleted, so that a clean-up that does not keep errno shows.
#pragma once

#include <cerrno>

namespace test_allocator {

// Blocks allocated through operator new and new[] and not yet deleted.
long live_blocks();

// Arrays deleted so far.
long array_deletes();

// The value every array delete leaves in errno.
constexpr int scrambled_errno = EDOM;

// Makes the allocation `n` allocations from now (0: the next one) throw std::bad_alloc, and
// every one after it until disarmed.
void fail_from(long n);
void disarm();

// Fails allocations from the n-th on while alive.
class failing_from {
public:
    explicit failing_from(long n) { fail_from(n); }
    ~failing_from() { disarm(); }
    failing_from(const failing_from&) = delete;
    failing_from& operator=(const failing_from&) = delete;
};

}  // namespace test_allocator
