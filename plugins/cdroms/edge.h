// What may leave a slot of the module for the host.
//
// On Linux the hosts share the module's C++ runtime: the exceptions that interfaces.h lets out
// reach them as thrown. On Windows the module carries a runtime of its own, which no host shares
// (a host built for Microsoft's ABI has none that could catch it): an exception leaving a slot
// would end the host. There every slot that can fail answers its no-result instead, null or
// false; running out of memory is reported to the object's host as the catching operations
// report it, with the line "Exception in FILE(LINE): bad allocation", and any other failure is
// left as silent as it was, such as a stream that cannot open.
#pragma once

#include <exception>
#include <new>

#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/interfaces.h"

namespace cdroms {

#ifdef _WIN32
constexpr bool nothing_leaves_the_module = true;
#else
constexpr bool nothing_leaves_the_module = false;
#endif

// Runs `body`, a slot's whole work, and gives what it returns. On Windows a failure gives `none`
// instead; `file` and `line` name the slot in the report, where the call was written.
template <typename T, typename Body>
T at_edge(host* h, T none, Body&& body, const char* file = __builtin_FILE(),
          unsigned int line = __builtin_LINE()) noexcept(nothing_leaves_the_module) {
    if constexpr (!nothing_leaves_the_module) {
        (void)h, (void)none, (void)file, (void)line;
        return body();
    } else {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            report_exception(h, file, line, "bad allocation");
        } catch (...) {
        }
        return none;
    }
}

}  // namespace cdroms
