// UDF 1.02 to 2.60: the anchor, the volume descriptor sequence, partitions of every map type
// (physical, sparable, virtual through the VAT, metadata), file entries and extended ones, short,
// long, extended and embedded allocation descriptors with their continuation extents, and file
// identifier descriptors.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "disc_format/views.h"

namespace disc_format::detail {

namespace {

// CRC-CCITT (polynomial 0x1021, no reflection), a byte at a time.
struct crc_table {
    // Each entry is what a zero 16-bit register becomes once that byte has gone through it bit by
    // bit. For b = 1 the register starts at 0x0100, seven shifts bring it to 0x8000, and the
    // eighth drops the top bit and leaves 0x1021.
    std::uint16_t of[256];
    crc_table() {
        for (unsigned b = 0; b < 256; ++b) {
            unsigned crc = b << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1) & 0xFFFF;
            of[b] = static_cast<std::uint16_t>(crc);
        }
    }
};

// The CRC's loop is nothing for a fuzzer to steer by, and its comparisons, traced, were most
// of what a descriptor cost a fuzz input: left out of coverage, its reads still checked.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
unsigned crc_ccitt(const unsigned char* p, std::size_t n) {
    // Built on the first call and shared by later ones; the register starts at zero.
    static const crc_table table;
    unsigned crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8 ^ table.of[(crc >> 8 ^ p[i]) & 0xFF]) & 0xFFFF;
    return crc;
}

}  // namespace

// Checks a descriptor's 16-byte tag against the bytes it heads. Callers that take any identifier
// pass the one they just read from `d`, so only checksum, CRC and location decide. A negative
// `location` leaves the location unchecked, as for sparing tables and file identifiers.
bool tag_ok(const unsigned char* d, std::size_t n, std::uint16_t id, std::int64_t location) {
    if (n < 16 || le16(d) != id) return false;
    unsigned sum = 0;
    // The checksum is the sum of the tag's sixteen bytes modulo 256, leaving out byte 4, which
    // holds the checksum itself.
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum += d[i];
    if ((sum & 0xFF) != d[4]) return false;
    const std::size_t crc_length = le16(d + 10);
    // The CRC is compared only when all the bytes it covers are at hand. The test for n < 16 above
    // keeps n - 16 from wrapping.
    if (crc_length <= n - 16 && crc_ccitt(d + 16, crc_length) != le16(d + 8)) return false;
    return location < 0 || le32(d + 12) == static_cast<std::uint32_t>(location);
}

namespace {

constexpr int max_descriptor_blocks = 256;  // of one volume descriptor sequence
constexpr int max_ad_extents = 1 << 16;     // continuation extents of one file's descriptors
constexpr int vat_search_blocks = 64;       // from the last block written, for the VAT's entry
// At most 1024 chunks of 64 KiB, so 64 MiB of zeros, are stepped over.
constexpr int vat_zero_chunks = 1024;       // of 64 KiB: unwritten blocks skipped at the end

// Type 0 has no name here but is accepted in two places: read_vat takes it for the older table,
// node_of for an ordinary file.
enum file_types : std::uint8_t { directory_type = 4, file_type = 5, symlink_type = 12, vat_type = 248, metadata_type = 250, metadata_mirror_type = 251 };

struct long_ad {
    std::uint32_t length = 0, lbn = 0;
    std::uint16_t part = 0;
};
// The top two bits of the length word are the extent's type, not part of its length, and are
// masked off.
long_ad long_ad_at(const unsigned char* p) { return {le32(p) & 0x3FFFFFFF, le32(p + 4), le16(p + 8)}; }

// One extent of a file as its allocation descriptors record it, in a partition.
struct extent {
    // An index into maps_, as in every partition reference, not the number of a partition
    // descriptor.
    std::uint16_t part;
    std::uint32_t lbn;
    // In bytes, and so not always a multiple of the block size; thirty bits at most.
    std::uint32_t length;
    unsigned type;  // 0 recorded, 1 allocated only, 2 neither
};

// What read_entry takes from a file entry before its block buffer goes away. extents_of reads the
// allocation from it, and fill turns it into a node.
struct entry {
    std::uint16_t part = 0;  // where the entry is, which short descriptors refer to
    std::uint64_t at = 0;    // in the image, in bytes
    std::uint8_t file_type = 0;
    // The form of `ads`: 0 short descriptors of 8 bytes, 1 long ones of 16, 2 extended ones of 20,
    // 3 the file's data itself.
    unsigned ad_type = 0;
    std::uint16_t icb_flags = 0;
    std::uint32_t uid = 0, gid = 0, permissions = 0;
    std::uint64_t length = 0;
    std::int64_t mtime = 0;
    std::uint32_t mtime_ns = 0;
    std::string ads;  // the allocation descriptors, or the embedded data
};

// Turns a recorded local time into UTC seconds and nanoseconds. The low twelve bits of the first
// word are the zone in minutes east of UTC. With 0x1F88 the zone is 0xF88 - 0x1000 = -120, so
// 10:00 local becomes 12:00 UTC.
void timestamp(const unsigned char* t, std::int64_t& seconds, std::uint32_t& ns) {
    const unsigned type_zone = le16(t);
    int zone = type_zone & 0x0FFF;
    if (zone & 0x800) zone -= 0x1000;
    // Only type 1 times carry a zone to apply, and -2047 stands for none given; either way the
    // time is then taken as UTC.
    if ((type_zone >> 12) != 1 || zone == -2047) zone = 0;
    seconds = civil_seconds(le16(t + 2), t[4], t[5], t[6], t[7], t[8]) - std::int64_t(zone) * 60;
    // Hundredths, hundreds of microseconds and microseconds: 12, 34, 56 make 123456 microseconds.
    // Holding each to 99 keeps the nanoseconds below one second.
    const std::uint32_t micro = std::min<std::uint32_t>(t[9], 99) * 10000 + std::min<std::uint32_t>(t[10], 99) * 100 + std::min<std::uint32_t>(t[11], 99);
    ns = micro * 1000;
}

// Reads one volume, in stages that depend on each other: find_anchor settles the block size,
// read_sequence collects the partitions and the logical volume descriptor, and set_up_maps builds
// maps_ from them. Only then can span turn a partition and block into an image sector, which every
// later read of entries, extents and directories goes through.
class udf_reader {
public:
    explicit udf_reader(source& image) : image_(image), budget_(image) {}
    read_result read(volume& into, findings* found, bool tree);

private:
    struct partition {
        std::uint16_t number;
        // Both in blocks; `start` counts from the beginning of the image.
        std::uint32_t start, length;
    };
    // One partition map of the logical volume. Its position in maps_ is the partition reference
    // descriptors use, while `number` leads to the partition descriptor. The fields after `below`
    // are filled by kind: packet and spares for sparable, vat for virtual, runs for metadata.
    struct map {
        enum { physical, sparable, virtual_map, metadata } type = physical;
        std::uint16_t number = 0;  // the partition descriptor's number
        int below = -1;            // for virtual and metadata: the map that holds their blocks
        std::uint32_t packet = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spares;  // packet start -> its sector
        // Indexed by virtual block, giving the block in the partition `below`; 0xFFFFFFFF marks a
        // block with no place.
        std::vector<std::uint32_t> vat;
        struct run {
            // In blocks of the metadata partition, while `lbn` is the run's first block in the
            // partition `below`.
            std::uint64_t first, count;
            std::uint32_t lbn;
        };
        std::vector<run> runs;  // the metadata file's extents
        // Blocks, in the partition `below`, of the entries of the metadata file and its mirror.
        std::uint32_t file = 0, mirror = 0;
        // The table's position in blocks from the start of the image, and its size in bytes.
        std::uint32_t sparing_at = 0, sparing_size = 0;
    };

