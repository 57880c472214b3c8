// The commands that read files, cat to standard output and cp to a local file, and those of the
// local side: lcd and lpwd, the directory local paths are read from.
#pragma once

#include "host/shell/shell_context.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

int cat_command(shell_context& c, const arguments& args);
int cp_command(shell_context& c, const arguments& args);
int lcd_command(shell_context& c, const arguments& args);
int lpwd_command(shell_context& c, const arguments& args);

}  // namespace shell
