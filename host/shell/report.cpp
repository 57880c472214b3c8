#include "host/shell/report.h"

#include "host/support/text.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

void report(std::FILE* err, const std::string& message, bool with_program_name) {
    std::fprintf(err, "%s%s\n", with_program_name ? "cdroms-shell: " : "", printable(message).c_str());
    std::fflush(err);
}

}  // namespace shell
