#include "testing/udf_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace testing_support {
namespace {

using bytes = std::vector<unsigned char>;

void put16(bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8 & 0xFF;
}
void put32(bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = v >> (8 * i) & 0xFF;
}
void put64(bytes& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
void put_text(bytes& b, std::size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text)); }

// The code points of UTF-8 text.
std::vector<std::uint32_t> code_points(const std::string& s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k) v = v << 6 | (s[i + k] & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

// CS0: 8 bits a character where every one fits, else 16 (UTF-16, big-endian).
std::string cs0(const std::string& utf8) {
    const auto cps = code_points(utf8);
    const bool narrow = std::all_of(cps.begin(), cps.end(), [](std::uint32_t c) { return c < 0x100; });
    std::string out(1, narrow ? 8 : 16);
    for (std::uint32_t c : cps) {
        if (narrow) {
            out += static_cast<char>(c);
        } else if (c >= 0x10000) {
            const std::uint32_t v = c - 0x10000, hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
            for (std::uint32_t u : {hi, lo}) out += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
        } else {
            out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
        }
    }
    return out;
}

void dstring(bytes& b, std::size_t at, std::size_t size, const std::string& utf8) {
    std::string c = cs0(utf8);
    if (c.size() > size - 1) c.resize(size - 1);
    std::memcpy(&b[at], c.data(), c.size());
    b[at + size - 1] = static_cast<unsigned char>(c.size());
}

void charspec(bytes& b, std::size_t at) { put_text(b, at + 1, "OSTA Compressed Unicode"); }

void entity(bytes& b, std::size_t at, const char* id, unsigned revision = 0) {
    put_text(b, at + 1, id);
    if (revision) put16(b, at + 24, revision);
}

// 2026-01-02 03:04:05.06 UTC.
void timestamp(bytes& b, std::size_t at) {
    put16(b, at, 1u << 12);
    put16(b, at + 2, 2026);
    const unsigned char rest[] = {1, 2, 3, 4, 5, 6, 0, 0};
    std::memcpy(&b[at + 4], rest, sizeof rest);
}

unsigned crc(const unsigned char* p, std::size_t n) {
    unsigned c = 0;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= unsigned(p[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000 ? c << 1 ^ 0x1021 : c << 1) & 0xFFFF;
    }
    return c;
}

void seal(bytes& b, std::size_t at, unsigned id, unsigned version, std::uint32_t location, std::size_t length) {
    put16(b, at, id);
    put16(b, at + 2, version);
    put16(b, at + 10, static_cast<unsigned>(length - 16));
    put32(b, at + 12, location);
    put16(b, at + 8, crc(&b[at + 16], length - 16));
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum += b[at + i];
    b[at + 4] = sum & 0xFF;
}

struct long_ad {
    std::uint32_t length, lbn;
    std::uint16_t part;
    unsigned type = 0;
};
void put_long_ad(bytes& b, std::size_t at, const long_ad& a) {
    put32(b, at, a.length | a.type << 30);
    put32(b, at + 4, a.lbn);
    put16(b, at + 8, a.part);
}

struct wnode {
    udf_entry entry;
    std::string name;
    std::size_t parent = 0;
    std::vector<std::size_t> children;
    std::uint32_t fe = 0;                 // lbn of its entry, in the entries' partition
    std::uint32_t dir_lbn = 0, dir_blocks = 0;
    std::size_t fid_bytes = 0;
    std::vector<long_ad> data;            // a file's extents, in the physical partition
    std::uint32_t aed = 0;                // its allocation extent, when the entry cannot hold all
    bool rewritten = false;               // fe: an older entry, fe + 1 an indirect entry, fe + 2 the current
};

std::size_t fid_length(const std::string& identifier) { return (38 + identifier.size() + 3) & ~std::size_t(3); }
std::string identifier_of(const udf_entry& e, const std::string& name) {
    return !e.recorded_name.empty() ? e.recorded_name : name.empty() ? std::string() : cs0(name);
}

class image_writer {
public:
    image_writer(const std::string& path, const udf_layout& layout) : layout_(layout), bs_(layout.block) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) throw std::runtime_error("cannot write " + path);
    }
    ~image_writer() {
        if (fd_ >= 0) ::close(fd_);
    }
    void write(std::vector<udf_entry> entries);