    // Dividing the image size, rather than multiplying the sector, avoids overflow for a huge
    // sector number, and it also refuses a partial block at the image's end.
    bool read_sector(std::uint64_t sector, unsigned char* into) {
        return sector < (image_.size() / bs_) && image_.read(sector * bs_, into, bs_);
    }
    bool find_anchor(std::uint32_t& vds_at, std::uint32_t& vds_length, std::uint32_t& reserve_at, std::uint32_t& reserve_length);
    read_result read_sequence(std::uint32_t at, std::uint32_t length);
    read_result set_up_maps();
    read_result read_sparing_table(map& m);
    read_result read_metadata_file(map& m);
    read_result read_vat(map& m);
    bool span(std::uint16_t ref, std::uint64_t lbn, std::uint64_t& sector, std::uint64_t& blocks, int depth = 0) const;
    bool read_logical(std::uint16_t ref, std::uint32_t lbn, unsigned char* into) {
        std::uint64_t sector, blocks;
        return span(ref, lbn, sector, blocks) && read_sector(sector, into);
    }
    // The descriptor tagged `id` recorded at block `lbn` of partition `ref`: read, and its tag
    // whole and saying it lies there.
    bool read_tagged(std::uint16_t ref, std::uint32_t lbn, std::uint16_t id, unsigned char* into) {
        return read_logical(ref, lbn, into) && tag_ok(into, bs_, id, lbn);
    }
    read_result read_entry(long_ad where, entry& e);
    read_result extents_of(const entry& e, std::vector<extent>& out);
    read_result fill(const entry& e, node& n);
    read_result bytes_of(const node& n, std::uint64_t cap, std::string& out);
    // What reading the tree keeps: the directories met (a loop is refused), the files met (their
    // other names share them), the directories still to read.
    struct tree_state {
        // Keys hold the partition reference in the high 32 bits and the block in the low 32, so
        // equal blocks of different partitions stay apart.
        std::unordered_set<std::uint64_t> seen;
        // From an entry's key to the index of the first node made for it.
        std::unordered_map<std::uint64_t, std::uint32_t> files;
        std::deque<std::uint32_t> queue;
    };
    read_result node_of(long_ad where, node& n, bool& listed);
    read_result read_directory(volume& into, std::uint32_t dir, tree_state& tree);
    read_result read_tree(volume& into, long_ad root);

