// Text in the user's code page, as the system's runtime (msvcrt) converts it.

#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>

namespace platform {

std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t room) {
    if (!src) {
        errno = EINVAL;
        return static_cast<std::size_t>(-1);
    }
    return ::wcstombs(dst, reinterpret_cast<const wchar_t*>(src), room);
}

}  // namespace platform
