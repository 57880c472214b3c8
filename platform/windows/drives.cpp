// Drives and their volumes, as the system itself reports them.

#include "platform/windows/internal.h"

namespace platform {

using detail::dword;
using detail::wide;

// Bit 0 stands for A:, bit 1 for B: and so on, so a machine with only C: and D: gives 0xC. A
// result of 0 means failure, which list_cd_drives turns into an empty list.
DWORD GetLogicalDrives() { return ::GetLogicalDrives(); }

UINT GetDriveTypeA(LPCSTR root_path_name) { return ::GetDriveTypeA(root_path_name); }

// Both sizes count UTF-16 units, not bytes, and include room for the terminating null.
BOOL GetVolumeInformationW(LPCWSTR root_path_name, LPWSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPWSTR file_system_name,
                           DWORD file_system_name_size) {
    // The casts change only the pointers' types: the system writes straight into the caller's
    // memory, and a null output stays null.
    return ::GetVolumeInformationW(wide(root_path_name), wide(volume_name), volume_name_size, dword(serial_number),
                                   dword(max_component_length), dword(file_system_flags), wide(file_system_name),
                                   file_system_name_size);
}

// Narrow text needs no cast; only the DWORD outputs do.
BOOL GetVolumeInformationA(LPCSTR root_path_name, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
    return ::GetVolumeInformationA(root_path_name, volume_name, volume_name_size, dword(serial_number),
                                   dword(max_component_length), dword(file_system_flags), file_system_name,
                                   file_system_name_size);
}

}  // namespace platform
