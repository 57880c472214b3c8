/*
 * Replaces the global allocation operators, sending each form defined here through one
 * malloc-backed allocate and one matching release. The counters are atomic because threads may
 * allocate at the same time.
 */
#include "tests/utf8_file/test_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace test_allocator {
namespace {

std::atomic<long> live{0};
std::atomic<long> deleted_arrays{0};
std::atomic<long> until_failure{-1};  // -1: never

void* allocate(std::size_t size) {
    long left = until_failure.load();
    // A successful exchange leaves the old value in left: after fail_from(2) two allocations see 2
    // and 1 and succeed, the third sees 0 and throws. Zero is stored back as zero, so later ones
    // fail too; a negative value skips the loop.
    while (left >= 0 && !until_failure.compare_exchange_weak(left, left > 0 ? left - 1 : 0)) {
    }
    if (left == 0) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0xA5, size);  // what is read before it is written shows
    // Counted only past both throws, so a failed allocation leaves the count unchanged.
    ++live;
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    --live;
    std::free(p);
}

}  // namespace

long live_blocks() { return live.load(); }
long array_deletes() { return deleted_arrays.load(); }
void fail_from(long n) { until_failure = n; }
void disarm() { until_failure = -1; }

}  // namespace test_allocator

void* operator new(std::size_t size) { return test_allocator::allocate(size); }
void* operator new[](std::size_t size) { return test_allocator::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return test_allocator::allocate(size);
    } catch (...) {
        // An exception leaving a noexcept function would terminate the program.
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return test_allocator::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { test_allocator::release(p); }
void operator delete(void* p, std::size_t) noexcept { test_allocator::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { test_allocator::release(p); }
void operator delete[](void* p) noexcept {
    test_allocator::release(p);
    ++test_allocator::deleted_arrays;
    // Set last, since the calls before it could change errno; deleting a null array gets here too.
    errno = test_allocator::scrambled_errno;
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }
