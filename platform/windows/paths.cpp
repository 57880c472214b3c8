// Full paths, as the system completes them.

#include "platform/windows/internal.h"

namespace platform {

using detail::wide;

DWORD GetFullPathNameW(LPCWSTR file_name, DWORD buffer_length, LPWSTR buffer, LPWSTR* file_part) {
    // Some versions of the system read through a null name.
    if (!file_name) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    wchar_t* part = nullptr;
    const ::DWORD result = ::GetFullPathNameW(wide(file_name), buffer_length, wide(buffer), file_part ? &part : nullptr);
    if (file_part) *file_part = reinterpret_cast<LPWSTR>(part);
    return result;
}

}  // namespace platform
