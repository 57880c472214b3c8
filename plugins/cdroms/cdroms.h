// The module's call context and its one way of reporting a failure.
#pragma once

#include <cstdint>
#include <exception>

#include <QStringList>

#include "plugins/cdroms/interfaces.h"

namespace cdroms {

// What flags() answers: one constant for the root and the drives, another for the directories
// and files of a disc. The host gives the bits their meaning.
constexpr std::int32_t root_and_drive_flags = 4;
constexpr std::int32_t disc_entry_flags = 5;

// A failure that has nothing more to say: a directory that cannot be listed, a file that cannot
// be opened, a path without a drive. Hosts see the runtime's own text for it in the log
// ("std::exception"), as they always have, so it carries no message of its own.
[[noreturn]] void fail_plainly();

// Writes "Exception in FILE(LINE): TEXT\n" to the log of `h`, the host of the object whose
// operation failed; nothing without one. Each object reports through the host it holds, so
// threads that use objects of their own never share a report's way out.
void report_exception(host* h, const char* file, unsigned int line, const char* text);

// The same for a caught exception. Running out of memory is reported as "bad allocation",
// whichever allocator ran out.
void report_exception(host* h, const char* file, unsigned int line, const std::exception& e);

// The host's translation of `english`, for the texts the module builds (a drive's name, "No
// label", the disc question). A null answer is the host's fault; it is taken as no translation,
// so that no name goes without its words and a failed read never ends without asking.
QString translated(host* h, const char* english);

// The two-character names (D:) of the machine's CD/DVD drives, in letter order.
QStringList list_cd_drives();

}  // namespace cdroms
