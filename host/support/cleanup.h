// What the program leaves behind when a signal ends it: nothing. The drive namespace and a copy
// in progress are removed by the signal handler itself, with async-signal-safe calls only.
//
// SIGINT does not end the program: it sets a flag that long operations look at (a copy stops,
// a question is answered Cancel). SIGTERM, SIGHUP, SIGQUIT and every other signal that ends a
// program and may be caught (SIGALRM, SIGUSR1, ...) clean up and end it. SIGPIPE and SIGXFSZ are
// ignored, so that a closed pipe or a file over its size limit is a write error like any other.
// SIGKILL alone cannot be caught: it leaves the copy's .NAME.cdroms-part-* file behind.
#pragma once

#include <string>

namespace shell {

void install_signal_handlers();

// True once Ctrl-C was pressed since the last clear_interrupt().
bool interrupted();
void clear_interrupt();

// The drive namespace: a directory whose only entries are the drive links "A:" ... "Z:".
void remember_namespace(const std::string& directory);
void forget_namespace();

// A file that is being written and is not whole yet.
void remember_partial_file(const std::string& path);
void forget_partial_file();

}  // namespace shell
