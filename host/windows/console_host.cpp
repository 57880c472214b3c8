#include "host/windows/console_host.h"

#include <cstdio>

namespace windows_host {

void console_host::log(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

bool console_host::ask(const char* question) {
    std::fprintf(stderr, "%s [OK/Cancel] ", question);
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fputs("Cancel\n", stderr);
        return false;
    }
    const char first = line[0];
    return first == 'o' || first == 'O' || first == 'y' || first == 'Y';
}

}  // namespace windows_host
