// Local paths as the user types them: read from the directory the program started in, never
// from the drive namespace the program works in.
#pragma once

#include <string>

namespace host_support {

// `path` made full: as it is when it starts with '/', otherwise below `start`; "~" and "~/..."
// are below the user's home ($HOME), "~name/..." below that user's, as shells read them.
std::string absolute_from(const std::string& start, const std::string& path);

}  // namespace host_support
