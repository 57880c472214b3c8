// How the program says what failed: one line on standard error, "cdroms-shell: " before it
// unless the user is at the prompt and knows who speaks.
#pragma once

#include <cstdio>
#include <string>

namespace shell {

// The streams a command writes to: its output and its messages.
struct streams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Writes `message`, made printable, as one line on `err`.
void report(std::FILE* err, const std::string& message, bool with_program_name = true);

}  // namespace shell
