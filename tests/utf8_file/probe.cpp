// A small loadable object with its own copy of the opening code, so that a test can load it
// after choosing the system family, as a host loads the module.
#include "utf8_file/utf8_file.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT bool probe_use_wide_api() { return utf8_file::use_wide_api; }

PROBE_EXPORT int probe_open_utf8(const char* path, int oflag, int pmode) {
    return utf8_file::open_utf8(path, oflag, pmode);
}
