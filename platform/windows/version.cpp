// The runtime's OS version word.

#include "platform/platform.h"
#include "platform/start_up.h"

namespace platform {

// The runtime's word, copied before any other start-up code of the program or module reads
// ours: 101 is the earliest priority a program may claim.
unsigned int _osver = 0;

namespace {

__attribute__((constructor(start_up::runtime_and_new_handler))) void copy_osver() {
    _osver = *__MINGW_IMP_SYMBOL(_osver);
}

}  // namespace

}  // namespace platform
