// The program's exit statuses.
#pragma once

namespace host_support {

inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;       // a command failed: no such path, a refused read, ...
inline constexpr int status_usage = 2;        // bad options, an unknown command, bad arguments
inline constexpr int status_setup = 3;        // the module, the namespace or a catalogue is missing
inline constexpr int status_interrupted = 130;  // Ctrl-C stopped a command
inline constexpr int status_broken_pipe = 141;  // the reader of standard output went away

}  // namespace host_support
