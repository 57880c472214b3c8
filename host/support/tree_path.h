// Places in the tree the module contributes, written as the toolkit writes them.
//
//   /               the branch itself, "CD/DVD Drives", whose entries are the drives
//   D:  or  D:/     the root of the disc in drive D:
//   D:/docs/a.txt   an entry on that disc
//
// A path that starts with neither '/' nor a drive is taken from the current place; "." and ".."
// are folded away as they are read (".." of a drive is the branch itself), and empty parts
// ("D://docs") are ignored. '\' separates as '/' does, and "D:docs" is D:/docs, as the system
// reads them. Names are UTF-8 and may hold anything but '/' and '\'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host_support {

// The branch is the empty location; otherwise the first part is a drive ("D:", upper case) and
// the rest are names of entries below its root.
using location = std::vector<std::string>;

// True for "D:", "d:" (a letter and a colon).
bool is_drive_name(std::string_view text);

// Reads `text` from the place `from`. False, with `error` set, when the text is not UTF-8 or
// names something below the branch that is not a drive ("/docs").
bool parse_location(std::string_view text, const location& from, location& out, std::string& error);

// "/", "D:/", "D:/docs/a.txt".
std::string location_text(const location& where);

}  // namespace host_support
