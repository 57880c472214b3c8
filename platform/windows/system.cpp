// The system services, as the system itself provides them.
//
// platform.h comes first: windows.h spells the DRIVE_ and ERROR_ names as macros, and the
// system's functions are reached by `::` below.

#include "platform/platform.h"

#include <windows.h>

namespace platform {

// The casts below rest on this: with a 4-byte wchar_t, a buffer of 10 units would be 20 bytes to
// the caller but 40 to the system, which could write past its end.
static_assert(sizeof(WCHAR) == sizeof(wchar_t), "a UTF-16 unit is the system's wide character");
static_assert(sizeof(DWORD) == sizeof(::DWORD), "a DWORD is 32 bits");

namespace {

// Nothing is copied, so the result is valid only as long as the caller's text, and null stays
// null.
const wchar_t* wide(LPCWSTR text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* wide(LPWSTR text) { return reinterpret_cast<wchar_t*>(text); }
::DWORD* dword(LPDWORD value) { return reinterpret_cast<::DWORD*>(value); }

}  // namespace

DWORD GetLogicalDrives() { return ::GetLogicalDrives(); }

UINT GetDriveTypeA(LPCSTR root_path_name) { return ::GetDriveTypeA(root_path_name); }

BOOL GetVolumeInformationW(LPCWSTR root_path_name, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                           DWORD file_system_name_size) {
    // The const overload of wide() takes the root path, the writable one the two output buffers.
    return ::GetVolumeInformationW(wide(root_path_name), wide(volume_name), volume_name_size, dword(serial_number),
                                   dword(max_component_length), dword(file_system_flags), wide(file_system_name),
                                   file_system_name_size);
}

BOOL GetVolumeInformationA(LPCSTR root_path_name, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
    return ::GetVolumeInformationA(root_path_name, volume_name, volume_name_size, dword(serial_number),
                                   dword(max_component_length), dword(file_system_flags), file_system_name,
                                   file_system_name_size);
}

// A result below buffer_length is the length without the null; a larger one is the room needed
// with it. For a four-unit path, a buffer of 5 gives 4 and a buffer of 4 gives 5.
DWORD GetFullPathNameW(LPCWSTR file_name, DWORD buffer_length, LPWSTR buffer, LPWSTR* file_part) {
    // Some versions of the system read through a null name.
    if (!file_name) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The system fills a pointer of its own type here, so the caller's LPWSTR is never accessed as
    // a wchar_t*.
    wchar_t* part = nullptr;
    const ::DWORD result = ::GetFullPathNameW(wide(file_name), buffer_length, wide(buffer), file_part ? &part : nullptr);
    // This points into the caller's buffer, or is null when the system set no file part.
    if (file_part) *file_part = reinterpret_cast<LPWSTR>(part);
    return result;
}

// Read it right after the failed call, since later system calls on the thread may replace the
// code.
DWORD GetLastError() { return ::GetLastError(); }

}  // namespace platform
