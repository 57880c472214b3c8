#include "testing/failing_allocator.h"

#include <cstdlib>
#include <new>

namespace testing_support {
namespace {

long countdown = -1;
bool failed = false;

bool should_fail() {
    if (countdown < 0) return false;
    if (countdown-- > 0) return false;
    countdown = -1;
    failed = true;
    return true;
}

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (should_fail()) {
        if (std::new_handler handler = std::get_new_handler()) {
            handler();  // a handler that returns has freed memory: the allocation is tried again
        } else {
            throw std::bad_alloc();
        }
    }
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void fail_allocation_after(long n) {
    countdown = n;
    failed = false;
}

bool stop_failing_allocations() {
    countdown = -1;
    return failed;
}

}  // namespace testing_support

void* operator new(std::size_t size) { return testing_support::allocate(size); }
void* operator new[](std::size_t size) { return testing_support::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
