// The module's call context and its one way of reporting a failure.
#pragma once

#include <exception>

#include <QStringList>

#include "plugins/cdroms/interfaces.h"

namespace cdroms {

// The host that failure reports go to; null outside every operation.
extern host* current_host;

// Makes `h` the current host for the life of the scope. Scopes nest: each puts back the host
// that was current when it began.
class host_scope {
public:
    explicit host_scope(host* h) : previous_(current_host) { current_host = h; }
    ~host_scope() { current_host = previous_; }
    host_scope(const host_scope&) = delete;
    host_scope& operator=(const host_scope&) = delete;

private:
    host* previous_;
};

// Writes "Exception in FILE(LINE): TEXT\n" to the current host's log; nothing without one.
void report_exception(const char* file, unsigned int line, const char* text);

// The same for a caught exception. Running out of memory is reported as "bad allocation",
// whichever allocator ran out.
void report_exception(const char* file, unsigned int line, const std::exception& e);

// The two-character names (D:) of the machine's CD/DVD drives, in letter order.
QStringList list_cd_drives();

}  // namespace cdroms