private:
    bytes block() const { return bytes(bs_, 0); }
    void put(std::uint64_t sector, const bytes& b) {
        if (::pwrite(fd_, b.data(), b.size(), static_cast<off_t>(sector * bs_)) != static_cast<ssize_t>(b.size()))
            throw std::runtime_error("cannot write the image");
    }
    // Sectors of the entries' partition, and of the physical one.
    std::uint64_t entry_sector(std::uint32_t lbn) const {
        if (layout_.vat) return data_sector(virtual_blocks_ - 1 - lbn);
        return data_sector(layout_.metadata ? 2 + lbn : lbn);
    }
    std::uint64_t data_sector(std::uint32_t lbn) const {
        return layout_.sparable && lbn < packet ? spare_start_ + lbn : partition_start + lbn;
    }
    unsigned version() const { return layout_.revision >= 0x0200 ? 3 : 2; }
    bool extended() const { return layout_.revision >= 0x0200; }
    std::uint16_t entries_part() const { return layout_.metadata || layout_.vat ? 1 : 0; }
    bytes file_entry(const wnode& n, std::uint32_t lbn, unsigned file_type, std::uint64_t length, std::uint64_t blocks,
                     unsigned ad_type, const std::string& ads, std::uint32_t permissions, std::uint32_t uid, std::uint32_t gid, std::uint64_t unique);
    void write_descriptors(std::uint64_t total, std::uint32_t partition_length, std::uint32_t metadata_blocks, std::size_t files, std::size_t dirs);

    static constexpr std::uint64_t partition_start = 320;
    static constexpr std::uint32_t packet = 32;
    static constexpr std::uint32_t sparing_table_at = 310;
    std::uint64_t spare_start_ = 0;
    std::uint32_t virtual_blocks_ = 0;
    unsigned strategy_ = 4;
    std::uint32_t vat_data_ = 0, vat_entry_ = 0;  // physical blocks of the VAT's bytes and its entry
    udf_layout layout_;
    std::uint32_t bs_;
    int fd_ = -1;
};

bytes image_writer::file_entry(const wnode& n, std::uint32_t lbn, unsigned file_type, std::uint64_t length, std::uint64_t blocks,
                               unsigned ad_type, const std::string& ads, std::uint32_t permissions, std::uint32_t uid,
                               std::uint32_t gid, std::uint64_t unique) {
    bytes b = block();
    const std::size_t base = extended() ? 216 : 176;
    if (base + ads.size() > bs_) throw std::runtime_error("an entry's descriptors do not fit its block");
    put16(b, 16 + 4, strategy_);
    put16(b, 16 + 8, 1);
    b[16 + 11] = static_cast<unsigned char>(file_type);
    put16(b, 16 + 18, ad_type);
    put32(b, 36, uid);
    put32(b, 40, gid);
    put32(b, 44, permissions);
    put16(b, 48, file_type == 4 ? 2 : 1);
    put64(b, 56, length);
    if (extended()) {
        put64(b, 64, length);
        put64(b, 72, blocks);
        for (std::size_t t : {80, 92, 104, 116}) timestamp(b, t);
        put32(b, 128, 1);
        entity(b, 168, "*cdroms tests");
        put64(b, 200, unique);
        put32(b, 212, static_cast<std::uint32_t>(ads.size()));
    } else {
        put64(b, 64, blocks);
        for (std::size_t t : {72, 84, 96}) timestamp(b, t);
        put32(b, 108, 1);
        entity(b, 128, "*cdroms tests");
        put64(b, 160, unique);
        put32(b, 172, static_cast<std::uint32_t>(ads.size()));
    }
    std::memcpy(&b[base], ads.data(), ads.size());
    seal(b, 0, extended() ? 266 : 261, version(), lbn, base + ads.size());
    (void)n;
    return b;
}

