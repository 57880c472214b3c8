// The runtime library's descriptor functions, as the system's runtime (msvcrt) provides them.
//
// One thing is added to them: a descriptor outlives its disc's absence. A handle of a file on a
// volume that was dismounted (the disc taken out, a mount ended) stays dead even after the same
// disc is back. So the layer remembers, for every descriptor it opened, the file's path, how it
// was opened, which file of which volume it is, and its position; when a read through the
// descriptor fails, it opens the path again, makes sure that it found the same file of the same
// volume, puts the new file under the same descriptor number and reads on at the position it
// kept. The caller sees one descriptor throughout.

#include "platform/windows/internal.h"

#include <io.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

namespace platform {
namespace {

// What tells a file apart from every other: the volume's serial number and the file's index on
// it; its size and last write, so that a file written anew in its place is not taken for it.
struct file_identity {
    ::DWORD volume = 0;
    ::DWORD index_high = 0;
    ::DWORD index_low = 0;
    ::DWORD size_high = 0;
    ::DWORD size_low = 0;
    ::FILETIME written{};

    bool operator==(const file_identity& other) const {
        return volume == other.volume && index_high == other.index_high && index_low == other.index_low &&
               size_high == other.size_high && size_low == other.size_low &&
               written.dwLowDateTime == other.written.dwLowDateTime &&
               written.dwHighDateTime == other.written.dwHighDateTime;
    }
};

bool identity_of(int fd, file_identity& out) {
    const intptr_t handle = ::_get_osfhandle(fd);
    ::BY_HANDLE_FILE_INFORMATION info;
    if (handle == -1 || !::GetFileInformationByHandle(reinterpret_cast<::HANDLE>(handle), &info)) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.index_high = info.nFileIndexHigh;
    out.index_low = info.nFileIndexLow;
    out.size_high = info.nFileSizeHigh;
    out.size_low = info.nFileSizeLow;
    out.written = info.ftLastWriteTime;
    return true;
}

// A descriptor the layer opened. The path is kept as it was given: in UTF-16, or in the code
// page for the narrow open.
struct kept_file {
    std::wstring wide_path;
    std::string narrow_path;
    bool wide = true;
    int oflag = 0;
    int pmode = 0;
    file_identity identity;
    std::int64_t position = 0;
    // A positioning call the dead handle refused: the next read goes to the file opened again.
    bool must_reopen = false;
};

// The table of kept descriptors. Its lock is held only to find, add or remove an entry: an
// entry itself is used by the one thread that uses its descriptor, as the runtime's are.
std::mutex& table_lock() {
    static std::mutex lock;
    return lock;
}
std::map<int, std::unique_ptr<kept_file>>& table() {
    static std::map<int, std::unique_ptr<kept_file>> kept;
    return kept;
}

kept_file* kept(int fd) {
    std::lock_guard<std::mutex> hold(table_lock());
    const auto found = table().find(fd);
    return found == table().end() ? nullptr : found->second.get();
}

// What the layer keeps of a file it is about to open; null without the memory for it.
template <typename Char>
std::unique_ptr<kept_file> remembered(const Char* path, int oflag, int pmode) {
    try {
        auto file = std::make_unique<kept_file>();
        if constexpr (std::is_same_v<Char, wchar_t>) {
            file->wide_path = path;
        } else {
            file->narrow_path = path;
            file->wide = false;
        }
        // Opened again, the file is opened as it is: never created, emptied or refused as there.
        file->oflag = oflag & ~(_O_CREAT | _O_TRUNC | _O_EXCL);
        file->pmode = pmode;
        return file;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Opens `path` and remembers the descriptor. Without the memory to remember it, the open fails
// as out of memory rather than give a descriptor that could not read on after a disc change.
template <typename Char, typename Open>
int open_kept(const Char* path, int oflag, int pmode, Open&& open) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    std::unique_ptr<kept_file> file = remembered(path, oflag, pmode);
    if (!file) {
        errno = ENOMEM;
        return -1;
    }
    const int fd = open(path, oflag, pmode);
    // A device or a pipe has no file index: such a descriptor is the runtime's as it is.
    if (fd == -1 || !identity_of(fd, file->identity)) return fd;
    try {
        std::lock_guard<std::mutex> hold(table_lock());
        table()[fd] = std::move(file);
    } catch (const std::bad_alloc&) {
        ::_close(fd);
        errno = ENOMEM;
        return -1;
    }
    return fd;
}

// Opens the kept file's path again and, when it is the same file of the same volume, puts it
// under `fd` at the kept position. False, with errno as the failed read left it, otherwise.
bool reopen(int fd, kept_file& file) {
    const int saved = errno;
    const int again = file.wide ? ::_wopen(file.wide_path.c_str(), file.oflag, file.pmode)
                                : ::_open(file.narrow_path.c_str(), file.oflag, file.pmode);
    if (again == -1) {
        errno = saved;
        return false;
    }
    file_identity found;
    const bool same = identity_of(again, found) && found == file.identity;
    const bool moved = same && ::_dup2(again, fd) == 0;
    ::_close(again);
    if (!moved || ::_lseeki64(fd, file.position, SEEK_SET) != file.position) {
        errno = saved;
        return false;
    }
    file.must_reopen = false;
    return true;
}

}  // namespace

// The runtime reads through null names and records instead of refusing them; here they are
// refused as bad arguments, as the descriptor functions refuse their other bad arguments.

int _open(const char* file_name, int oflag, int pmode) {
    return open_kept(file_name, oflag, pmode, [](const char* name, int flags, int mode) {
        return ::_open(name, flags, mode);
    });
}

int _wopen(const WCHAR* file_name, int oflag, int pmode) {
    static_assert(sizeof(WCHAR) == sizeof(wchar_t), "a UTF-16 unit is the runtime's wide character");
    return open_kept(file_name ? detail::wide(file_name) : nullptr, oflag, pmode,
                     [](const wchar_t* name, int flags, int mode) { return ::_wopen(name, flags, mode); });
}

int _read(int fd, void* buffer, unsigned int count) {
    kept_file* file = kept(fd);
    int n = file && file->must_reopen ? -1 : ::_read(fd, buffer, count);
    if (n == -1 && file && reopen(fd, *file)) n = ::_read(fd, buffer, count);
    if (n > 0 && file) file->position += n;
    return n;
}

std::int64_t _lseeki64(int fd, std::int64_t offset, int origin) {
    const std::int64_t at = ::_lseeki64(fd, offset, origin);
    kept_file* file = kept(fd);
    if (!file) return at;
    if (at != -1) {
        file->position = at;
        file->must_reopen = false;
        return at;
    }
    // A handle that died with its volume may refuse even to move. The position is the layer's
    // own, so a move from the start or from the position is kept, and the file is opened again
    // at the next read; a move from the end needs the file.
    const std::int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? file->position : -1;
    if (base == -1 || (offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
    file->position = base + offset;
    file->must_reopen = true;
    return file->position;
}

namespace {

// The runtime's record as platform.h spells it.
template <typename Record>
void fill_record(const Record& st, stat_i64& record) {
    record = stat_i64{};
    record.st_dev = static_cast<std::uint32_t>(st.st_dev);
    record.st_ino = st.st_ino;
    record.st_mode = st.st_mode;
    record.st_nlink = st.st_nlink;
    record.st_uid = st.st_uid;
    record.st_gid = st.st_gid;
    record.st_rdev = static_cast<std::uint32_t>(st.st_rdev);
    record.st_size = st.st_size;
    record.access_time = st.st_atime;
    record.modification_time = st.st_mtime;
    record.change_time = st.st_ctime;
}

}  // namespace

int _fstati64(int fd, stat_i64* record) {
    if (!record) {
        errno = EINVAL;
        return -1;
    }
    // The 64-bit runtime's headers spell _fstati64 as _fstat64 (a macro platform.h put away).
#ifdef _WIN64
    struct ::_stat64 st;
    const int result = ::_fstat64(fd, &st);
#else
    struct ::_stati64 st;
    const int result = ::_fstati64(fd, &st);
#endif
    if (result != 0) return result;
    fill_record(st, *record);
    return 0;
}

int _wstati64(const WCHAR* path, stat_i64* record) {
    if (!path || !record) {
        errno = EINVAL;
        return -1;
    }
#ifdef _WIN64
    struct ::_stat64 st;
    const int result = ::_wstat64(reinterpret_cast<const wchar_t*>(path), &st);
#else
    struct ::_stati64 st;
    const int result = ::_wstati64(reinterpret_cast<const wchar_t*>(path), &st);
#endif
    if (result != 0) return result;
    fill_record(st, *record);
    return 0;
}

int _close(int fd) {
    {
        std::lock_guard<std::mutex> hold(table_lock());
        table().erase(fd);
    }
    return ::_close(fd);
}

}  // namespace platform