    source& image_;
    // One budget for the whole read: every piece and child added to the volume draws on it.
    budget budget_;
    // Set by find_anchor to the size at which an anchor fits; set_up_maps refuses a logical volume
    // that records another.
    std::uint32_t bs_ = 2048;
    // Scratch for one block, overwritten by each read of find_anchor and read_sequence.
    std::vector<unsigned char> block_;
    std::vector<partition> partitions_;
    bool have_lvd_ = false;
    std::vector<unsigned char> lvd_;
    std::vector<map> maps_;
};

// Tries each block size at three places: block 256, the last block, and 256 before the last. With
// 1000 blocks these are 256, 999 and 743. The tag must name the very block it was read from, which
// keeps a wrong block size from matching by chance. On success bs_ keeps the size that matched.
bool udf_reader::find_anchor(std::uint32_t& vds_at, std::uint32_t& vds_length, std::uint32_t& reserve_at,
                             std::uint32_t& reserve_length) {
    for (std::uint32_t size : {2048u, 512u, 1024u, 4096u}) {
        bs_ = size;
        block_.assign(bs_, 0);
        const std::uint64_t blocks = image_.size() / bs_;
        for (std::uint64_t at : {std::uint64_t(256), blocks - 1, blocks - 257}) {
            // In a small image the subtractions above wrap to huge numbers, which the comparison
            // with `blocks` turns away before any read.
            if (at >= blocks || !read_sector(at, block_.data()) || !tag_ok(block_.data(), bs_, anchor, std::int64_t(at))) continue;
            const anchor_descriptor a(block_.data());
            vds_length = a.main_sequence().length;
            vds_at = a.main_sequence().location;
            reserve_length = a.reserve_sequence().length;
            reserve_at = a.reserve_sequence().location;
            return true;
        }
    }
    return false;
}

// Walks a volume descriptor sequence until a terminator, a descriptor that fails its check, or the
// end of the extent. Stopping early is no failure in itself: what counts is whether a logical
// volume and a partition have been gathered, including those kept from an earlier call.
read_result udf_reader::read_sequence(std::uint32_t at, std::uint32_t length) {
    int hops = 0;
    std::uint32_t count = length / bs_;
    // `read` counts blocks over all the extents and is not reset when a pointer leads on, so a
    // chain of pointers stays bounded as well.
    for (std::uint32_t i = 0, read = 0; i < count && read < max_descriptor_blocks; ++i, ++read) {
        const std::uint64_t sector = std::uint64_t(at) + i;
        if (!read_sector(sector, block_.data())) break;
        const unsigned char* d = block_.data();
        const std::uint16_t id = le16(d);
        if (!tag_ok(d, bs_, id, std::int64_t(sector))) break;
        if (id == terminator) break;
        if (id == pointer) {
            if (++hops > max_hops) break;
            const extent_ad next = pointer_descriptor(d).next();
            count = next.length / bs_;
            at = next.location;
            // The loop's increment wraps this to 0, the first block of the next extent.
            i = std::uint32_t(-1);
        } else if (id == partition_descriptor) {
            const partition_descriptor_view pd(d);
            const partition p{pd.number(), pd.start(), pd.length()};
            // A later descriptor for the same partition number replaces the earlier one, so
            // partitions_ holds each number once and span's search has one answer.
            auto same = std::find_if(partitions_.begin(), partitions_.end(), [&](const partition& q) { return q.number == p.number; });
            if (same == partitions_.end())
                partitions_.push_back(p);
            else
                *same = p;
        } else if (id == logical_volume) {
            // Copied, since block_ is overwritten by the next descriptor read.
            lvd_.assign(d, d + bs_);
            have_lvd_ = true;
        }
    }
    return have_lvd_ && !partitions_.empty() ? success() : fail("the UDF volume descriptor sequence holds no logical volume or no partition");
}

// Finds the image sector of block `lbn` in partition `ref`, and in `blocks` how many blocks from
// there on lie in a row, so callers can read longer stretches at once. Virtual and metadata maps
// translate the block and ask again for the partition below. Returns false for a block with no
// place; the sector is not checked against the image's size.
bool udf_reader::span(std::uint16_t ref, std::uint64_t lbn, std::uint64_t& sector, std::uint64_t& blocks, int depth) const {
    if (ref >= maps_.size() || depth > 2) return false;
    const map& m = maps_[ref];
    if (m.type == map::virtual_map) {
        if (lbn >= m.vat.size() || m.vat[lbn] == 0xFFFFFFFF) return false;
        std::uint64_t below;
        if (!span(static_cast<std::uint16_t>(m.below), m.vat[lbn], sector, below, depth + 1)) return false;
        // The next virtual block may lie anywhere, so the run is a single block.
        blocks = 1;
        return true;
    }
    if (m.type == map::metadata) {
        // Finds the last run starting at or before `lbn`. With runs of 32 blocks from 0 at lbn 100
        // and 64 blocks from 32 at lbn 500, block 40 falls in the second: it is block 508 below,
        // with 32 + 64 - 40 = 56 blocks left in the run.
        auto r = std::upper_bound(m.runs.begin(), m.runs.end(), lbn, [](std::uint64_t v, const map::run& x) { return v < x.first; });
        if (r == m.runs.begin()) return false;
        --r;
        // Runs may have gaps between them, where an extent was not recorded.
        if (lbn >= r->first + r->count) return false;
        std::uint64_t below;
        if (!span(static_cast<std::uint16_t>(m.below), r->lbn + (lbn - r->first), sector, below, depth + 1)) return false;
        blocks = std::min(below, r->first + r->count - lbn);
        return true;
    }
    const auto p = std::find_if(partitions_.begin(), partitions_.end(), [&](const partition& q) { return q.number == m.number; });
    if (p == partitions_.end() || lbn >= p->length) return false;
    sector = p->start + lbn;
    blocks = p->length - lbn;
    if (m.type == map::sparable && m.packet) {
        // Packets are replaced whole, so a run must end at the packet's edge. With packets of 32,
        // block 70 is 6 into the packet at 64 and 26 blocks remain; a spare at sector 9000 puts it
        // at 9006.
        const std::uint64_t within = lbn % m.packet, packet = lbn - within;
        blocks = std::min<std::uint64_t>(blocks, m.packet - within);
        auto s = std::lower_bound(m.spares.begin(), m.spares.end(), std::make_pair(static_cast<std::uint32_t>(packet), 0u));
        // A spare's sector counts from the start of the image, so it replaces the partition's
        // start instead of being added to it.
        if (s != m.spares.end() && s->first == packet) sector = std::uint64_t(s->second) + within;
    }
    return true;
}

// Builds maps_ from the logical volume descriptor, then loads the tables each kind needs. The
// order matters: maps are parsed first, virtual and metadata ones are tied to the partition below,
// sparing tables are read next, and the metadata file and VAT come last because reading them goes
// through span.
read_result udf_reader::set_up_maps() {
    const unsigned char* d = lvd_.data();
    const logical_volume_descriptor lvd(d);
    if (lvd.block_size() != bs_) return fail("the UDF logical block size differs from the anchor's");
    const std::uint32_t table = lvd.maps_length(), count = lvd.maps_count();
    std::size_t at = logical_volume_descriptor::maps_at;
    // The maps end where their recorded length says, but never past the block that holds the
    // descriptor.
    const std::size_t end = std::min<std::size_t>(bs_, at + std::size_t(std::min<std::uint32_t>(table, bs_)));
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        if (at + 2 > end) return fail("the UDF partition maps run past their descriptor");
        const unsigned type = d[at], len = d[at + 1];
        // Six bytes are the least a type 1 map needs for its partition number at offset 4;
        // refusing shorter ones also keeps the loop moving forward.
        if (len < 6 || at + len > end) return fail("a UDF partition map is cut short");
        map m;
        if (type == 1) {
            m.number = le16(d + at + 4);
        } else if (type == 2 && len >= 64) {
            const std::string id(reinterpret_cast<const char*>(d + at + 5), 23);
            // Kept at offset 38 here and at offset 4 in type 1; the later fields differ by kind.
            m.number = le16(d + at + 38);
            if (id.compare(0, 22, "*UDF Virtual Partition") == 0) {
                m.type = map::virtual_map;
            } else if (id.compare(0, 23, "*UDF Sparable Partition") == 0) {
                m.type = map::sparable;
                m.packet = le16(d + at + 40);
                if (d[at + 42] == 0 || m.packet == 0) return fail("a UDF sparable partition has no sparing table");
                m.sparing_size = le32(d + at + 44);
                m.sparing_at = le32(d + at + 48);
            } else if (id.compare(0, 23, "*UDF Metadata Partition") == 0) {
                m.type = map::metadata;
                m.file = le32(d + at + 40);
                m.mirror = le32(d + at + 44);
            } else {
                // Skipping an unknown map would shift the index of those after it, and partition
                // references go by index.
                return fail("a UDF partition map of an unknown kind (" + shown_utf8(id.substr(0, id.find('\0'))) + ")");
            }
        } else {
            return fail("a UDF partition map of an unknown type");
        }
        maps_.push_back(std::move(m));
        at += len;
    }
    if (maps_.empty()) return fail("the UDF logical volume has no partition map");
    // Virtual and metadata partitions lie in the physical or sparable one of the same number.
    for (map& m : maps_) {
        if (m.type != map::virtual_map && m.type != map::metadata) continue;
        for (std::size_t j = 0; j < maps_.size(); ++j)
            if ((maps_[j].type == map::physical || maps_[j].type == map::sparable) && maps_[j].number == m.number) m.below = int(j);
        if (m.below < 0) return fail("a UDF virtual or metadata partition lies on no partition");
    }
    // Sparing tables are read straight from image sectors and need no map, so they can be loaded
    // before anything that may lie in a spared packet.
    for (map& m : maps_) {
        read_result got = success();
        if (m.type == map::sparable) got = read_sparing_table(m);
        if (!got.ok) return got;
    }
    for (map& m : maps_) {
        read_result got = success();
        if (m.type == map::metadata) got = read_metadata_file(m);
        if (m.type == map::virtual_map) got = read_vat(m);
        if (!got.ok) return got;
    }
    return success();
}

