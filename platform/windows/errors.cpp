// The error code the system services leave, kept by the system itself, a thread at a time.

#include "platform/windows/internal.h"

namespace platform {

DWORD GetLastError() { return ::GetLastError(); }

}  // namespace platform
