// The records that tell one volume from another, as the system's own disc file systems compare
// them after a media change: ISO 9660's descriptor set, and UDF's anchor, volume descriptor
// sequence and the logical volume's integrity sequence.

#include <algorithm>
#include <map>
#include <string_view>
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

// UDF's structures, walked as far as they say, each descriptor recorded once: sequences may name
// the same extent, or one that overlaps it, and an integrity sequence may go on in itself, and
// what the walk meets again it has recorded already. A block met again is answered from what it
// was found to be the first time, and an extent walked again with no more hops left than before
// leads nowhere new; so the records are the descriptors the structures reach, each once, in the
// order first reached, and chains that meet or loop cost a look-up rather than a copy a hop.
class udf_walk {
public:
    udf_walk(source& image, std::uint32_t block, std::vector<std::string>& out) : image_(image), block_(block), out_(out) {}

    // Records `d`, read at `location`, as a descriptor already found valid (the anchor).
    void found(std::uint64_t location, std::string d) {
        met_.push_back({location, block_met{detail::le16(reinterpret_cast<const unsigned char*>(d.data())), out_.size()}});
        out_.push_back(std::move(d));
    }

    // The descriptors of one extent, up to its terminator or the first that is not where it
    // should be: the index in the records of each, in `each`; false when it has none.
    bool extent(std::uint32_t length, std::uint32_t location, std::vector<std::size_t>& each) {
        each.clear();
        for (std::uint32_t n = 0; n < most_descriptors && std::uint64_t(n) * block_ < length; ++n) {
            const block_met b = at(std::uint64_t(location) + n, location + n);
            if (b.tag == 0) break;
            each.push_back(b.index);
            if (b.tag == 8) break;  // the terminating descriptor
        }
        return !each.empty();
    }

    // False when the extent was walked before with at least `hops_left` hops still to go: all
    // it leads to is recorded.
    bool first_walk(std::uint32_t length, std::uint32_t location, int hops_left) {
        int& most = walked_[{location, length}];
        if (most >= hops_left) return false;
        most = hops_left;
        return true;
    }

    const unsigned char* descriptor(std::size_t index) const { return reinterpret_cast<const unsigned char*>(out_[index].data()); }
    std::size_t size(std::size_t index) const { return out_[index].size(); }

private:
    struct block_met {
        unsigned tag;       // 0: not a descriptor that lies there
        std::size_t index;  // in the records, when it is
    };

    block_met at(std::uint64_t location, std::uint32_t where) {
        const auto known = std::lower_bound(met_.begin(), met_.end(), location,
                                            [](const std::pair<std::uint64_t, block_met>& m, std::uint64_t l) { return m.first < l; });
        if (known != met_.end() && known->first == location) return known->second;
        // Read where it is looked at; only a descriptor is kept.
        const unsigned tag = read_block(image_, location * block_, block_, scratch_) ? tag_at(scratch_, where) : 0;
        const block_met b{tag, tag ? out_.size() : 0};
        if (tag) out_.push_back(scratch_);
        met_.insert(known, {location, b});
        return b;
    }

    source& image_;
    std::uint32_t block_;
    std::vector<std::string>& out_;
    std::string scratch_;
    std::vector<std::pair<std::uint64_t, block_met>> met_;  // by location
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> walked_;
};

}  // namespace

std::vector<std::string> volume_records(source& image) {
    std::vector<std::string> out;
    // From sector 16 on, up to and with the set's terminator: ISO 9660's descriptors (primary,
    // Joliet's, boot, partition) and the recognition sequence UDF records there.
    std::string sector;
    for (int n = 0; n < most_descriptors; ++n) {
        if (!read_block(image, (16 + n) * iso_sector, iso_sector, sector)) break;
        const std::string_view id = std::string_view(sector).substr(1, 5);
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
        const detail::extent_ad main = detail::anchor_descriptor(reinterpret_cast<const unsigned char*>(anchor.data())).main_sequence();
        udf_walk walk(image, block, out);
        walk.found(256, std::move(anchor));
        std::vector<std::size_t> sequence, integrity;
        walk.extent(main.length, main.location, sequence);
        for (const std::size_t i : sequence) {
            const unsigned char* p = walk.descriptor(i);
            if (detail::le16(p) != 6 || walk.size(i) < 440) continue;  // the logical volume descriptor
            const detail::extent_ad first = detail::logical_volume_descriptor(p).integrity_sequence();
            std::uint32_t length = first.length, location = first.location;
            for (int hop = 0; hop < most_integrity_extents && length > 0; ++hop) {
                if (!walk.first_walk(length, location, most_integrity_extents - hop)) break;
                if (!walk.extent(length, location, integrity)) break;
                const unsigned char* last = walk.descriptor(integrity.back());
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
