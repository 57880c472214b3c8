// The temporary folders a program keeps while it lives (the drive namespace, the browser's
// private copies), and those of programs that were killed before they could remove their own.
//
// Each such folder holds a lock (flock) on itself for as long as its program lives, and says so
// by its mode. A folder of ours whose lock can be taken was left by a program that ended
// without removing it (SIGKILL, a power cut): the next start of either program removes it,
// with everything in it.
#pragma once

#include <string>

namespace host_support {

// The temporary directory the folders are made in: $TMPDIR when it is a full path, else /tmp.
std::string temporary_directory();

// A new folder PREFIX-XXXXXX (mkdtemp's: mode 0700, a name no one can guess) in the temporary
// directory, locked: its descriptor, held for as long as the folder lives, and its full path in
// `path`; -1 with errno set when it cannot be made.
int make_live_folder(const std::string& prefix, std::string& path);

// Removes the folders of ours (cdroms-shell-*, cdroms-browser-*, cdroms-browser-copies-*) in
// the temporary directory that no live program holds: only the user's own, removed without
// following a link or entering a mount.
void remove_folders_left_behind();

}  // namespace host_support
