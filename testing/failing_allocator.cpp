#include "testing/failing_allocator.h"

#include <cstdlib>
#include <new>

// Under the sanitizers the allocator is theirs; elsewhere operator new takes its memory from the
// C library's own allocator, so that a counted malloc does not count it twice.
#if defined(__SANITIZE_ADDRESS__)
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

long countdown = -1;
bool failed = false;
long live = 0;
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
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void release(void* p) noexcept {
    if (!p) return;
    --live;
    RAW_FREE(p);
}

}  // namespace

namespace detail {

// A place for a debugger to stop at the failure it made: `break testing_support::detail::injected`.
__attribute__((noinline)) void injected() { asm volatile(""); }

bool next_allocation_fails() {
    if (countdown < 0) return false;
    if (countdown-- > 0) return false;
    countdown = -1;
    failed = true;
    injected();
    return true;
}

bool next_malloc_fails() { return malloc_too && next_allocation_fails(); }

}  // namespace detail

void fail_malloc_too(bool on) { malloc_too = on; }

void fail_allocation_after(long n) {
    countdown = n;
    failed = false;
}

bool stop_failing_allocations() {
    countdown = -1;
    return failed;
}

long live_allocations() { return live; }

__attribute__((weak)) bool malloc_is_covered() { return false; }

}  // namespace testing_support

void* operator new(std::size_t size) { return testing_support::allocate(size); }
void* operator new[](std::size_t size) { return testing_support::allocate(size); }
void operator delete(void* p) noexcept { testing_support::release(p); }
void operator delete[](void* p) noexcept { testing_support::release(p); }
void operator delete(void* p, std::size_t) noexcept { testing_support::release(p); }
void operator delete[](void* p, std::size_t) noexcept { testing_support::release(p); }
