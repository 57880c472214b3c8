// The commands of discs: eject, insert, and info on what a drive holds.
#pragma once

#include "host/shell/shell_context.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

int eject_command(shell_context& c, const arguments& args);
int insert_command(shell_context& c, const arguments& args);
// What a drive holds and what its disc image says of itself (the track it shows, its damaged
// entries).
int info_command(shell_context& c, const arguments& args);

}  // namespace shell
