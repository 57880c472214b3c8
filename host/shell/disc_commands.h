// The commands that change discs: eject and insert.
#pragma once

#include "host/shell/shell_context.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

int eject_command(shell_context& c, const arguments& args);
int insert_command(shell_context& c, const arguments& args);

}  // namespace shell
