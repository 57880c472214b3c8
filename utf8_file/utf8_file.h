// Opening files by UTF-8 path through the runtime's descriptor functions, on both system
// families: by UTF-16 name on the NT family, where paths longer than 244 units are lifted past
// the ordinary length limit, and by a name in the user's multibyte code page on the older
// family. Failures are reported as the runtime reports them: -1 and errno.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "platform/platform.h"
#include "utf8_file/utf8.h"

namespace utf8_file {

// True on the NT family: the runtime's OS version word is below 0x8000. Computed once while the
// module is loaded (after its new-handler is in place) and never changed afterwards.
extern const bool& use_wide_api;

// Owns one heap block holding a converted, NUL-terminated path: 16-bit units for a wide path,
// bytes for a narrow one. Ownership passes from one buffer to another only by exchanging their
// fields; the buffer given up is left empty. Releasing the block leaves errno as it was, so that
// the error of a failed open survives the clean-up.
template <typename Unit>
class path_buffer {
public:
    path_buffer() noexcept = default;

    // An uninitialised block of `size` elements; throws std::bad_alloc.
    explicit path_buffer(std::uint32_t size) : size_(size), data_(new Unit[size]) {}

    path_buffer(path_buffer&& other) noexcept { swap(other); }
    path_buffer(const path_buffer&) = delete;
    path_buffer& operator=(const path_buffer&) = delete;
    path_buffer& operator=(path_buffer&&) = delete;

    ~path_buffer() { release(); }

    void swap(path_buffer& other) noexcept {
        const std::uint32_t size = size_;
        Unit* data = data_;
        size_ = other.size_;
        data_ = other.data_;
        other.size_ = size;
        other.data_ = data;
    }

    // Frees the block (nothing when empty) and leaves the buffer empty; errno is kept.
    void release() noexcept {
        if (data_ == nullptr) return;
        const int saved = errno;
        delete[] data_;
        errno = saved;
        data_ = nullptr;
        size_ = 0;
    }

    // Elements allocated, terminator included; 0 when empty.
    std::uint32_t size() const noexcept { return size_; }
    Unit* data() const noexcept { return data_; }

private:
    std::uint32_t size_ = 0;
    Unit* data_ = nullptr;
};

using wide_buffer = path_buffer<std::uint16_t>;
using narrow_buffer = path_buffer<char>;

// A path that cannot be converted: invalid UTF-8, a character the code page lacks, a full path
// the system cannot give.
class cvt_error : public std::exception {
public:
    cvt_error() noexcept = default;
    ~cvt_error() override;
    const char* what() const noexcept override;  // "convertion error"
};

// Opens `path` (UTF-8, '/' or '\' as separators) as _open does: `oflag` is a set of _O_* flags,
// and the permission mode is a third argument, read only when `oflag` holds _O_CREAT. Without
// _O_TEXT or _O_BINARY the file is opened in binary mode. Returns the descriptor, or -1 with
// errno: EINVAL for a path that cannot be converted, ENOMEM when memory runs out, otherwise
// what the runtime set.
int open_utf8(const char* path, int oflag, ...);

// The path in the system's UTF-16 form, '/' turned into '\'. Beyond 244 units a network path
// (\\server\share\...) becomes \\?\UNC\server\share\..., any other path \\?\ followed by its
// full path. Throws cvt_error, or std::bad_alloc.
wide_buffer wide_path(const char* utf8);

// The path in the user's default multibyte code page. Throws cvt_error, or std::bad_alloc.
narrow_buffer narrow_path(const char* utf8);

// Converts `utf8` to the user's default multibyte code page into `dst`, writing at most `room`
// bytes. The character-type locale is switched to the user's default for the conversion and
// given back afterwards. Returns the bytes written, terminator not counted, or 0xFFFFFFFF for
// invalid UTF-8 or a character the code page lacks. Throws only std::bad_alloc.
std::uint32_t utf8_to_multibyte(char* dst, const char* utf8, std::size_t room);

// The runtime's descriptor functions, arguments and results passed through unchanged.
std::int64_t seek64(int fd, std::int64_t offset, int origin);
int read_bytes(int fd, void* buffer, unsigned int count);
int stat64(int fd, platform::stat_i64* record);

}  // namespace utf8_file
