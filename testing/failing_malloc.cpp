// Puts the C library's malloc under the failing allocator too, so that the toolkit's buffers,
// which it takes from malloc, fail like everything else. They are not counted: the C library
// hands out blocks of its own from inside (strdup, getline) that the program frees. Not for the sanitizer
// builds, whose allocator this would bypass.

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "testing/fault_allocator.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    if (testing_support::detail::next_malloc_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) {
    if (testing_support::detail::next_malloc_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(n, size);
}

void* realloc(void* old, std::size_t size) {
    if (testing_support::detail::next_malloc_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(old, size);
}

void free(void* p) { __libc_free(p); }
}

namespace testing_support {
bool malloc_is_covered() { return true; }
}  // namespace testing_support
