// The runtime library's descriptor functions, as the system's runtime (msvcrt) provides them.

#include "platform/platform.h"

#include <cerrno>

namespace platform {

// The runtime reads through null names and records instead of refusing them; here they are
// refused as bad arguments, as the descriptor functions refuse their other bad arguments.

int _open(const char* file_name, int oflag, int pmode) {
    if (!file_name) {
        errno = EINVAL;
        return -1;
    }
    return ::_open(file_name, oflag, pmode);
}

int _wopen(const WCHAR* file_name, int oflag, int pmode) {
    if (!file_name) {
        errno = EINVAL;
        return -1;
    }
    static_assert(sizeof(WCHAR) == sizeof(wchar_t), "a UTF-16 unit is the runtime's wide character");
    return ::_wopen(reinterpret_cast<const wchar_t*>(file_name), oflag, pmode);
}

int _read(int fd, void* buffer, unsigned int count) { return ::_read(fd, buffer, count); }

std::int64_t _lseeki64(int fd, std::int64_t offset, int origin) { return ::_lseeki64(fd, offset, origin); }

int _fstati64(int fd, stat_i64* record) {
    if (!record) {
        errno = EINVAL;
        return -1;
    }
    struct ::_stati64 st;
    const int result = ::_fstati64(fd, &st);
    if (result != 0) return result;
    *record = stat_i64{};
    record->st_dev = static_cast<std::uint32_t>(st.st_dev);
    record->st_ino = st.st_ino;
    record->st_mode = st.st_mode;
    record->st_nlink = st.st_nlink;
    record->st_uid = st.st_uid;
    record->st_gid = st.st_gid;
    record->st_rdev = static_cast<std::uint32_t>(st.st_rdev);
    record->st_size = st.st_size;
    record->access_time = st.st_atime;
    record->modification_time = st.st_mtime;
    record->change_time = st.st_ctime;
    return 0;
}

int _close(int fd) { return ::_close(fd); }

}  // namespace platform
