// A file of a disc read in blocks. When a read fails, typically because the disc was taken out,
// the user is asked to insert the disc with the label recorded at opening into the recorded
// drive, and the read is tried again until it succeeds or the user gives up.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "plugins/cdroms/interfaces.h"

namespace cdroms {

class disc_stream final : public block_stream {
public:
    // Opens `path` (UTF-8, "D:/docs/a.txt") read-only; throws std::exception when the file cannot
    // be opened or the path names no drive, having released all it took.
    disc_stream(const char* path, host* h);

    void release() override;
    const char* name() override;
    std::uint32_t block_size() override;
    void set_block_size(std::uint32_t n) override;
    bool read(std::uint64_t first_block, void* buffer, std::uint32_t block_count) override;
    std::int64_t size() override;

    const QString& drive() const { return drive_; }
    const QString& label() const { return label_; }

private:
    // The stream's descriptor, closed when the stream goes, however it goes.
    class descriptor {
    public:
        explicit descriptor(int fd) : fd_(fd) {}
        ~descriptor();
        descriptor(const descriptor&) = delete;
        descriptor& operator=(const descriptor&) = delete;
        int get() const { return fd_; }

    private:
        int fd_;
    };

    ~disc_stream() = default;

    // read(), with nothing caught at the module's edge (edge.h).
    bool read_blocks(std::uint64_t first_block, void* buffer, std::uint32_t block_count);
    // Reads `count` bytes from the position, which is `offset`, or up to the end of the file
    // where that comes first: false when the system fails the read, or the data stops before
    // the end of the file as the system reports it now.
    bool read_whole(std::int64_t offset, void* buffer, std::uint32_t count);

    host* const host_;
    std::uint32_t block_size_;
    const descriptor fd_;
    QString drive_;
    QString label_;
    QByteArray name_;
};

}  // namespace cdroms
