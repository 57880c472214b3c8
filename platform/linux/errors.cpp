// The error code the system services leave for GetLastError, kept a thread at a time.

#include "platform/linux/internal.h"

namespace platform {
namespace detail {
namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

void set_last_error(DWORD code) { last_error = code; }

}  // namespace detail

DWORD GetLastError() { return detail::last_error; }

}  // namespace platform
