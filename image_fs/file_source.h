// A disc image file as the reader's source of bytes: read with pread, its holes found with
// SEEK_DATA and SEEK_HOLE. The descriptor is the caller's.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "disc_format/disc_format.h"

namespace image_fs_support {

// Bytes read by every file_source of the process: how far the reading of a tree has come, for
// its reports of progress.
inline std::atomic<std::uint64_t> bytes_read{0};

class file_source : public disc_format::source {
public:
    file_source(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    // The end of the file's last data: past it a sparse image holds only holes.
    std::uint64_t data_end() override {
        std::uint64_t end = 0;
        off_t at = 0;
        for (int regions = 0; regions < (1 << 20); ++regions) {
            const off_t data = ::lseek(fd_, at, SEEK_DATA);
            if (data < 0) break;
            const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
            if (hole <= data) return size_;
            end = static_cast<std::uint64_t>(hole);
            at = hole;
        }
        return end ? end : size_;
    }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        if (at > size_ || n > size_ - at) return false;
        auto* p = static_cast<char*>(into);
        while (n) {
            const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes_read.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
            p += got;
            at += got;
            n -= got;
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};


}  // namespace image_fs_support
