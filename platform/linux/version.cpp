// The OS version word the machine reports: the NT family's unless the machine chooses the older
// family (platform::machine::choose_family).

#include "platform/linux/internal.h"

namespace platform {

unsigned int _osver = detail::nt_osver;

}  // namespace platform
