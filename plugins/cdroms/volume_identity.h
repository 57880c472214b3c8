// Which drive a file of a disc is on, and the label of the disc in it.
#pragma once

#include <QString>

namespace cdroms {

// Sets `drive` to the first two bytes of `path` (UTF-8, "D:/docs/a.txt" gives "D:"), then asks
// the system for the label of the volume in that drive: on success `label` is the label (empty,
// never null, for a disc without one); on failure it is left as it was. Throws std::exception,
// touching neither output, when `path` does not start with a drive letter and a colon. Where
// `audio_cd` is given, it says whether the volume's file system is an audio CD's (CDDA), whose
// label, where it has none, the module names in the host's language.
void read_volume_identity(const char* path, QString& drive, QString& label, bool* audio_cd = nullptr);

}  // namespace cdroms
