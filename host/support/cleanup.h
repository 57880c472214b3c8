// What a program leaves behind when a signal ends it: nothing. The drive namespace, the images'
// mounts and a copy in progress (a part file, or a directory being filled) are removed by the
// signal handler itself, with async-signal-safe calls only. Every host program installs these
// handlers, so that each ends the same way.
//
// SIGTERM, SIGHUP, SIGQUIT and every other signal that ends a program and may be caught
// (SIGALRM, SIGUSR1, ...) clean up and end it at once: a signal never waits for an answer.
// SIGINT does the same, unless the program takes it as Ctrl-C for the command at hand (the
// shell): it then sets a flag that long operations look at (a copy stops, a question is
// answered Cancel). SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file over its
// size limit is a write error like any other. SIGKILL alone cannot be caught: it leaves the
// copy's .NAME.cdroms-part-* behind.
#pragma once

#include <string>

namespace host_support {

enum class ctrl_c { interrupts_the_command, ends_the_program };
void install_signal_handlers(ctrl_c interrupt);

// True once Ctrl-C was pressed since the last clear_interrupt().
bool interrupted();
void clear_interrupt();

// The drive namespace: a directory whose only entries are the drive links "A:" ... "Z:".
void remember_namespace(const std::string& directory);
void forget_namespace();

// A file that is being written and is not whole yet: `name` in the directory open as
// `directory`, removed through it wherever the directory has been moved. Several are known at
// once (a copy writes several files side by side): the answer is the one to forget, -1 when
// partial_slots are in use already (the file is then not known to the handler).
inline constexpr int partial_slots = 64;
int remember_partial_file(int directory, const std::string& name);
void forget_partial_file(int remembered);

// A directory that a copy is filling and that is not whole yet: `name` in the directory open as
// `directory`, removed through it with everything in it, as deep as a walk goes. Several are
// known at once, as files are.
int remember_partial_directory(int directory, const std::string& name);
void forget_partial_directory(int remembered);

// Removes the directory `name` of the directory open as `parent` with everything in it, as the
// handler removes what it knows of: no link followed, no mount entered, nothing deeper than a
// walk goes. True when it went.
bool remove_tree(int parent, const std::string& name);

// A private directory of the program's own that lives as long as it does (the copies the
// browser hands to other programs): removed with everything in it, as deep as a walk goes.
void remember_private_directory(const std::string& path);
void forget_private_directory();

}  // namespace host_support
