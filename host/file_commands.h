// The commands that read files: cat to standard output, cp to a local file.
#pragma once

#include "host/shell_context.h"

namespace shell {

int cat_command(shell_context& c, const arguments& args);
int cp_command(shell_context& c, const arguments& args);

}  // namespace shell
