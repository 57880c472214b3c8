// A testing aid: the process's memory used up for the life of the object, as on a machine that
// has run out: no block of 32 KiB or more can be had (smaller ones still can, for the runtime's
// and the system's own needs). All of it is given back at the end.
#pragma once

namespace windows_host {

class used_up_memory {
public:
    used_up_memory();
    ~used_up_memory();
    used_up_memory(const used_up_memory&) = delete;
    used_up_memory& operator=(const used_up_memory&) = delete;

private:
    // Each reservation and each heap block holds the address of the one taken before it.
    void* reservations_ = nullptr;
    void* blocks_ = nullptr;
};

}  // namespace windows_host
