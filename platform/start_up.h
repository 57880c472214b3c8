// The order of what runs when the module is loaded, before any export is called. Lower runs
// first; steps of one priority do not depend on each other.
//
// 1. The runtime's OS version word is in place (Windows copies it from the runtime), and the
//    module's new-handler is installed, so that everything done at load already allocates
//    under it.
// 2. The path conversions read the OS version word and choose the system calls they use.
#pragma once

namespace platform::start_up {

constexpr int runtime_and_new_handler = 101;
constexpr int path_conversions = 102;

}  // namespace platform::start_up

#if defined(__GNUC__)
#define CDROMS_START_UP(step) __attribute__((init_priority(::platform::start_up::step)))
#else
#define CDROMS_START_UP(step)
#endif
