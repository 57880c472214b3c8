// What the readers of ISO 9660 and UDF share: numbers in the image's byte orders, times, and the
// bounds every loop keeps to.
#pragma once

#include <cstdint>
#include <string>

#include "disc_format/disc_format.h"

namespace disc_format::detail {

// The bounds: beyond them an image is refused as hostile, or as more than this reader holds.
constexpr std::size_t max_nodes = 1u << 22;               // entries of the whole tree
constexpr std::uint64_t max_directory_bytes = 64u << 20;  // one directory's records
constexpr std::size_t max_pieces = 1u << 20;              // pieces of one file
constexpr std::size_t max_link_bytes = 64u << 10;         // a symbolic link's recorded target
constexpr int max_hops = 64;                              // continuations, indirect entries

inline std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t le64(const unsigned char* p) { return le32(p) | std::uint64_t(le32(p + 4)) << 32; }

// Seconds since 1970 of a day and time in UTC; a month or day out of range is brought in range.
std::int64_t civil_seconds(int year, int month, int day, int hour, int minute, int second);

// Bytes recorded as UTF-8 shown as a label or a message shows them: each byte of no
// well-formed sequence as U+FFFD, `/` and NUL as settle_names says.
std::string shown_utf8(const std::string& bytes);
// A name recorded as bytes (Rock Ridge, plain ISO 9660): the same bytes, `/` and NUL as
// settle_names says.
std::string name_of_bytes(const std::string& bytes);

// A UDF descriptor tag: its checksum, its identifier, its CRC where the `n` bytes at hand hold
// what it covers, and, unless `location` is negative, the block it says it is recorded in.
bool tag_ok(const unsigned char* d, std::size_t n, std::uint16_t id, std::int64_t location);

read_result fail(std::string why);
inline read_result success() { return read_result{true, std::string()}; }

// What one tree may take of memory in all, its names, link targets, pieces and the entries
// themselves: 4 times the image's size and 64 MiB. Every bound of a single entry leaves an
// image free to repeat it (entries that share one chain of extents, one continuation area, one
// interleaving), and this bound holds over them all.
class budget {
public:
    explicit budget(const source& image)
        : left_(image.size() >= (std::uint64_t(1) << 60) ? ~std::uint64_t(0) : 4 * image.size() + (64u << 20)) {}
    bool spend(std::uint64_t n) {
        if (n > left_) {
            left_ = 0;
            return false;
        }
        left_ -= n;
        return true;
    }

private:
    std::uint64_t left_;
};

// Why an image whose tree is over its budget is refused.
read_result over_budget();
// A refusal for a bound over the whole tree.
read_result beyond_bound(std::string why);
// Makes the entry `index` of the tree a damaged one, for `why`: listed, nothing of it read.
void mark_damaged(volume& v, std::uint32_t index, const std::string& why);

// Adds `p` to a file's pieces, joined to the last one where it goes on from it (both zeros,
// both missing, or the one's bytes following the other's in the image). Unrecorded bytes read as
// zeros; a piece that runs past the image's end (`image_size` bytes) makes the entry damaged.
read_result add_piece(node& n, const piece& p, budget& b, std::uint64_t image_size);

// Adds `n` to the tree under `parent`, charging what it holds beyond its pieces.
read_result add_child(volume& v, std::uint32_t parent, node n, budget& b);

// `which` side of ISO 9660, or with `best` the best it holds (Rock Ridge, Joliet, plain names);
// without `tree`, only what the volume holds (its label, and `found`), none of its entries.
read_result read_iso9660(source& image, side which, bool best, volume& into, findings* found, bool tree = true);
// UDF's tree; without `tree`, its volume as far as the file set.
read_result read_udf(source& image, volume& into, findings* found = nullptr, bool tree = true);

}  // namespace disc_format::detail
