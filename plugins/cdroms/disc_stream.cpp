#include "plugins/cdroms/disc_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "platform/platform.h"
#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/edge.h"
#include "plugins/cdroms/volume_identity.h"
#include "utf8_file/utf8_file.h"

namespace cdroms {

namespace {

constexpr const char* insert_disc_question = "Please, insert disc labeled '%1' into drive '%2' and click OK.";

// One call to the runtime moves at most this much: its count is a signed 32-bit number.
constexpr std::uint32_t largest_single_read = 1u << 30;

int open_for_reading(const char* path) {
    // Paths here separate with '/' only: a backslash is part of a name, which Linux allows, and
    // the system would take it for a separator and open another file.
    if (std::strchr(path, '\\')) fail_plainly();
    const int fd = utf8_file::open_utf8(path, platform::_O_BINARY);
    if (fd == -1) {
        // Memory that ran out while the path was converted is reported as such.
        if (errno == ENOMEM) throw std::bad_alloc();
        fail_plainly();
    }
    return fd;
}

QByteArray file_name_of(const char* path) {
    const QByteArray whole(path);
    return whole.mid(whole.lastIndexOf('/') + 1);
}

}  // namespace

disc_stream::descriptor::~descriptor() { platform::_close(fd_); }

disc_stream::disc_stream(const char* path, host* h)
    : host_(h), block_size_(1), fd_(open_for_reading(path)), name_(file_name_of(path)) {
    bool audio_cd = false;
    read_volume_identity(path, drive_, label_, &audio_cd);
    if (label_.isNull()) label_ = translated(host_, "No label");
    // An audio CD without a title is asked for as a drive names it, in the host's language.
    if (label_.isEmpty() && audio_cd) label_ = translated(host_, "Audio CD");
}

void disc_stream::release() { delete this; }

const char* disc_stream::name() { return name_.constData(); }

std::uint32_t disc_stream::block_size() { return block_size_; }

void disc_stream::set_block_size(std::uint32_t n) { block_size_ = n; }

bool disc_stream::read_whole(std::int64_t offset, void* buffer, std::uint32_t count) {
    char* at = static_cast<char*>(buffer);
    while (count > 0) {
        const std::uint32_t asked = count < largest_single_read ? count : largest_single_read;
        const int got = utf8_file::read_bytes(fd_.get(), at, asked);
        if (got == -1) return false;
        at += got;
        count -= static_cast<std::uint32_t>(got);
        if (static_cast<std::uint32_t>(got) < asked) {
            // Less than asked: the end of the file only where the system says the file ends now,
            // so a read that reached it needs no second read to find nothing more. Data that ends
            // before that (an image cut short, a medium that stops answering) is a read that
            // failed, never the end of the file; a read that stopped short before it reads on.
            platform::stat_i64 record;
            const std::int64_t reached = offset + (at - static_cast<char*>(buffer));
            if (utf8_file::stat64(fd_.get(), &record) != 0) return false;
            if (reached >= record.st_size) return true;
            if (got == 0) return false;
        }
    }
    return true;
}

bool disc_stream::read(std::uint64_t first_block, void* buffer, std::uint32_t block_count) {
    return at_edge(host_, false, [&] { return read_blocks(first_block, buffer, block_count); });
}

bool disc_stream::read_blocks(std::uint64_t first_block, void* buffer, std::uint32_t block_count) {
    // A block size of 0 reads nothing and divides nothing.
    if (block_size_ == 0) return false;
    // Any offset into the file that the system can seek to; one read moves at most 4 GiB - 1.
    if (first_block > static_cast<std::uint64_t>(INT64_MAX) / block_size_) return false;
    const std::int64_t offset = static_cast<std::int64_t>(first_block * block_size_);
    if (block_count > 0xFFFFFFFFu / block_size_) return false;
    const std::uint32_t count = block_count * block_size_;
    if (utf8_file::seek64(fd_.get(), offset, SEEK_SET) == -1) return false;
    if (read_whole(offset, buffer, count)) return true;

    for (;;) {
        // Built anew for every failed read: the translation may change while the user looks.
        // The label comes from the disc, so both values go in one pass: a "%2" in the label
        // stays as it is.
        const QString question = translated(host_, insert_disc_question).arg(label_, drive_);
        if (!host_->ask(question.toUtf8().constData())) return false;
        // A read that failed part way moved the position; the block is read from its start.
        if (utf8_file::seek64(fd_.get(), offset, SEEK_SET) == -1) return false;
        if (read_whole(offset, buffer, count)) return true;
    }
}

std::int64_t disc_stream::size() {
    platform::stat_i64 record;
    if (utf8_file::stat64(fd_.get(), &record) != 0) return 0;
    return record.st_size;
}

}  // namespace cdroms