void image_writer::write_descriptors(std::uint64_t total, std::uint32_t partition_length, std::uint32_t metadata_blocks,
                                     std::size_t files, std::size_t dirs) {
    // The volume recognition sequence, each record in 2048 bytes or a block of its own.
    const std::uint64_t record = std::max<std::uint32_t>(2048, bs_);
    const char* ids[] = {"BEA01", version() == 3 ? "NSR03" : "NSR02", "TEA01"};
    for (int i = 0; i < 3; ++i) {
        unsigned char r[6] = {0};
        std::memcpy(r + 1, ids[i], 5);
        std::string rec(record, '\0');
        std::memcpy(&rec[0], r, 6);
        rec[6] = 1;
        if (::pwrite(fd_, rec.data(), rec.size(), static_cast<off_t>(32768 + i * record)) != static_cast<ssize_t>(rec.size()))
            throw std::runtime_error("cannot write the image");
    }
    const std::uint32_t lvid_at = 300;
    for (std::uint32_t start : {257u, 280u}) {
        std::uint32_t s = start;
        bytes pvd = block();
        put32(pvd, 16, 1);
        dstring(pvd, 24, 32, layout_.label);
        put16(pvd, 56, 1);
        put16(pvd, 58, 1);
        put16(pvd, 60, 2);
        put16(pvd, 62, 3);
        put32(pvd, 64, 1);
        put32(pvd, 68, 1);
        dstring(pvd, 72, 128, "00000000cdroms " + layout_.label);
        charspec(pvd, 200);
        charspec(pvd, 264);
        timestamp(pvd, 376);
        entity(pvd, 388, "*cdroms tests");
        seal(pvd, 0, 1, version(), s, 512);
        put(s++, pvd);

        bytes iuvd = block();
        put32(iuvd, 16, 2);
        entity(iuvd, 20, "*UDF LV Info", layout_.revision);
        charspec(iuvd, 52);
        dstring(iuvd, 116, 128, layout_.label);
        seal(iuvd, 0, 4, version(), s, 512);
        put(s++, iuvd);

        bytes pd = block();
        put32(pd, 16, 3);
        put16(pd, 20, 1);
        put16(pd, 22, 0);
        entity(pd, 24, version() == 3 ? "+NSR03" : "+NSR02");
        put32(pd, 184, 1);
        put32(pd, 188, static_cast<std::uint32_t>(partition_start));
        put32(pd, 192, partition_length);
        entity(pd, 196, "*cdroms tests");
        seal(pd, 0, 5, version(), s, 512);
        put(s++, pd);

        bytes lvd = block();
        put32(lvd, 16, 4);
        charspec(lvd, 20);
        dstring(lvd, 84, 128, layout_.label);
        put32(lvd, 212, bs_);
        entity(lvd, 216, "*OSTA UDF Compliant", layout_.revision);
        put_long_ad(lvd, 248, {bs_, 0, entries_part()});
        put32(lvd, 264, layout_.metadata || layout_.vat ? 6 + 64 : layout_.sparable ? 64 : 6);
        put32(lvd, 268, layout_.metadata || layout_.vat ? 2 : 1);
        entity(lvd, 272, "*cdroms tests");
        put32(lvd, 432, 2 * bs_);
        put32(lvd, 436, lvid_at);
        lvd[440] = 1;
        lvd[441] = 6;
        put16(lvd, 442, 1);
        put16(lvd, 444, 0);
        if (layout_.sparable) {
            std::fill(lvd.begin() + 440, lvd.begin() + 446, 0);
            const std::size_t m = 440;
            lvd[m] = 2;
            lvd[m + 1] = 64;
            entity(lvd, m + 4, "*UDF Sparable Partition", layout_.revision);
            put16(lvd, m + 36, 1);
            put16(lvd, m + 38, 0);
            put16(lvd, m + 40, packet);
            lvd[m + 42] = 1;
            put32(lvd, m + 44, bs_);
            put32(lvd, m + 48, sparing_table_at);
        }
        if (layout_.vat) {
            const std::size_t m = 446;
            lvd[m] = 2;
            lvd[m + 1] = 64;
            entity(lvd, m + 4, "*UDF Virtual Partition", layout_.revision);
            put16(lvd, m + 36, 1);
            put16(lvd, m + 38, 0);
        }
        if (layout_.metadata) {
            const std::size_t m = 446;
            lvd[m] = 2;
            lvd[m + 1] = 64;
            entity(lvd, m + 4, "*UDF Metadata Partition", layout_.revision);
            put16(lvd, m + 36, 1);
            put16(lvd, m + 38, 0);
            put32(lvd, m + 40, 0);
            put32(lvd, m + 44, 1);
            put32(lvd, m + 48, 0xFFFFFFFF);
            put32(lvd, m + 52, 32);
            put16(lvd, m + 56, 1);
        }
        seal(lvd, 0, 6, version(), s, 440 + (layout_.metadata || layout_.vat ? 70 : layout_.sparable ? 64 : 6));
        put(s++, lvd);

        bytes usd = block();
        put32(usd, 16, 5);
        seal(usd, 0, 7, version(), s, 24);
        put(s++, usd);

        bytes td = block();
        seal(td, 0, 8, version(), s, 512);
        put(s++, td);
    }

    bytes lvid = block();
    timestamp(lvid, 16);
    put32(lvid, 28, 1);
    put64(lvid, 40, 1000);
    put32(lvid, 72, 1);
    put32(lvid, 76, 46);
    put32(lvid, 80, 0);
    put32(lvid, 84, partition_length);
    entity(lvid, 88, "*cdroms tests");
    put32(lvid, 120, static_cast<std::uint32_t>(files));
    put32(lvid, 124, static_cast<std::uint32_t>(dirs));
    put16(lvid, 128, layout_.revision);
    put16(lvid, 130, layout_.revision);
    put16(lvid, 132, layout_.revision);
    seal(lvid, 0, 9, version(), lvid_at, 134);
    put(lvid_at, lvid);
    bytes td = block();
    seal(td, 0, 8, version(), lvid_at + 1, 512);
    put(lvid_at + 1, td);

    for (std::uint64_t at : {std::uint64_t(256), total - 1}) {
        bytes anchor = block();
        put32(anchor, 16, 16 * bs_);
        put32(anchor, 20, 257);
        put32(anchor, 24, 16 * bs_);
        put32(anchor, 28, 280);
        seal(anchor, 0, 2, version(), static_cast<std::uint32_t>(at), 512);
        put(at, anchor);
    }
    (void)metadata_blocks;
}