// A sparable partition's table: which packets lie elsewhere.
read_result udf_reader::read_sparing_table(map& m) {
    // The recorded size is held to 1 MiB before room is made for it.
    const std::uint32_t size = std::min<std::uint32_t>(m.sparing_size, 1u << 20);
    std::string table_bytes(size, '\0');
    if (size < 56 || !image_.read(std::uint64_t(m.sparing_at) * bs_, &table_bytes[0], size))
        return fail("the UDF sparing table cannot be read");
    const auto* t = reinterpret_cast<const unsigned char*>(table_bytes.data());
    if (!tag_ok(t, size, 0, -1) || std::memcmp(t + 17, "*UDF Sparing Table", 18) != 0) return fail("the UDF sparing table is damaged");
    // The recorded count is held to what fits after the 56-byte header: a table of 2048 bytes has
    // room for (2048 - 56) / 8 = 249 entries.
    const std::size_t entries = std::min<std::size_t>(le16(t + 48), (size - 56) / 8);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::uint32_t original = le32(t + 56 + 8 * k);
        // Values from 0xFFFFFFF0 up name no packet in use and are left out.
        if (original < 0xFFFFFFF0u) m.spares.emplace_back(original, le32(t + 60 + 8 * k));
    }
    // span looks packets up by binary search and needs them in order.
    std::sort(m.spares.begin(), m.spares.end());
    return success();
}

// A metadata partition's blocks: the metadata file's extents, or its mirror's where the file
// cannot be read.
read_result udf_reader::read_metadata_file(map& m) {
    read_result last = fail("the UDF metadata file cannot be read");
    // The mirror is tried only when the file's entry or its allocation cannot be read; the first
    // that works is used, and otherwise the last error is returned.
    for (std::uint32_t where : {m.file, m.mirror}) {
        entry e;
        std::vector<extent> extents;
        last = read_entry({bs_, where, static_cast<std::uint16_t>(m.below)}, e);
        if (last.ok && e.file_type != metadata_type && e.file_type != metadata_mirror_type) last = fail("the UDF metadata file is of another kind");
        if (last.ok) last = extents_of(e, extents);
        if (!last.ok) continue;
        std::uint64_t first = 0;
        m.runs.clear();
        for (const extent& x : extents) {
            // Rounded up to whole blocks: 5000 bytes at 2048 take 3.
            const std::uint64_t count = (x.length + bs_ - 1) / bs_;
            if (x.type == 0) m.runs.push_back({first, count, x.lbn});
            // Counted for extents not recorded too, so that later runs keep their place; span
            // finds nothing in the gap.
            first += count;
        }
        break;
    }
    if (!last.ok) return last;
    return success();
}

