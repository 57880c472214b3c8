// The system calls the module is written against: the system services and the runtime
// library's descriptor functions of 32-bit Windows, declared under the names they have there.
//
// One header, one backend per system: the build links the backend of the machine it builds
// for (platform/linux/ stands in for the calls on Linux). Everything lives in namespace
// `platform`, so the runtime's own declarations of the same names never collide with these.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PLATFORM_API
// The runtime's own headers spell some of the names below as macros (_osver, _fstati64, the
// _O_ and _S_ flags). They are read here, before this header's declarations, and those macros
// are put away, so that every file means these declarations by the names, whatever it
// includes and in which order. windows.h defines the DRIVE_ and ERROR_ names as macros too:
// a file that needs both includes this header first and reaches the system's by `::`.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#undef _osver
#undef _fstati64
#undef _wstati64
#undef _S_IFDIR
#undef _S_IEXEC
#undef _O_RDONLY
#undef _O_WRONLY
#undef _O_RDWR
#undef _O_APPEND
#undef _O_CREAT
#undef _O_TRUNC
#undef _O_EXCL
#undef _O_TEXT
#undef _O_BINARY
#undef _S_IREAD
#undef _S_IWRITE
#undef _S_IFCHR
#undef _S_IFREG
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif

namespace platform {

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WCHAR = std::uint16_t;  // a UTF-16 unit, whatever width the compiler gives wchar_t
using LPCSTR = const char*;
using LPSTR = char*;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPDWORD = DWORD*;
using HANDLE = void*;

// ---- System services -------------------------------------------------------------------

// Result codes of GetDriveTypeA.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// Error codes left for GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_BAD_LENGTH = 24;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_ROOT = 144;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_UNRECOGNIZED_VOLUME = 1005;

// Bit set of existing drives: bit 0 for A:, bit 1 for B:, ... bit 25 for Z:.
PLATFORM_API DWORD GetLogicalDrives();

// Type of the drive named by "D:" or "D:\" (either case); DRIVE_NO_ROOT_DIR for anything that
// names no drive; null asks about the drive of the current directory.
PLATFORM_API UINT GetDriveTypeA(LPCSTR root_path_name);

// Label and file-system facts of the volume whose root is given ("D:\"; null: the root of the
// current directory). Every output may be null; the two texts are written NUL-terminated when
// they fit their room (in characters). Nonzero on success; 0 when the drive holds no readable
// volume or the name is no root (ERROR_DIR_NOT_ROOT for a directory below one).
PLATFORM_API BOOL GetVolumeInformationW(LPCWSTR root_path_name, LPWSTR volume_name, DWORD volume_name_size,
                                        LPDWORD serial_number, LPDWORD max_component_length,
                                        LPDWORD file_system_flags, LPWSTR file_system_name,
                                        DWORD file_system_name_size);
// A bit of GetVolumeInformation's file system flags: the volume keeps each file's permissions
// (on the Linux stand-in: the disc records owners' modes, as Rock Ridge and UDF do; plain ISO
// 9660 and Joliet record none).
constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
PLATFORM_API BOOL GetVolumeInformationA(LPCSTR root_path_name, LPSTR volume_name, DWORD volume_name_size,
                                        LPDWORD serial_number, LPDWORD max_component_length,
                                        LPDWORD file_system_flags, LPSTR file_system_name,
                                        DWORD file_system_name_size);

// Full path of `file_name` by the system's rules: '/' read as '\', "." and ".." folded, relative
// and drive-relative paths completed from the current directory. With too little room (0 among
// it) the result is the room needed, terminator included, and nothing is written; otherwise the
// length written, terminator not counted. 0 on failure.
PLATFORM_API DWORD GetFullPathNameW(LPCWSTR file_name, DWORD buffer_length, LPWSTR buffer, LPWSTR* file_part);

PLATFORM_API DWORD GetLastError();

// ---- Directory listings ------------------------------------------------------------------

constexpr DWORD MAX_PATH = 260;

// What a failed call that hands out a handle returns.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Attribute bits of a listed entry.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x0004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x0400;

// The reparse tag of a symbolic link, in dwReserved0 of an entry with FILE_ATTRIBUTE_REPARSE_POINT.
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// One entry of a listing.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// Lists the entries of a directory that match the last component of `file_name` ("D:\docs\*":
// every entry; '*' and '?' are the wildcards). Fills `find_data` with the first entry and
// returns the handle that FindNextFileW reads on, or INVALID_HANDLE_VALUE: ERROR_FILE_NOT_FOUND
// when the directory holds no match (as a root without entries; every other directory holds "."
// and ".."), ERROR_PATH_NOT_FOUND when the directory does not exist, ERROR_NOT_READY when its
// drive holds no disc, another code when it cannot be read.
PLATFORM_API HANDLE FindFirstFileW(LPCWSTR file_name, WIN32_FIND_DATAW* find_data);

// The next entry: nonzero, or 0 with ERROR_NO_MORE_FILES once all were given; any other code
// means the directory could not be read to its end.
PLATFORM_API BOOL FindNextFileW(HANDLE find_file, WIN32_FIND_DATAW* find_data);

// Ends a listing. 0 with ERROR_INVALID_HANDLE for a handle that is none.
PLATFORM_API BOOL FindClose(HANDLE find_file);

// ---- Runtime library ---------------------------------------------------------------------

// Open flags of _open and _wopen.
constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;

// Permission modes for _O_CREAT, and the permission bits of a record's st_mode.
constexpr int _S_IREAD = 0x0100;
constexpr int _S_IWRITE = 0x0080;
constexpr int _S_IEXEC = 0x0040;

// The kind of file in a record's st_mode.
constexpr int _S_IFCHR = 0x2000;
constexpr int _S_IFDIR = 0x4000;
constexpr int _S_IFREG = 0x8000;

// The record _fstati64 fills. The times are seconds since 1970.
struct stat_i64 {
    std::uint32_t st_dev;
    std::uint16_t st_ino;
    std::uint16_t st_mode;
    std::int16_t st_nlink;
    std::int16_t st_uid;
    std::int16_t st_gid;
    std::uint32_t st_rdev;
    std::int64_t st_size;
    std::int64_t access_time;
    std::int64_t modification_time;
    std::int64_t change_time;
};

// Descriptor functions: -1 (or -1 as a 64-bit offset) with errno on failure. The origins of
// _lseeki64 are SEEK_SET, SEEK_CUR and SEEK_END (0, 1, 2 on every system). A descriptor of a
// file on a disc that was taken out reads on at its position once the same disc is back: the
// file is opened again by its path, and only the same file of the same volume is read.
PLATFORM_API int _open(const char* file_name, int oflag, int pmode);
PLATFORM_API int _wopen(const WCHAR* file_name, int oflag, int pmode);
PLATFORM_API int _read(int fd, void* buffer, unsigned int count);
PLATFORM_API std::int64_t _lseeki64(int fd, std::int64_t offset, int origin);
PLATFORM_API int _fstati64(int fd, stat_i64* record);
PLATFORM_API int _close(int fd);

// The record of the file or directory a path names, a link followed as an open follows it
// (ENOENT for one that leads nowhere or out of the volume), its kind _S_IFREG or _S_IFDIR.
// The system's runtime gives the owner's permissions to group and others alike; the Linux
// stand-in gives the nine permission bits the disc records (a disc that records none shows
// its file system's own, and its volume does not say FILE_PERSISTENT_ACLS). -1 with errno.
PLATFORM_API int _wstati64(const WCHAR* path, stat_i64* record);

// The OS version word: the build number, with bit 0x8000 set on the 95/98/Me family.
extern PLATFORM_API unsigned int _osver;

// The test every caller makes of the OS version word: below 0x8000 (compared unsigned) is the
// NT family, anything else the older 95/98/Me family.
inline bool nt_family(unsigned int osver) { return osver < 0x8000u; }

// UTF-16 text to the multibyte form of the current character-type locale (setlocale). Writes
// at most `room` bytes, and the terminator only when it fits; returns the bytes written without
// the terminator, or (size_t)-1 with errno EILSEQ when a character has no form there. With a
// null `dst` it counts the bytes the whole text needs.
PLATFORM_API std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t room);

}  // namespace platform