void image_writer::write(std::vector<udf_entry> entries) {
    // The tree: the root, then every entry under its parent, directories made as paths need.
    std::vector<wnode> nodes(1);
    nodes[0].entry.kind = udf_entry::directory;
    std::map<std::string, std::size_t> by_path = {{"", 0}};
    const auto parent_of = [&](const std::string& path, auto& self) -> std::size_t {
        const std::size_t slash = path.rfind('/');
        const std::string up = slash == std::string::npos ? "" : path.substr(0, slash);
        const auto found = by_path.find(up);
        if (found != by_path.end()) return found->second;
        udf_entry dir;
        dir.kind = udf_entry::directory;
        dir.path = up;
        const std::size_t above = self(up, self);
        nodes.push_back({});
        nodes.back().entry = dir;
        nodes.back().name = up.substr(up.rfind('/') == std::string::npos ? 0 : up.rfind('/') + 1);
        nodes.back().parent = above;
        nodes[above].children.push_back(nodes.size() - 1);
        by_path[up] = nodes.size() - 1;
        return nodes.size() - 1;
    };
    for (udf_entry& e : entries) {
        const std::size_t parent = parent_of(e.path, parent_of);
        if (e.kind == udf_entry::directory && by_path.count(e.path)) continue;
        wnode n;
        n.name = e.path.substr(e.path.rfind('/') == std::string::npos ? 0 : e.path.rfind('/') + 1);
        n.parent = parent;
        n.entry = std::move(e);
        nodes.push_back(std::move(n));
        nodes[parent].children.push_back(nodes.size() - 1);
        if (nodes.back().entry.kind == udf_entry::directory) by_path[nodes.back().entry.path] = nodes.size() - 1;
    }

    // Where everything goes: entries and directories in the entries' partition (the metadata
    // partition, or the physical one), the files' bytes in the physical one.
    std::uint32_t next_entry = 2;  // the file set descriptor and its terminator first
    bool rewritten_one = false;
    for (wnode& n : nodes) {
        n.fe = next_entry++;
        if (layout_.rewritten && !rewritten_one && n.entry.kind == udf_entry::file && !n.entry.embedded) {
            n.rewritten = rewritten_one = true;
            next_entry += 2;
        }
        if (n.entry.kind == udf_entry::directory) {
            n.fid_bytes = fid_length("");
            for (std::size_t c : n.children) n.fid_bytes += fid_length(identifier_of(nodes[c].entry, nodes[c].name));
            n.dir_blocks = static_cast<std::uint32_t>((n.fid_bytes + bs_ - 1) / bs_);
            n.dir_lbn = next_entry;
            next_entry += n.dir_blocks;
        }
    }
    virtual_blocks_ = next_entry;
    const std::uint32_t metadata_blocks = layout_.metadata ? next_entry + 8 : 0;
    std::uint32_t next_data = layout_.metadata ? 2 + metadata_blocks : next_entry;
    const std::uint64_t max_extent = (std::uint64_t(1) << 30) - bs_;
    for (wnode& n : nodes) {
        if (n.entry.kind != udf_entry::file || n.entry.embedded) continue;
        std::uint64_t left = n.entry.content.size;
        while (left) {
            const std::uint64_t take = std::min(left, max_extent);
            n.data.push_back({static_cast<std::uint32_t>(take), next_data, 0});
            next_data += static_cast<std::uint32_t>((take + bs_ - 1) / bs_);
            left -= take;
        }
        if (n.data.size() > layout_.ads_in_entry) {
            n.aed = next_data++;
        }
    }
    if (layout_.vat) {
        // The VAT last: its bytes, then its entry, the last block written before the anchor.
        const std::uint32_t vat_bytes = 152 + 4 * virtual_blocks_ + 36;
        vat_data_ = next_data;
        next_data += (vat_bytes + bs_ - 1) / bs_;
        vat_entry_ = next_data++;
    }
    const std::uint32_t partition_length = layout_.vat ? next_data : std::max(next_data + 16, 2 * packet);
    spare_start_ = partition_start + partition_length;
    const std::uint64_t total = spare_start_ + (layout_.sparable ? packet : 0) + 1;
    if (::ftruncate(fd_, static_cast<off_t>(total * bs_)) != 0) throw std::runtime_error("cannot size the image");

    std::size_t files = 0, dirs = 0;
    const std::uint16_t ep = entries_part();
    // The file set descriptor, and the terminator of its sequence.
    bytes fsd = block();
    timestamp(fsd, 16);
    put16(fsd, 28, 3);
    put16(fsd, 30, 3);
    put32(fsd, 32, 1);
    put32(fsd, 36, 1);
    charspec(fsd, 48);
    dstring(fsd, 112, 128, layout_.label);
    charspec(fsd, 240);
    dstring(fsd, 304, 32, layout_.label);
    put_long_ad(fsd, 400, {bs_, nodes[0].fe, ep});
    entity(fsd, 416, "*OSTA UDF Compliant", layout_.revision);
    seal(fsd, 0, 256, version(), 0, 512);
    put(entry_sector(0), fsd);
    bytes fsd_end = block();
    seal(fsd_end, 0, 8, version(), 1, 512);
    put(entry_sector(1), fsd_end);

    std::uint64_t unique = 16;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        wnode& n = nodes[i];
        const udf_entry& e = n.entry;
        const std::uint64_t id = i == 0 ? 0 : unique++;
        std::uint32_t perms;
        std::string ads;
        if (e.kind == udf_entry::directory) {
            ++dirs;
            // Its identifiers: the parent first, then each child.
            bytes fids(std::size_t(n.dir_blocks) * bs_, 0);
            std::size_t at = 0;
            const auto fid = [&](const std::string& id_bytes, unsigned characteristics, std::uint32_t fe) {
                const std::size_t length = fid_length(id_bytes);
                put16(fids, at + 16, 1);
                fids[at + 18] = static_cast<unsigned char>(characteristics);
                fids[at + 19] = static_cast<unsigned char>(id_bytes.size());
                put_long_ad(fids, at + 20, {bs_, fe, ep});
                std::memcpy(&fids[at + 38], id_bytes.data(), id_bytes.size());
                const std::uint32_t lbn = n.dir_lbn + static_cast<std::uint32_t>(at / bs_);
                seal(fids, at, 257, version(), lbn, length);
                at += length;
            };
            fid("", 0x0A, nodes[n.parent].fe);
            for (std::size_t c : n.children) fid(identifier_of(nodes[c].entry, nodes[c].name), (nodes[c].entry.kind == udf_entry::directory ? 0x02 : 0) | (nodes[c].entry.hidden ? 0x01 : 0), nodes[c].fe);
            for (std::uint32_t k = 0; k < n.dir_blocks; ++k)
                put(entry_sector(n.dir_lbn + k), bytes(fids.begin() + std::size_t(k) * bs_, fids.begin() + std::size_t(k + 1) * bs_));
            bytes ad(16, 0);
            put_long_ad(ad, 0, {static_cast<std::uint32_t>(n.fid_bytes), n.dir_lbn, ep});
            ads.assign(ad.begin(), ad.end());
            perms = 7u << 10 | 5u << 5 | 5u;
            put(entry_sector(n.fe), file_entry(n, n.fe, 4, n.fid_bytes, n.dir_blocks, 1, ads, perms, 0xFFFFFFFF, 0xFFFFFFFF, id));
            continue;
        }
        if (e.kind == udf_entry::symlink) {
            std::string path;
            std::string t = e.target;
            if (!t.empty() && t[0] == '/') {
                path += std::string("\x02\x00\x00\x00", 4);
                t.erase(0, 1);
            }
            for (std::size_t from = 0; from <= t.size() && !t.empty();) {
                std::size_t to = t.find('/', from);
                if (to == std::string::npos) to = t.size();
                const std::string part = t.substr(from, to - from);
                if (part == "..") {
                    path += std::string("\x03\x00\x00\x00", 4);
                } else if (part == ".") {
                    path += std::string("\x04\x00\x00\x00", 4);
                } else {
                    const std::string c = cs0(part);
                    path += std::string(1, 5) + static_cast<char>(c.size()) + std::string(2, '\0') + c;
                }
                from = to + 1;
            }
            perms = 7u << 10 | 7u << 5 | 7u;
            put(entry_sector(n.fe), file_entry(n, n.fe, 12, path.size(), 0, 3, path, perms, 0xFFFFFFFF, 0xFFFFFFFF, id));
            continue;
        }
        ++files;
        // POSIX's rwx for owner, group and others are UDF's bits 10-12, 5-7 and 0-2.
        const unsigned mode = e.mode < 0 ? 0644u : static_cast<unsigned>(e.mode);
        perms = (mode >> 6 & 7) << 10 | (mode >> 3 & 7) << 5 | (mode & 7);
        const std::uint32_t uid = e.uid, gid = e.gid;
        if (e.embedded) {
            std::string data(e.content.size, '\0');
            for (const auto& island : e.content.islands) data.replace(island.first, island.second.size(), island.second);
            put(entry_sector(n.fe), file_entry(n, n.fe, 5, data.size(), 0, 3, data, perms, uid, gid, id));
            continue;
        }
        // The bytes: only the islands are written, the rest is the sparse file's zeros.
        for (const auto& island : e.content.islands) {
            std::uint64_t file_at = island.first;
            std::size_t done = 0;
            while (done < island.second.size()) {
                // Which extent holds file_at.
                std::uint64_t start = 0;
                const long_ad* holder = nullptr;
                for (const long_ad& x : n.data) {
                    if (file_at < start + x.length) {
                        holder = &x;
                        break;
                    }
                    start += x.length;
                }
                if (!holder) throw std::runtime_error("an island lies past its file's end");
                const std::uint64_t within = file_at - start;
                // A block at a time: a spared packet lies elsewhere than the blocks around it.
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(
                    {island.second.size() - done, holder->length - within, bs_ - within % bs_}));
                const off_t at = static_cast<off_t>(data_sector(static_cast<std::uint32_t>(holder->lbn + within / bs_)) * bs_ + within % bs_);
                if (::pwrite(fd_, island.second.data() + done, take, at) != static_cast<ssize_t>(take))
                    throw std::runtime_error("cannot write the image");
                done += take;
                file_at += take;
            }
        }
        // Where each extent starts in the file, to tell those that hold no island.
        std::vector<std::uint64_t> starts;
        std::uint64_t extent_at = 0;
        for (const long_ad& x : n.data) {
            starts.push_back(extent_at);
            extent_at += x.length;
        }
        const auto holds_island = [&](std::size_t k) {
            for (const auto& island : e.content.islands)
                if (island.first < starts[k] + n.data[k].length && island.first + island.second.size() > starts[k]) return true;
            return false;
        };
        const auto ad_bytes = [&](std::size_t from, std::size_t to) {
            bytes b((to - from) * 16, 0);
            for (std::size_t k = from; k < to; ++k) {
                long_ad x = n.data[k];
                if (layout_.holes && !holds_island(k)) {
                    x.type = 2;
                    x.lbn = 0;
                }
                put_long_ad(b, (k - from) * 16, x);
            }
            return std::string(b.begin(), b.end());
        };
        std::uint64_t blocks = 0;
        for (const long_ad& x : n.data) blocks += (x.length + bs_ - 1) / bs_;
        if (n.aed) {
            // The first descriptors in the entry, the rest in an allocation extent of its own.
            const std::size_t kept = layout_.ads_in_entry - 1;
            bytes cont(16, 0);
            put_long_ad(cont, 0, {bs_, n.aed, 0, 3});
            ads = ad_bytes(0, kept) + std::string(cont.begin(), cont.end());
            const std::string rest = ad_bytes(kept, n.data.size());
            if (24 + rest.size() > bs_) throw std::runtime_error("a file's descriptors do not fit one allocation extent");
            bytes aed = block();
            put32(aed, 20, static_cast<std::uint32_t>(rest.size()));
            std::memcpy(&aed[24], rest.data(), rest.size());
            seal(aed, 0, 258, version(), n.aed, 24 + rest.size());
            put(data_sector(n.aed), aed);
        } else {
            ads = ad_bytes(0, n.data.size());
        }
        if (n.rewritten) {
            strategy_ = 4096;
            put(entry_sector(n.fe), file_entry(n, n.fe, 5, 9, 0, 3, "old bytes", perms, uid, gid, id));
            bytes ie = block();
            put16(ie, 16 + 4, 4096);
            put16(ie, 16 + 8, 2);
            ie[16 + 11] = 3;  // an indirect entry
            put_long_ad(ie, 36, {bs_, n.fe + 2, ep});
            seal(ie, 0, 259, version(), n.fe + 1, 52);
            put(entry_sector(n.fe + 1), ie);
            put(entry_sector(n.fe + 2), file_entry(n, n.fe + 2, 5, e.content.size, blocks, 1, ads, perms, uid, gid, id));
            strategy_ = 4;
            continue;
        }
        put(entry_sector(n.fe), file_entry(n, n.fe, 5, e.content.size, blocks, 1, ads, perms, uid, gid, id));
    }

    if (layout_.metadata) {
        // The metadata file and its mirror, in the physical partition, of one short extent.
        wnode none;
        bytes ad(8, 0);
        put32(ad, 0, metadata_blocks * bs_);
        put32(ad, 4, 2);
        const std::string ads(ad.begin(), ad.end());
        put(data_sector(0), file_entry(none, 0, 250, std::uint64_t(metadata_blocks) * bs_, metadata_blocks, 0, ads, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1));
        put(data_sector(1), file_entry(none, 1, 251, std::uint64_t(metadata_blocks) * bs_, metadata_blocks, 0, ads, 0, 0xFFFFFFFF, 0xFFFFFFFF, 2));
    }
    if (layout_.vat) {
        // The VAT: a header (2.00 on) or a trailing identifier (1.50), and where each virtual
        // block lies in the physical partition.
        const bool old = layout_.revision < 0x0200;
        bytes table(old ? 0 : 152, 0);
        if (!old) {
            put16(table, 0, 152);
            dstring(table, 4, 128, layout_.label);
            put32(table, 132, 0xFFFFFFFF);
            put32(table, 136, static_cast<std::uint32_t>(files));
            put32(table, 140, static_cast<std::uint32_t>(dirs));
            put16(table, 144, layout_.revision);
            put16(table, 146, layout_.revision);
            put16(table, 148, layout_.revision);
        }
        for (std::uint32_t v = 0; v < virtual_blocks_; ++v) {
            const std::size_t at = table.size();
            table.resize(at + 4);
            put32(table, at, virtual_blocks_ - 1 - v);
        }
        if (old) {
            const std::size_t at = table.size();
            table.resize(at + 36, 0);
            entity(table, at, "*UDF Virtual Alloc Tbl");
            put32(table, at + 32, 0xFFFFFFFF);
        }
        table.resize((table.size() + bs_ - 1) / bs_ * bs_, 0);
        for (std::size_t k = 0; k * bs_ < table.size(); ++k)
            put(data_sector(vat_data_ + static_cast<std::uint32_t>(k)), bytes(table.begin() + k * bs_, table.begin() + (k + 1) * bs_));
        const std::uint32_t length = old ? 4 * virtual_blocks_ + 36 : 152 + 4 * virtual_blocks_;
        bytes ad(16, 0);
        put_long_ad(ad, 0, {length, vat_data_, 0});
        wnode none;
        put(data_sector(vat_entry_), file_entry(none, vat_entry_, old ? 0 : 248, length, (length + bs_ - 1) / bs_, 1,
                                                std::string(ad.begin(), ad.end()), 0, 0xFFFFFFFF, 0xFFFFFFFF, 3));
    }
    if (layout_.sparable) {
        // Junk where the spared packet would be, and the table that says where it is.
        const bytes junk(bs_, 0xEE);
        for (std::uint32_t k = 0; k < packet; ++k) put(partition_start + k, junk);
        bytes table = block();
        entity(table, 16, "*UDF Sparing Table", layout_.revision);
        put16(table, 48, 1);
        put32(table, 52, 1);
        put32(table, 56, 0);
        put32(table, 60, static_cast<std::uint32_t>(spare_start_));
        seal(table, 0, 0, version(), sparing_table_at, 64);
        put(sparing_table_at, table);
    }
    write_descriptors(total, partition_length, metadata_blocks, files, dirs);
}

}  // namespace

char udf_content::at(std::uint64_t offset) const {
    for (const auto& island : islands)
        if (offset >= island.first && offset - island.first < island.second.size()) return island.second[offset - island.first];
    return '\0';
}

void write_udf_image(const std::string& image, const udf_layout& layout, std::vector<udf_entry> entries) {
    image_writer writer(image, layout);
    writer.write(std::move(entries));
}

std::uint64_t digest(const std::string& b) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::uint64_t digest_of(const udf_content& content) {
    std::string all(content.size, '\0');
    for (const auto& island : content.islands) all.replace(island.first, island.second.size(), island.second);
    return digest(all);
}

}  // namespace testing_support
