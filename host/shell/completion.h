// Tab completion: what the word being typed may become, from the command table, the tree as
// the module shows it, the attached drives and the local directories.
#pragma once

#include <string>
#include <vector>

#include "host/shell/shell_context.h"
#include "host/shell/words.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

// Whole words, unquoted; a container's ends in '/'.
std::vector<std::string> complete(const shell_context& c, const partial_line& line);

}  // namespace shell
