// The records that tell one volume from another, as the system's own disc file systems compare
// them after a media change: ISO 9660's descriptor set, and UDF's anchor, volume descriptor
// sequence and the logical volume's integrity sequence.

#include <utility>

#include "disc_format/views.h"

namespace disc_format {
namespace {

constexpr std::uint64_t iso_sector = 2048;
constexpr int most_descriptors = 64;  // of a set, or of an extent: more than any disc records
constexpr int most_integrity_extents = 8;

bool read_block(source& image, std::uint64_t at, std::size_t n, std::string& into) {
    into.assign(n, '\0');
    return image.read(at, &into[0], n);
}

// A tag's identifier when its checksum holds and it says it lies at `where`; 0 otherwise.
unsigned tag_at(const std::string& d, std::uint32_t where) {
    const auto* p = reinterpret_cast<const unsigned char*>(d.data());
    return detail::tag_ok(p, d.size(), detail::le16(p), where) ? detail::le16(p) : 0;
}

// The descriptors of one extent, up to its terminator or the first that is not where it should be,
// read into `out` in place; the index in `out` of the first of them.
std::size_t add_extent(source& image, std::uint32_t block, std::uint32_t length, std::uint32_t location,
                       std::vector<std::string>& out) {
    const std::size_t first = out.size();
    for (std::uint32_t n = 0; n < most_descriptors && std::uint64_t(n) * block < length; ++n) {
        std::string& d = out.emplace_back();
        const unsigned tag = read_block(image, (std::uint64_t(location) + n) * block, block, d) ? tag_at(d, location + n) : 0;
        if (tag == 0) {
            out.pop_back();
            break;
        }
        if (tag == 8) break;  // the terminating descriptor
    }
    return first;
}

}  // namespace

std::vector<std::string> volume_records(source& image) {
    std::vector<std::string> out;
    // From sector 16 on, up to and with the set's terminator: ISO 9660's descriptors (primary,
    // Joliet's, boot, partition) and the recognition sequence UDF records there.
    for (int n = 0; n < most_descriptors; ++n) {
        std::string sector;
        if (!read_block(image, (16 + n) * iso_sector, iso_sector, sector)) break;
        const std::string id = sector.substr(1, 5);
        if (id != "CD001" && id != "BEA01" && id != "NSR02" && id != "NSR03" && id != "TEA01" && id != "BOOT2" && id != "CDW02")
            break;
        out.push_back(sector);
        if ((id == "CD001" && static_cast<unsigned char>(sector[0]) == 255) || id == "TEA01") break;
    }
    // The anchor at 256, whatever the block size, its sequence, and each logical volume's
    // integrity sequence with the extents it continues in.
    for (const std::uint32_t block : {2048u, 512u, 1024u, 4096u}) {
        std::string anchor;
        if (!read_block(image, 256ull * block, block, anchor) || tag_at(anchor, 256) != 2) continue;
        out.push_back(anchor);
        const detail::extent_ad main = detail::anchor_descriptor(reinterpret_cast<const unsigned char*>(anchor.data())).main_sequence();
        // By index: the integrity sequences read after it grow `out`.
        const std::size_t sequence = add_extent(image, block, main.length, main.location, out), sequence_end = out.size();
        for (std::size_t i = sequence; i < sequence_end; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(out[i].data());
            if (detail::le16(p) != 6 || out[i].size() < 440) continue;  // the logical volume descriptor
            const detail::extent_ad integrity = detail::logical_volume_descriptor(p).integrity_sequence();
            std::uint32_t length = integrity.length, location = integrity.location;
            for (int hop = 0; hop < most_integrity_extents && length > 0; ++hop) {
                if (add_extent(image, block, length, location, out) == out.size()) break;
                const auto* last = reinterpret_cast<const unsigned char*>(out.back().data());
                if (detail::le16(last) != 9) break;  // only an integrity descriptor goes on elsewhere
                const detail::extent_ad next = detail::integrity_descriptor(last).next();
                length = next.length;
                location = next.location;
            }
        }
        break;
    }
    return out;
}

}  // namespace disc_format
