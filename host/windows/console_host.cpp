#include "host/windows/console_host.h"

#include <cstdio>
#include <string>

#include "host/windows/console_text.h"

namespace windows_host {

// Nothing here may throw into the module: a text that cannot be shown is lost.
void console_host::log(const char* text) {
    try {
        write_text(stderr, text);
    } catch (...) {
    }
    std::fflush(stderr);
}

bool console_host::ask(const char* question) {
    try {
        write_text(stderr, std::string(question) + " [OK/Cancel] ");
    } catch (...) {
    }
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fputs("Cancel\n", stderr);
        ++cancelled_;
        return false;
    }
    const char first = line[0];
    const bool ok = first == 'o' || first == 'O' || first == 'y' || first == 'Y';
    if (!ok) ++cancelled_;
    return ok;
}

}  // namespace windows_host