// A virtual partition's table (the VAT), in the last block written.
read_result udf_reader::read_vat(map& m) {
    const auto p = std::find_if(partitions_.begin(), partitions_.end(), [&](const partition& q) { return q.number == m.number; });
    if (p == partitions_.end()) return fail("a UDF virtual partition lies on no partition");
    // The VAT's entry is the last block written: an image of a disc not yet full ends in
    // unwritten (zero) blocks, skipped here up to a bound.
    std::uint64_t end = (std::min(image_.data_end(), image_.size()) + bs_ - 1) / bs_;
    {
        std::vector<unsigned char> chunk(64 * 1024);
        const std::vector<unsigned char> zeros(chunk.size());
        // Blocks to a chunk: 32 at 2048 bytes.
        const std::uint64_t per = chunk.size() / bs_;
        for (int k = 0; k < vat_zero_chunks && end > per; ++k) {
            // Chunks are read backwards from `end`. A failed read stops the skipping and leaves
            // `end` where it is.
            if (!image_.read((end - per) * bs_, chunk.data(), chunk.size())) break;
            if (std::memcmp(chunk.data(), zeros.data(), chunk.size()) != 0) {
                // The last block of the chunk that is not all zeros ends what was written.
                std::uint64_t b = per;
                while (b > 0 && std::memcmp(chunk.data() + (b - 1) * bs_, zeros.data(), bs_) == 0) --b;
                // `b` is one past the last block with data. If that is block 9 of 32, b is 10 and
                // `end` moves back by 22.
                end -= per - b;
                break;
            }
            end -= per;
        }
    }
    bool found = false;
    // Tries blocks backwards from the end until one holds a readable table. Most blocks fail at
    // once, since an entry's tag must name its own block; a failed candidate is passed over, not
    // an error.
    for (std::uint64_t k = 0; k < vat_search_blocks && k < end && !found; ++k) {
        const std::uint64_t sector = end - 1 - k;
        // Before the partition's start there is no block number to ask for, and the subtraction
        // below would wrap.
        if (sector < p->start) break;
        entry e;
        if (!read_entry({bs_, static_cast<std::uint32_t>(sector - p->start), static_cast<std::uint16_t>(m.below)}, e).ok) continue;
        if (e.file_type != vat_type && e.file_type != 0) continue;
        node vat_node;
        std::string bytes;
        if (!fill(e, vat_node).ok || !bytes_of(vat_node, 64u << 20, bytes).ok) continue;
        const auto* v = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t from = 0, to = bytes.size();
        if (e.file_type == vat_type) {
            // The newer table opens with a header that gives its own length in the first two
            // bytes; the entries follow it.
            if (bytes.size() < 2 || le16(v) > bytes.size()) continue;
            from = le16(v);
        } else {
            if (bytes.size() < 36) continue;  // the older VAT ends with its identifier
            to -= 36;
        }
        // Four bytes to an entry, a partial one at the end ignored. An older table of 4132 bytes
        // gives (4132 - 36) / 4 = 1024 entries.
        for (std::size_t q = from; q + 4 <= to; q += 4) m.vat.push_back(le32(v + q));
        found = true;
    }
    if (!found) return fail("the UDF virtual allocation table cannot be found");
    return success();
}

// Reads the entry at `where` into `e`, following indirect entries to the one now in force. Each
// step counts as a hop, so a chain that loops ends in an error or in the last entry reached. On
// failure `e` may be partly filled and should not be used.
read_result udf_reader::read_entry(long_ad where, entry& e) {
    std::vector<unsigned char> b(bs_);
    for (int hop = 0; hop < max_hops; ++hop) {
        const std::string at = "the UDF file entry at block " + std::to_string(where.lbn);
        if (!read_logical(where.part, where.lbn, b.data())) return fail(at + " lies outside its partition or the image");
        const std::uint16_t id = le16(b.data());
        // tag_ok is given the block's own identifier, so the kinds allowed must be tested
        // separately.
        if ((id != file_entry_tag && id != extended_file_entry && id != indirect_entry) || !tag_ok(b.data(), bs_, id, where.lbn))
            return fail(at + " is damaged");
        if (id == indirect_entry) {
            where = long_ad_at(b.data() + 36);
            continue;
        }
        const file_entry fe(byte_span(b.data(), bs_));
        // Strategy 4096 (write-once media): a newer entry is named by an indirect entry in the
        // block after this one.
        if (fe.strategy() == 4096 && hop + 1 < max_hops) {
            // A failed read here is normal: it means no newer entry has been written, and the
            // present one stands. On the last hop the look ahead is skipped, so the present entry
            // is used rather than none.
            std::vector<unsigned char> next(bs_);
            if (read_tagged(where.part, where.lbn + 1, indirect_entry, next.data())) {
                const long_ad newer = long_ad_at(next.data() + 36);
                // A newer entry of no length, or one naming this same block, leads nowhere and
                // leaves the present one in force.
                if (newer.length && (newer.lbn != where.lbn || newer.part != where.part)) {
                    where = newer;
                    continue;
                }
            }
        }
        switch (fe.check()) {
            case file_entry::state::longer_than_its_block: return fail(at + " records more than its block holds");
            // Extended attributes open with their header descriptor: a length that cannot hold it
            // puts everything after it in the wrong place.
            case file_entry::state::attributes_without_header:
                return fail(at + " is damaged: its extended attributes (" + std::to_string(fe.attributes_length()) +
                            " bytes) cannot hold their header");
            case file_entry::state::whole: break;
        }
        // The partition of the entry finally reached, which may differ from the one first asked
        // for; short descriptors are resolved against it.
        e.part = where.part;
        {
            std::uint64_t sector = 0, blocks = 0;
            if (span(where.part, where.lbn, sector, blocks)) e.at = sector * bs_;
        }
        e.file_type = fe.file_type();
        e.icb_flags = fe.icb_flags();
        e.ad_type = e.icb_flags & 7;
        e.uid = fe.uid();
        e.gid = fe.gid();
        e.permissions = fe.permissions();
        e.length = fe.information_length();
        if (e.length >= std::uint64_t(1) << 62)  // no disc holds it, and no size on the system is so large
            return fail(at + " records a length of " + std::to_string(e.length) + " bytes");
        timestamp(fe.modified(), e.mtime, e.mtime_ns);
        const byte_span ads = fe.allocation();
        // Copied, because the view points into `b`, which ends with this call.
        e.ads.assign(reinterpret_cast<const char*>(ads.data), ads.size);
        return success();
    }
    return fail("the UDF file entry at block " + std::to_string(where.lbn) + " leads on through too many indirect entries");
}

