#include "testing/fault_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// Under the sanitizers the allocator is theirs, and on Windows the runtime's; elsewhere operator
// new takes its memory from the C library's own allocator, so that a counted malloc does not
// count it twice.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
#define RAW_MALLOC std::malloc
#define RAW_FREE std::free
#else
extern "C" void* __libc_malloc(std::size_t);
extern "C" void __libc_free(void*);
#define RAW_MALLOC __libc_malloc
#define RAW_FREE __libc_free
#endif

namespace testing_support {
namespace {

// -1: nothing armed; 0: the next allocation fails; n: n more succeed first.
std::atomic<long> countdown{-1};
std::atomic<bool> persistent{false};
std::atomic<bool> failed{false};
std::atomic<long> failure_count{0};
std::atomic<long> benign_count{0};
std::atomic<long> live{0};
std::atomic<long> deleted_arrays{0};
std::atomic<bool> scramble{false};
bool malloc_too = true;

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (detail::next_allocation_fails()) {
        if (std::new_handler handler = std::get_new_handler()) {
            handler();  // a handler that returns has freed memory: the allocation is tried again
        } else {
            throw std::bad_alloc();
        }
    }
    for (;;) {
        if (void* p = RAW_MALLOC(size)) {
            ++live;
            if (scramble) std::memset(p, 0xA5, size);
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* allocate_nothrow(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void release(void* p) noexcept {
    if (!p) return;
    --live;
    RAW_FREE(p);
}

void release_array(void* p) noexcept {
    release(p);
    ++deleted_arrays;
    if (scramble) errno = scrambled_errno;
}

}  // namespace

namespace detail {

// A place for a debugger to stop at the failure it made: `break testing_support::detail::injected`.
__attribute__((noinline)) void injected() { asm volatile(""); }

bool next_allocation_fails() {
    long left = countdown.load();
    for (;;) {
        if (left < 0) return false;
        const long next = left > 0 ? left - 1 : (persistent ? 0 : -1);
        if (countdown.compare_exchange_weak(left, next)) break;
    }
    if (left > 0) return false;
    failed = true;
    ++failure_count;
    injected();
    return true;
}

bool next_malloc_fails() { return malloc_too && next_allocation_fails(); }

}  // namespace detail

void fail_allocation_after(long n) {
    failed = false;
    persistent = false;
    countdown = n;
}

void fail_allocations_from(long n) {
    failed = false;
    persistent = true;
    countdown = n;
}

bool stop_failing_allocations(bool absorbed) {
    countdown = -1;
    persistent = false;
    const bool happened = failed.exchange(false);
    if (happened && absorbed) ++benign_count;
    return happened;
}

long failures() { return failure_count; }
long benign_failures() { return benign_count; }
long live_allocations() { return live; }
long array_deletes() { return deleted_arrays; }
void scramble_errno_and_fill(bool on) { scramble = on; }
void fail_malloc_too(bool on) { malloc_too = on; }

__attribute__((weak)) bool malloc_is_covered() { return false; }

}  // namespace testing_support

using testing_support::allocate;
using testing_support::allocate_nothrow;
using testing_support::release;
using testing_support::release_array;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p) noexcept { release_array(p); }
void operator delete[](void* p, std::size_t) noexcept { release_array(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release_array(p); }
