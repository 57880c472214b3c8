// The commands that look: drives, ls, cd, pwd, tree and stat.
#pragma once

#include "host/shell/shell_context.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

int drives_command(shell_context& c, const arguments& args);
int ls_command(shell_context& c, const arguments& args);
int cd_command(shell_context& c, const arguments& args);
int pwd_command(shell_context& c, const arguments& args);
int tree_command(shell_context& c, const arguments& args);
int stat_command(shell_context& c, const arguments& args);

// How a drive's label is shown: 'TEXT', the translated "No label" when it cannot be read, or -
// when there is no disc.
std::string label_text(const shell_context& c, char letter);

}  // namespace shell