// Lists a file's extents in order, following continuation extents, until they cover the file's
// length or the descriptors run out. Running out early is still success; fill accounts for the
// rest. Embedded data has no descriptors and is refused here, so fill handles it before calling.
read_result udf_reader::extents_of(const entry& e, std::vector<extent>& out) {
    const std::size_t size = e.ad_type == 0 ? 8 : e.ad_type == 1 ? 16 : e.ad_type == 2 ? 20 : 0;
    if (!size) return fail("a UDF file entry records its allocation in an unknown form");
    std::string area = e.ads;
    std::vector<unsigned char> b(bs_);
    std::uint64_t total = 0;
    std::unordered_set<std::uint64_t> visited;
    // Each turn goes through one area of descriptors: the entry's own first, then that of each
    // continuation extent.
    for (int hops = 0;;) {
        bool next = false;
        const auto* p = reinterpret_cast<const unsigned char*>(area.data());
        for (std::size_t at = 0; at + size <= area.size(); at += size) {
            const unsigned char* a = p + at;
            const std::uint32_t raw = le32(a);
            const std::uint32_t length = raw & 0x3FFFFFFF;
            // The top two bits: 0x40000800 is type 1 with a length of 2048 bytes.
            const unsigned type = raw >> 30;
            // A zero length ends the descriptors, whatever bytes follow.
            if (length == 0) break;
            // Short descriptors carry no partition and mean the entry's own; the longer forms
            // replace it below.
            extent x{e.part, le32(a + 4), length, type};
            if (size == 16) x.part = le16(a + 8);
            if (size == 20) {
                x.lbn = le32(a + 12);
                x.part = le16(a + 16);
            }
            if (type == 3) {
                if (++hops > max_ad_extents) return fail("a UDF file's allocation continues through too many extents");
                // A block already visited would repeat the same descriptors, so a loop is refused
                // at its first return.
                if (!visited.insert(std::uint64_t(x.part) << 32 | x.lbn).second)
                    return fail("a UDF file's allocation continues into an extent it came through (a loop)");
                if (!read_tagged(x.part, x.lbn, allocation_extent, b.data()))
                    return fail("a UDF allocation extent descriptor is damaged or outside the image");
                const std::uint32_t n = le32(&b[20]);
                // Added in 64 bits, so a length near 2^32 cannot wrap past the test.
                if (24 + std::uint64_t(n) > bs_) return fail("a UDF allocation extent records more than its block holds");
                area.assign(reinterpret_cast<const char*>(&b[24]), n);
                next = true;
                // `p` points into the area just replaced, and a continuation ends its list, so the
                // inner loop must stop here.
                break;
            }
            if (out.size() >= max_pieces) return fail("a UDF file has too many extents");
            out.push_back(x);
            total += length;
            // Extents past the file's length are not wanted, and later descriptors are not read.
            if (total >= e.length) return success();
        }
        if (!next) return success();
    }
}

