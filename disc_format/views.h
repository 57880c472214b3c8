// Views of the records the readers read: each is built from the bytes at hand, says whether
// they hold it, and names its fields, so that no offset is written twice and no field is read
// past what was read.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "disc_format/internal.h"

namespace disc_format::detail {

// Bytes at hand: a record's, a block's, a directory's.
struct byte_span {
    const unsigned char* data = nullptr;
    std::size_t size = 0;

    byte_span() = default;
    byte_span(const unsigned char* d, std::size_t n) : data(d), size(n) {}
    explicit byte_span(const std::string& s) : data(reinterpret_cast<const unsigned char*>(s.data())), size(s.size()) {}

    // The `n` bytes at `at`, or none where they are not all here.
    byte_span sub(std::size_t at, std::size_t n) const {
        return at <= size && n <= size - at ? byte_span(data + at, n) : byte_span();
    }
    // What follows `at`.
    byte_span from(std::size_t at) const { return at <= size ? byte_span(data + at, size - at) : byte_span(); }
    bool holds(std::size_t n) const { return size >= n; }
    std::string text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// ISO 9660 -----------------------------------------------------------------------------------

// A directory record, at the start of its bytes.
class dir_record {
public:
    static constexpr std::size_t fixed = 33;  // before its identifier

    enum class state { whole, cut_short, identifier_too_long };

    explicit dir_record(byte_span b) : b_(b) {}
    std::size_t length() const { return b_.size ? b_.data[0] : 0; }
    // Whether the bytes hold the record its length says, and the record its identifier.
    state check() const {
        if (length() < fixed + 1 || length() > b_.size) return state::cut_short;
        if (fixed + identifier_length() > length()) return state::identifier_too_long;
        return state::whole;
    }
    // The fields, of a record that checks whole (or, the fixed ones, of 34 bytes at hand).
    std::uint32_t extent() const { return le32(b_.data + 2); }
    std::uint32_t data_length() const { return le32(b_.data + 10); }
    const unsigned char* recorded() const { return b_.data + 18; }  // 7 bytes
    unsigned flags() const { return b_.data[25]; }
    unsigned unit_blocks() const { return b_.data[26]; }
    unsigned gap_blocks() const { return b_.data[27]; }
    std::size_t identifier_length() const { return b_.data[32]; }
    byte_span identifier() const { return byte_span(b_.data + fixed, identifier_length()); }
    // "." and "..": one byte, 0 or 1.
    bool is_dot() const { return identifier_length() == 1 && b_.data[fixed] == 0; }
    bool is_dot_dot() const { return identifier_length() == 1 && b_.data[fixed] == 1; }
    // The System Use area: after the identifier and the byte that pads it to an even length.
    byte_span system_use() const {
        const std::size_t at = fixed + identifier_length() + (identifier_length() % 2 == 0);
        return at < length() ? byte_span(b_.data + at, length() - at) : byte_span();
    }

    static constexpr unsigned hidden_flag = 0x01, directory_flag = 0x02, associated_flag = 0x04, more_extents_flag = 0x80;

private:
    byte_span b_;
};

// A volume descriptor of the set from sector 16, its 2048 bytes.
class volume_descriptor {
public:
    static constexpr std::size_t size = 2048;
    enum type_t : unsigned { boot = 0, primary = 1, supplementary = 2, partition = 3, terminator = 255 };

    explicit volume_descriptor(const unsigned char* d) : d_(d) {}
    bool is_iso9660() const { return std::memcmp(d_ + 1, "CD001", 5) == 0; }
    unsigned type() const { return d_[0]; }
    byte_span volume_identifier() const { return byte_span(d_ + 40, 32); }
    // A supplementary descriptor of UCS-2 (Joliet): its escape sequence, levels 1 to 3.
    bool is_joliet() const {
        return type() == supplementary && d_[88] == 0x25 && d_[89] == 0x2F && (d_[90] == 0x40 || d_[90] == 0x43 || d_[90] == 0x45);
    }
    std::uint32_t logical_block_size() const { return le16(d_ + 128); }
    static constexpr std::size_t root_at = 156;  // its root's directory record, of 34 bytes
    dir_record root() const { return dir_record(byte_span(d_ + root_at, 34)); }

private:
    const unsigned char* d_;
};

// An entry of a System Use area (the System Use Sharing Protocol), at the start of its bytes.
class su_entry {
public:
    explicit su_entry(byte_span b) : b_(b) {}
    // Whether the bytes hold its header and the length it says.
    bool whole() const { return b_.size >= 4 && b_.data[2] >= 4 && b_.data[2] <= b_.size; }
    std::size_t length() const { return b_.data[2]; }
    bool is(const char* signature) const { return b_.data[0] == signature[0] && b_.data[1] == signature[1]; }
    // Its body, after the signature, length and version: `at` counts from the entry's start.
    const unsigned char* at(std::size_t offset) const { return b_.data + offset; }

private:
    byte_span b_;
};

// UDF ----------------------------------------------------------------------------------------

enum tag_id : std::uint16_t {
    primary_volume = 1, anchor = 2, pointer = 3, partition_descriptor = 5, logical_volume = 6, terminator = 8,
    file_set = 256, file_identifier = 257, allocation_extent = 258, indirect_entry = 259, file_entry_tag = 261,
    extended_file_entry = 266,
};

// Where an extent of descriptors lies: its length in bytes and its first block.
struct extent_ad {
    std::uint32_t length = 0, location = 0;
    static extent_ad at(const unsigned char* p) { return {le32(p), le32(p + 4)}; }
};

// The anchor volume descriptor pointer: where the volume descriptor sequence and its reserve lie.
class anchor_descriptor {
public:
    explicit anchor_descriptor(const unsigned char* d) : d_(d) {}
    extent_ad main_sequence() const { return extent_ad::at(d_ + 16); }
    extent_ad reserve_sequence() const { return extent_ad::at(d_ + 24); }

private:
    const unsigned char* d_;
};

// A volume descriptor pointer: where the sequence goes on.
class pointer_descriptor {
public:
    explicit pointer_descriptor(const unsigned char* d) : d_(d) {}
    extent_ad next() const { return extent_ad::at(d_ + 20); }

private:
    const unsigned char* d_;
};

// A partition descriptor: its number and the blocks it spans.
class partition_descriptor_view {
public:
    explicit partition_descriptor_view(const unsigned char* d) : d_(d) {}
    std::uint16_t number() const { return le16(d_ + 22); }
    std::uint32_t start() const { return le32(d_ + 188); }
    std::uint32_t length() const { return le32(d_ + 192); }

private:
    const unsigned char* d_;
};

// The logical volume descriptor, of a block of at least 440 bytes.
class logical_volume_descriptor {
public:
    static constexpr std::size_t maps_at = 440;

