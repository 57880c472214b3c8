// Directory listings, as the system gives them.

#include <cstddef>

#include "platform/windows/internal.h"

namespace platform {

namespace {

// The layer's record is the system's, field for field.
static_assert(sizeof(WIN32_FIND_DATAW) == sizeof(::WIN32_FIND_DATAW), "the listing's record is the system's");
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == offsetof(::WIN32_FIND_DATAW, nFileSizeHigh), "");
static_assert(offsetof(WIN32_FIND_DATAW, dwReserved0) == offsetof(::WIN32_FIND_DATAW, dwReserved0), "");
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == offsetof(::WIN32_FIND_DATAW, cFileName), "");
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == offsetof(::WIN32_FIND_DATAW, cAlternateFileName),
              "");

::WIN32_FIND_DATAW* system_record(WIN32_FIND_DATAW* data) { return reinterpret_cast<::WIN32_FIND_DATAW*>(data); }

}  // namespace

HANDLE FindFirstFileW(LPCWSTR file_name, WIN32_FIND_DATAW* find_data) {
    // The system reads through a null name or record.
    if (!file_name || !find_data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return ::FindFirstFileW(detail::wide(file_name), system_record(find_data));
}

BOOL FindNextFileW(HANDLE find_file, WIN32_FIND_DATAW* find_data) {
    if (!find_data) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return ::FindNextFileW(find_file, system_record(find_data));
}

BOOL FindClose(HANDLE find_file) { return ::FindClose(find_file); }

}  // namespace platform