// Sets a node's size, mode, owner and times from an entry, then its contents, either embedded or
// as pieces of the image. Stretches that cannot be placed become missing pieces instead of failing
// the file, so the pieces still add up to its size.
read_result udf_reader::fill(const entry& e, node& n) {
    n.size = e.length;
    // UDF gives each class five bits, of which the low three are read, write and execute. 0x1884
    // has 6 at bit 10, 4 at bit 5 and 4 at bit 0, which makes 0644.
    n.mode = (e.permissions >> 10 & 7) << 6 | (e.permissions >> 5 & 7) << 3 | (e.permissions & 7);
    if (e.icb_flags & 0x40) n.mode |= 04000;
    if (e.icb_flags & 0x80) n.mode |= 02000;
    if (e.icb_flags & 0x100) n.mode |= 01000;
    // All ones in either field means none is recorded, and then neither is used.
    n.has_owner = e.uid != 0xFFFFFFFF && e.gid != 0xFFFFFFFF;
    if (n.has_owner) {
        n.uid = e.uid;
        n.gid = e.gid;
    }
    n.mtime = e.mtime;
    n.mtime_ns = e.mtime_ns;
    // The byte position of the entry itself, not of the data.
    n.record = e.at;
    if (e.ad_type == 3) {
        if (e.length > e.ads.size()) return fail("a UDF file recorded in its entry is longer than the entry");
        n.embedded = e.ads.substr(0, e.length);
        return success();
    }
    std::vector<extent> extents;
    const read_result got = extents_of(e, extents);
    if (!got.ok) return got;
    std::uint64_t left = e.length;
    const auto add = [&](const piece& p) { return add_piece(n, p, budget_, image_.size()); };
    for (const extent& x : extents) {
        // The last extent may run past the file's end, so it is cut to what is left.
        std::uint64_t want = std::min<std::uint64_t>(x.length, left);
        left -= want;
        // Space allocated but not recorded, or not allocated at all, reads as zeros and needs no
        // place in the image.
        if (x.type != 0) {
            const read_result added = add({0, want, 0, true, false});
            if (!added.ok) return added;
            continue;
        }
        // One extent can split where span's run ends. With packets of 32, forty blocks from block
        // 20 become pieces of 12 and 28.
        for (std::uint64_t lbn = x.lbn; want;) {
            std::uint64_t sector, blocks;
            if (!span(x.part, lbn, sector, blocks)) {
                // The rest of this extent is marked missing, and the next extent is still tried.
                const read_result added = add({0, want, 0, false, true});
                if (!added.ok) return added;
                break;
            }
            const std::uint64_t chunk = std::min<std::uint64_t>(want, blocks * bs_);
            const read_result added = add({sector * bs_, chunk});
            if (!added.ok) return added;
            want -= chunk;
            // Rounding up matters only for the final chunk, after which `want` is 0 and the loop
            // ends.
            lbn += (chunk + bs_ - 1) / bs_;
        }
    }
    // The descriptors covered less than the recorded length.
    if (left) return add({0, left, 0, false, true});
    return success();
}

// Gathers a node's contents in memory, for directories, links and the VAT. The size is tested
// against `cap` before any room is made. Missing pieces are an error here, though fill lets them
// stand.
read_result udf_reader::bytes_of(const node& n, std::uint64_t cap, std::string& out) {
    if (n.size > cap) return fail("a UDF directory or link of " + std::to_string(n.size) + " bytes is more than this reader holds");
    // Told before any room is made for it.
    for (const piece& p : n.pieces)
        if (!p.missing && !p.zeros && (p.at > image_.size() || p.length > image_.size() - p.at))
            return fail("a UDF directory or link lies past the end of the image");
    // An empty file has neither pieces nor embedded data, and comes out as an empty string.
    if (!n.pieces.empty() || n.embedded.empty()) {
        out.assign(n.size, '\0');
        std::uint64_t at = 0;
        for (const piece& p : n.pieces) {
            if (p.missing) return fail("a UDF directory or link is recorded longer than its extents");
            // Zero pieces need no read, since the string was filled with zeros.
            if (!p.zeros && !image_.read(p.at, &out[at], p.length)) return fail("a UDF directory or link lies past the end of the image");
            at += p.length;
        }
        return success();
    }
    out = n.embedded;
    return success();
}

// Builds a path from a link's components, each a four-byte header with its type and name length,
// then the name. A root component, "usr" and a type 3 one give "/", "/usr" and "/usr/..". A
// component that runs past the data ends the path with what was built so far.
std::string link_target(const std::string& data) {
    std::string target;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    bool first = true;
    for (std::size_t at = 0; at + 4 <= data.size();) {
        const unsigned type = p[at], len = p[at + 1];
        if (at + 4 + len > data.size()) break;
        std::string part;
        if (type == 1 || type == 2) {
            // A root component throws away what came before; setting `first` keeps the next name
            // from adding a second slash.
            target = "/";
            first = true;
        } else {
            part = type == 3 ? ".." : type == 4 ? "." : cs0_to_utf8(p + at + 4, len, text_use::name);
            target += (first ? "" : "/") + part;
            first = false;
        }
        at += 4 + len;
    }
    return target;
}

// The entry one identifier names, as a node of the tree (its name aside); false for what is no
// entry of it (devices, FIFOs, sockets, streams).
read_result udf_reader::node_of(long_ad where, node& n, bool& listed) {
    // Success with `listed` still false tells read_directory to leave the entry out without an
    // error.
    listed = false;
    entry child;
    read_result got = read_entry(where, child);
    if (!got.ok) return got;
    if (child.file_type == directory_type)
        n.type = kind::directory;
    else if (child.file_type == symlink_type)
        n.type = kind::symlink;
    else if (child.file_type != file_type && child.file_type != 0)
        return success();
    got = fill(child, n);
    if (!got.ok) return got;
    // A link is read at once and keeps only its target; its size becomes the target's length, and
    // the recorded data is dropped.
    if (n.type == kind::symlink) {
        std::string data;
        got = bytes_of(n, max_link_bytes, data);
        if (!got.ok) return got;
        n.target = link_target(data);
        n.size = n.target.size();
        n.pieces.clear();
        n.embedded.clear();
    }
    listed = true;
    return success();
}

