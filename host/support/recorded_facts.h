// What a disc records of an entry beside its bytes, its mode and its times, and the copy's
// keeping of them: every host learns them here, from the system's own record of the walked path
// (platform::_wstati64, the seam the module reads the disc through), never from the module,
// whose items carry neither.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/support/tree_path.h"

namespace host_support {

// What a copy keeps of what the disc records (`--no-preserve=mode,timestamps` opts out).
struct preserved {
    bool mode = true;
    bool timestamps = true;
};

// Reads a `--no-preserve` list ("mode", "timestamps", "all", comma-separated) into `keep`;
// false, with the word refused in `error`, for one it does not know.
bool no_preserve(const std::string& list, preserved& keep, std::string& error);

struct recorded_facts {
    bool directory = false;
    // The permission bits the disc records; none for a disc that records none (ISO 9660 or
    // Joliet without Rock Ridge), whose copies get the user's defaults.
    std::optional<mode_t> mode;
    // Seconds since 1970, UTC; none when the entry cannot be looked at.
    std::optional<std::int64_t> modified;
    std::int64_t accessed = 0;
};

// Whether the disc in `drive` ("D:") records its entries' modes: its volume says so
// (FILE_PERSISTENT_ACLS; ISO 9660 and Joliet without Rock Ridge record none).
bool records_modes(const std::string& drive);

// What the disc records of the entry at `where` (a drive and the names below it); the second
// for a caller that asked records_modes of its drive already.
recorded_facts recorded_of(const location& where);
recorded_facts recorded_of(const location& where, bool modes_recorded);

// The mode a copy of it is made with: the recorded permission bits less the umask (never a
// set-user-ID, set-group-ID or sticky bit), or 0644 (0755 for a directory) less the umask
// where the disc records none or the mode is not kept.
mode_t copy_mode(const recorded_facts& facts, const preserved& keep);

// Gives the file open as `fd` the recorded times; 0 or the error. Nothing where they are not
// kept or not known.
int set_recorded_times(int fd, const recorded_facts& facts, const preserved& keep);
// The same for the entry `name` of the directory open as `directory`, a link never followed.
int set_recorded_times_at(int directory, const std::string& name, const recorded_facts& facts, const preserved& keep);

// A date in local time as the shell shows it: "2019-03-14 09:26" (`ls -l`), with the seconds
// "2019-03-14 09:26:53" (`stat`); the same in every language.
std::string date_text(std::int64_t seconds, bool with_seconds);

}  // namespace host_support