    explicit logical_volume_descriptor(const unsigned char* d) : d_(d) {}
    const unsigned char* identifier() const { return d_ + 84; }  // CS0, 128 bytes, its length last
    std::size_t identifier_length() const { return std::min<std::size_t>(d_[84 + 127], 127); }
    std::uint32_t block_size() const { return le32(d_ + 212); }
    unsigned revision() const { return le16(d_ + 216 + 24); }  // of the domain identifier: 0x0250
    const unsigned char* file_set() const { return d_ + 248; }  // a long allocation descriptor
    std::uint32_t maps_length() const { return le32(d_ + 264); }
    std::uint32_t maps_count() const { return le32(d_ + 268); }
    extent_ad integrity_sequence() const { return extent_ad::at(d_ + 432); }

private:
    const unsigned char* d_;
};

// A logical volume integrity descriptor: where its sequence goes on, if anywhere.
class integrity_descriptor {
public:
    explicit integrity_descriptor(const unsigned char* d) : d_(d) {}
    extent_ad next() const { return extent_ad::at(d_ + 32); }

private:
    const unsigned char* d_;
};

// A file entry or an extended one, its block.
class file_entry {
public:
    static constexpr std::uint64_t attributes_header = 24;  // what extended attributes open with

    explicit file_entry(byte_span block) : b_(block), extended_(le16(block.data) == extended_file_entry) {}
    enum class state { whole, longer_than_its_block, attributes_without_header };
    state check() const {
        if (base() + attributes_length() + allocation_length() > b_.size) return state::longer_than_its_block;
        if (attributes_length() != 0 && attributes_length() < attributes_header) return state::attributes_without_header;
        return state::whole;
    }
    bool extended() const { return extended_; }
    unsigned strategy() const { return le16(b_.data + 16 + 4); }
    std::uint8_t file_type() const { return b_.data[16 + 11]; }
    std::uint16_t icb_flags() const { return le16(b_.data + 16 + 18); }
    std::uint32_t uid() const { return le32(b_.data + 36); }
    std::uint32_t gid() const { return le32(b_.data + 40); }
    std::uint32_t permissions() const { return le32(b_.data + 44); }
    std::uint64_t information_length() const { return le64(b_.data + 56); }
    const unsigned char* modified() const { return b_.data + (extended_ ? 92 : 84); }  // a timestamp, 12 bytes
    std::uint64_t attributes_length() const { return le32(b_.data + (extended_ ? 208 : 168)); }
    std::uint64_t allocation_length() const { return le32(b_.data + (extended_ ? 212 : 172)); }
    // The allocation descriptors, or the embedded data; of an entry that checks whole.
    byte_span allocation() const {
        return byte_span(b_.data + base() + attributes_length(), static_cast<std::size_t>(allocation_length()));
    }

private:
    std::size_t base() const { return extended_ ? 216 : 176; }
    byte_span b_;
    bool extended_;
};

// A file identifier descriptor, at the start of the directory's bytes that follow.
class fid {
public:
    static constexpr std::size_t fixed = 38;

    explicit fid(byte_span b) : b_(b) {}
    bool holds_header() const { return b_.size >= fixed; }
    // Its whole length, padded to 4 bytes; of a view that holds its header.
    std::size_t length() const { return (fixed + implementation_use_length() + name_length() + 3) & ~std::size_t(3); }
    unsigned characteristics() const { return b_.data[18]; }
    std::size_t name_length() const { return b_.data[19]; }
    const unsigned char* icb() const { return b_.data + 20; }  // a long allocation descriptor
    std::size_t implementation_use_length() const { return le16(b_.data + 36); }
    const unsigned char* name() const { return b_.data + fixed + implementation_use_length(); }
    const unsigned char* bytes() const { return b_.data; }

    static constexpr unsigned hidden = 0x01, directory = 0x02, deleted = 0x04, parent = 0x08;

private:
    byte_span b_;
};

}  // namespace disc_format::detail