// Adds one directory's entries to the volume. Damage to a single entry is recorded on its node and
// the rest goes on, while a damaged identifier fails the directory, as the next one cannot be
// found without its length.
read_result udf_reader::read_directory(volume& into, std::uint32_t dir, tree_state& tree) {
    std::string records;
    read_result got = bytes_of(into.nodes[dir], max_directory_bytes, records);
    if (!got.ok) return got;
    // The identifiers are now in `records`, so the node no longer needs its contents.
    into.nodes[dir].pieces.clear();
    into.nodes[dir].embedded.clear();
    const byte_span all(records);
    for (std::size_t at = 0; fid(all.from(at)).holds_header();) {
        const fid f(all.from(at));
        // The length is tested first, so that tag_ok looks only at bytes that are there. The
        // location is not checked.
        if (f.length() > all.size - at || !tag_ok(f.bytes(), f.length(), file_identifier, -1))
            return fail("a UDF file identifier is damaged");
        // Moved on before any `continue`, so a skipped identifier is not read again.
        at += f.length();
        if (f.characteristics() & (fid::deleted | fid::parent)) continue;
        const long_ad where = long_ad_at(f.icb());
        const std::uint64_t key = std::uint64_t(where.part) << 32 | where.lbn;
        node n;
        // Another name of an entry read already: the same file, its pieces shared.
        const auto same = tree.files.find(key);
        bool listed = true;
        std::string damage;
        if (same != tree.files.end()) {
            // A copy, taken before add_child changes the node list; name and hidden flag are
            // replaced below.
            n = into.nodes[same->second];
        } else {
            got = node_of(where, n, listed);
            // Reaching a bound ends the whole read, since later entries would meet it too; other
            // errors stay with this entry.
            if (!got.ok && got.bound) return got;
            // An entry whose own structures cannot be read is listed as damaged, as its
            // identifier names it; the rest is read.
            if (!got.ok) {
                n = node();
                n.type = f.characteristics() & fid::directory ? kind::directory : kind::file;
                damage = got.error;
                listed = true;
            }
        }
        if (!listed) continue;
        n.name = cs0_to_utf8(f.name(), f.name_length(), text_use::name);
        n.hidden = f.characteristics() & fid::hidden;  // a name's own: another may show the entry
        const bool directory = n.type == kind::directory;
        // The second meeting of a directory is listed as damaged and not queued, which is what
        // keeps a loop from being walked.
        if (damage.empty() && directory && !tree.seen.insert(key).second)
            damage = "the UDF directory at block " + std::to_string(where.lbn) + " is recorded twice (a loop)";
        // The place the new node will take, so it must be read before add_child.
        const auto index = static_cast<std::uint32_t>(into.nodes.size());
        got = add_child(into, dir, std::move(n), budget_);
        if (!got.ok) return got;
        // Only a sound entry is queued or remembered for its other names; a damaged file is read
        // afresh under each name.
        if (!damage.empty())
            mark_damaged(into, index, damage);
        else if (directory)
            tree.queue.push_back(index);
        else
            tree.files.emplace(key, index);
    }
    return success();
}

// Reads the tree breadth first from the root, which is node 0. The queue holds node indices and
// not references, because the node list grows while directories are read.
read_result udf_reader::read_tree(volume& into, long_ad root) {
    entry e;
    read_result got = read_entry(root, e);
    if (!got.ok) return got;
    if (e.file_type != directory_type) return fail("the UDF root is no directory");
    into.nodes.assign(1, node());
    into.nodes[0].type = kind::directory;
    got = fill(e, into.nodes[0]);
    if (!got.ok) return got;
    tree_state tree;
    // Marked as seen from the start, so an entry leading back to the root counts as a loop.
    tree.seen.insert(std::uint64_t(root.part) << 32 | root.lbn);
    tree.queue.push_back(0);
    while (!tree.queue.empty()) {
        const std::uint32_t dir = tree.queue.front();
        tree.queue.pop_front();
        got = read_directory(into, dir, tree);
        // A directory whose identifiers cannot be read is a damaged entry; the root is the volume's.
        if (!got.ok && (got.bound || dir == 0)) return got;
        // A failed directory keeps the children added before the failure.
        if (!got.ok) mark_damaged(into, dir, got.error);
    }
    return success();
}

read_result udf_reader::read(volume& into, findings* found, bool tree) {
    std::uint32_t at, length, reserve_at, reserve_length;
    // 257 blocks of 512 bytes is the smallest image with a block 256. The empty message sets an
    // image without an anchor apart from a UDF volume that failed to read.
    if (image_.size() < 257 * 512 || !find_anchor(at, length, reserve_at, reserve_length)) return fail(std::string());
    read_result got = read_sequence(at, length);
    // The reserve sequence is read only when the main one lacks a logical volume or a partition;
    // what the main one did give is kept.
    if (!got.ok) got = read_sequence(reserve_at, reserve_length);
    if (!got.ok) return got;
    got = set_up_maps();
    if (!got.ok) return got;
    const unsigned char* d = lvd_.data();
    const logical_volume_descriptor lvd(d);
    into.label = cs0_to_utf8(lvd.identifier(), lvd.identifier_length(), text_use::label);
    const unsigned revision = lvd.revision();
    char text[8];
    // The revision is recorded in hexadecimal digits, so 0x0250 is shown as 2.50 and 0x0102 as
    // 1.02.
    std::snprintf(text, sizeof text, "%x.%02x", (revision >> 8) & 0xFF, revision & 0xFF);
    into.udf_revision = text;
    const long_ad fsd_at = long_ad_at(lvd.file_set());
    std::vector<unsigned char> fsd(bs_);
    // Goes through the maps, so set_up_maps must have succeeded first.
    if (!read_tagged(fsd_at.part, fsd_at.lbn, file_set, fsd.data())) return fail("the UDF file set descriptor cannot be read");
    if (found) found->udf = true;
    // The root directory's long descriptor is at offset 400 of the file set descriptor. Without
    // `tree`, the label and revision are all that is filled in.
    return tree ? read_tree(into, long_ad_at(fsd.data() + 400)) : success();
}

}  // namespace

read_result read_udf(source& image, volume& into, findings* found, bool tree) {
    udf_reader reader(image);
    // Set before the read, so it holds even when the read fails.
    into.from = side::udf;
    return reader.read(into, found, tree);
}

}  // namespace disc_format::detail
