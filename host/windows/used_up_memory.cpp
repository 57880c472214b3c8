#include "host/windows/used_up_memory.h"

#include <windows.h>

#include <cstdlib>

namespace windows_host {

used_up_memory::used_up_memory() {
    // The address space first, so that the heap cannot grow; the reservations are committed a
    // page each to hold the chain.
    for (SIZE_T size = SIZE_T(1) << 30; size >= 0x10000;) {
        void* taken = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
        if (!taken || !::VirtualAlloc(taken, 0x1000, MEM_COMMIT, PAGE_READWRITE)) {
            if (taken) ::VirtualFree(taken, 0, MEM_RELEASE);
            size /= 2;
            continue;
        }
        *static_cast<void**>(taken) = reservations_;
        reservations_ = taken;
    }
    // Then every block of the heap's free room large enough to hold a long name or a listing;
    // the small blocks stay, since the runtime and the system need them to go on at all.
    for (std::size_t size = std::size_t(1) << 20; size >= 0x8000;) {
        void* taken = std::malloc(size);
        if (!taken) {
            size /= 2;
            continue;
        }
        *static_cast<void**>(taken) = blocks_;
        blocks_ = taken;
    }
}

used_up_memory::~used_up_memory() {
    while (blocks_) {
        void* next = *static_cast<void**>(blocks_);
        std::free(blocks_);
        blocks_ = next;
    }
    while (reservations_) {
        void* next = *static_cast<void**>(reservations_);
        ::VirtualFree(reservations_, 0, MEM_RELEASE);
        reservations_ = next;
    }
}

}  // namespace windows_host
