// ISO 9660 (levels 1 to 3, files in several extents), its Rock Ridge extension through the
// System Use Sharing Protocol (names, modes, owners, times, symbolic links, relocated deep
// directories, areas continued elsewhere) and Joliet's UTF-16 names.

#include <cstring>
#include <deque>
#include <unordered_set>

#include "disc_format/views.h"

namespace disc_format::detail {
namespace {

constexpr std::uint64_t descriptor_size = 2048;
constexpr int max_descriptors = 64;
// Of a name's NM entries: more than any name shown is long (longest_name), so a name is cut
// alike however long it was recorded.
constexpr std::size_t max_name_bytes = 4 * longest_name;

// What a record's System Use area says in Rock Ridge.
struct rock_ridge {
    bool sp = false;  // the area of a root's "." record opens the protocol
    unsigned skip = 0;
    bool has_name = false;
    std::string name;
    bool has_mode = false;
    std::uint32_t mode = 0, uid = 0, gid = 0;
    bool has_time = false;
    std::int64_t mtime = 0;
    bool is_link = false;
    bool link_root = false;
    bool component_continues = false;
    std::vector<std::string> components;
    bool relocated = false;  // RE: shown where its CL record stands instead
    bool has_child = false;  // CL: this record stands for a directory recorded at `child`
    std::uint32_t child = 0;
    // zisofs (ZF, or Z2 of version 2): blocks of 2^zf_log2, a header of zf_header bytes, then the
    // table of where each block starts, zf_offset bytes an entry.
    bool compressed = false;
    std::uint8_t zf_log2 = 0;
    std::uint8_t zf_offset = 4;
    std::uint32_t zf_header = 0;
    std::uint64_t zf_size = 0;  // the file's own size
    std::string zf_unread;      // why its compression is not read here (an algorithm, a block size)
};

// A ZF or Z2 entry. Version 1 names its algorithm "pz" (zlib) and records the size in 32 bits;
// version 2 names it in capitals ("PZ" for zlib) and records 64 bits, and its table holds 64-bit
// offsets. Only zlib is written by the makers here: the others are named, not decompressed.
void read_compression(const su_entry& e, rock_ridge& rr) {
    const char alg[3] = {static_cast<char>(*e.at(4)), static_cast<char>(*e.at(5)), '\0'};
    rr.compressed = true;
    rr.zf_header = std::uint32_t(*e.at(6)) * 4;
    rr.zf_log2 = *e.at(7);
    const bool v1 = std::strcmp(alg, "pz") == 0;
    rr.zf_offset = v1 ? 4 : 8;
    rr.zf_size = v1 ? le32(e.at(8)) : le64(e.at(8));
    if (v1 ? rr.zf_header >= 16 && rr.zf_log2 >= 15 && rr.zf_log2 <= 17  // as every maker of version 1 writes it
           : std::strcmp(alg, "PZ") == 0 && rr.zf_header >= 24 && rr.zf_log2 >= 15 && rr.zf_log2 <= 20)
        return;
    static const char* const others[][2] = {{"XZ", "XZ"}, {"L4", "LZ4"}, {"ZD", "Zstandard"}, {"B2", "bzip2"}};
    for (const auto& o : others)
        if (std::strcmp(alg, o[0]) == 0)
            return void(rr.zf_unread = std::string("a file of the image is compressed with ") + o[1] + ", which is not read here");
    if (v1 || std::strcmp(alg, "PZ") == 0)
        rr.zf_unread = "a compressed file of the image records blocks of 2^" + std::to_string(rr.zf_log2) + " bytes or a header of " +
                       std::to_string(rr.zf_header) + " bytes, which zisofs does not write";
    else
        rr.zf_unread = "a file of the image is compressed by a method not known here";
}

// A directory record's 7-byte time: years since 1900, month, day, hour, minute, second, then a
// signed offset from UTC in quarter hours. The offset is subtracted to reach UTC: 12:00 with
// offset 4 (one hour ahead) gives 11:00.
std::int64_t short_time(const unsigned char* b) {
    const std::int64_t t = civil_seconds(b[0] + 1900, b[1], b[2], b[3], b[4], b[5]);
    return t - static_cast<std::int64_t>(static_cast<signed char>(b[6])) * 15 * 60;
}

// The 17-byte form: sixteen digits, then the same signed quarter-hour offset at byte 16. The last
// two digits are hundredths, which are checked as digits but not used. Any byte that is no digit
// makes the whole time 0, the start of 1970.
std::int64_t long_time(const unsigned char* b) {
    int v[7] = {0};
    const int widths[7] = {4, 2, 2, 2, 2, 2, 2};
    for (int f = 0, at = 0; f < 7; at += widths[f++]) {
        for (int k = 0; k < widths[f]; ++k) {
            const unsigned char c = b[at + k];
            if (c < '0' || c > '9') return 0;
            v[f] = v[f] * 10 + (c - '0');
        }
    }
    return civil_seconds(v[0], v[1], v[2], v[3], v[4], v[5]) -
           static_cast<std::int64_t>(static_cast<signed char>(b[16])) * 15 * 60;
}

class iso_reader {
public:
    iso_reader(source& image) : image_(image), budget_(image) {}

    read_result read(side which, bool best, volume& into, findings* found, bool tree);

private:
    read_result read_descriptors();
    struct pending {
        std::uint32_t node, block, length;  // a directory to read: its node, its extent
    };
    // The tree below the root record of the descriptor at `descriptor_at`.
    read_result read_tree(volume& into, const unsigned char* descriptor, std::uint64_t descriptor_at, bool with_rr, bool joliet);
    // The records of one directory: its entries added, its directories queued.
    read_result read_directory(volume& into, const pending& dir, bool with_rr, bool joliet, std::deque<pending>& queue,
                           std::unordered_set<std::uint32_t>& seen);
    void take_root_record(const rock_ridge& rr, node& root);
    bool entry_of(const dir_record& r, const rock_ridge& rr, bool joliet, node& entry) const;
    read_result add_extent(node& file, const dir_record& r, std::uint32_t block, std::uint64_t length);
    read_result read_extent(std::uint64_t block, std::uint64_t length, std::string& into) const;
    // Reads the System Use area `su` of a record, following its continuation areas.
    void read_su(const unsigned char* su, std::size_t n, rock_ridge& rr) const;
    void read_entries(const unsigned char* p, std::size_t n, rock_ridge& rr, std::uint64_t& ce_at,
                      std::uint32_t& ce_length) const;

    source& image_;
    budget budget_;
    std::uint32_t block_ = 2048;
    bool primary_ = false, joliet_ = false;
    std::uint64_t pvd_at_ = 0, svd_at_ = 0;
    unsigned skip_ = 0;            // bytes before the protocol's entries in each System Use area
    bool first_directory_ = true;  // the root's records come first
    // Holds nothing until `primary_` is true; `svd_` likewise depends on `joliet_`.
    unsigned char pvd_[descriptor_size];
    unsigned char svd_[descriptor_size];
};

read_result iso_reader::read_descriptors() {
    for (int i = 0; i < max_descriptors; ++i) {
        unsigned char d[descriptor_size];
        const volume_descriptor v(d);
        if (!image_.read((16 + i) * descriptor_size, d, sizeof d) || !v.is_iso9660()) break;
        if (v.type() == volume_descriptor::terminator) break;
        if (v.type() == volume_descriptor::primary && !primary_) {
            std::memcpy(pvd_, d, sizeof d);
            pvd_at_ = (16 + i) * descriptor_size;
            primary_ = true;
        } else if (v.is_joliet() && !joliet_) {
            std::memcpy(svd_, d, sizeof d);
            svd_at_ = (16 + i) * descriptor_size;
            joliet_ = true;
        }
    }
    if (!primary_) return fail(std::string());
    block_ = volume_descriptor(pvd_).logical_block_size();
    if (block_ != 512 && block_ != 1024 && block_ != 2048) return fail("the ISO 9660 logical block size " + std::to_string(block_) + " is not one of 512, 1024, 2048");
    return success();
}

read_result iso_reader::read_extent(std::uint64_t block, std::uint64_t length, std::string& into) const {
    if (length > max_directory_bytes) return fail("an ISO 9660 directory of " + std::to_string(length) + " bytes is more than this reader holds");
    // Told before any room is made for it.
    const std::uint64_t at = block * block_;
    if (at > image_.size() || length > image_.size() - at || (into.assign(length, '\0'), !image_.read(at, &into[0], length)))
        return fail("the ISO 9660 directory at block " + std::to_string(block) + " lies past the end of the image");
    return success();
}

void iso_reader::read_entries(const unsigned char* p, std::size_t n, rock_ridge& rr, std::uint64_t& ce_at,
                              std::uint32_t& ce_length) const {
    const byte_span area(p, n);
    for (std::size_t at = 0; at + 4 <= n;) {
        const su_entry e(area.from(at));
        if (!e.whole()) return;
        const std::size_t len = e.length();
        if (e.is("ST")) return;
        if (e.is("SP") && len >= 7 && *e.at(4) == 0xBE && *e.at(5) == 0xEF) {
            rr.sp = true;
            rr.skip = *e.at(6);
        } else if (e.is("CE") && len >= 28) {
            ce_at = std::uint64_t(le32(e.at(4))) * block_ + le32(e.at(12));
            ce_length = le32(e.at(20));
        } else if (e.is("NM") && len >= 5) {
            if (!(*e.at(4) & 0x06)) {  // not "." or ".."
                rr.name.append(reinterpret_cast<const char*>(e.at(5)),
                               std::min(len - 5, max_name_bytes - std::min(max_name_bytes, rr.name.size())));
                rr.has_name = true;
            }
        } else if (e.is("PX") && len >= 36) {
            rr.has_mode = true;
            rr.mode = le32(e.at(4));
            rr.uid = le32(e.at(20));
            rr.gid = le32(e.at(28));
        } else if (e.is("TF") && len >= 5) {
            const unsigned flags = *e.at(4);
            const std::size_t size = flags & 0x80 ? 17 : 7;
            std::size_t q = 5;
            for (int bit = 0; bit < 7; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (q + size > len) break;
                if (bit == 1) {
                    rr.mtime = size == 17 ? long_time(e.at(q)) : short_time(e.at(q));
                    rr.has_time = true;
                }
                q += size;
            }
        } else if (e.is("SL") && len >= 5) {
            rr.is_link = true;
            for (std::size_t q = 5; q + 2 <= len;) {
                const unsigned flags = *e.at(q), clen = *e.at(q + 1);
                if (q + 2 + clen > len) break;
                std::string text = flags & 0x02 ? "." : flags & 0x04 ? ".." : std::string(reinterpret_cast<const char*>(e.at(q + 2)), clen);
                if (flags & 0x08) {
                    if (rr.components.empty()) rr.link_root = true;
                } else if (rr.component_continues && !rr.components.empty()) {
                    rr.components.back() += text;
                } else {
                    rr.components.push_back(std::move(text));
                }
                rr.component_continues = flags & 0x01;
                q += 2 + clen;
            }
        } else if (e.is("CL") && len >= 12) {
            rr.has_child = true;
            rr.child = le32(e.at(4));
        } else if (e.is("RE")) {
            rr.relocated = true;
        } else if ((e.is("ZF") || e.is("Z2")) && len >= 16) {
            read_compression(e, rr);
        }
        at += len;
    }
}

void iso_reader::read_su(const unsigned char* su, std::size_t n, rock_ridge& rr) const {
    std::uint64_t ce_at = 0;
    std::uint32_t ce_length = 0;
    read_entries(su, n, rr, ce_at, ce_length);
    std::string area;
    // Each area once: one that leads back to an area read already ends the record's areas.
    std::uint64_t visited[max_hops];
    for (int hop = 0; ce_length && hop < max_hops; ++hop) {
        // A continuation area lies within one logical block.
        if (ce_length > block_) return;
        for (int k = 0; k < hop; ++k)
            if (visited[k] == ce_at) return;
        visited[hop] = ce_at;
        area.assign(ce_length, '\0');
        if (!image_.read(ce_at, &area[0], ce_length)) return;
        ce_length = 0;
        read_entries(reinterpret_cast<const unsigned char*>(area.data()), area.size(), rr, ce_at, ce_length);
    }
}

// A name without its ";1": a version is digits after the last ';' (a ';' otherwise is the name's).
std::string without_version(std::string name, bool directory) {
    const std::size_t semicolon = name.rfind(';');
    // "README.TXT;1" becomes "README.TXT" and "A;B" stays. A ';' with nothing after it is removed
    // too.
    if (semicolon != std::string::npos && name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        name.erase(semicolon);
    // ISO 9660 writes the dot even when there is no extension, so "README.;1" ends as "README". A
    // name of just "." is kept, and so is a directory's final dot.
    if (!directory && name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

// The root's own "." record: where the protocol's entries start, and the root's mode and time.
void iso_reader::take_root_record(const rock_ridge& rr, node& root) {
    if (rr.sp) skip_ = rr.skip;
    if (rr.has_mode) {
        root.mode = rr.mode & 07777;
        root.uid = rr.uid;
        root.gid = rr.gid;
        root.has_owner = true;
    }
    if (rr.has_time) root.mtime = rr.mtime;
}

// A file's bytes as its record places them: one extent, or `unit` blocks at a time with `gap`
// blocks of something else between (an interleaved file).
read_result iso_reader::add_extent(node& file, const dir_record& r, std::uint32_t block, std::uint64_t length) {
    const std::uint64_t at = std::uint64_t(block) * block_;
    const unsigned unit = r.unit_blocks(), gap = r.gap_blocks();
    if (unit == 0 || gap == 0) return add_piece(file, {at, length}, budget_, image_.size());
    for (std::uint64_t left = length, from = at; left;) {
        // What lies past the image's end cannot be read however it interleaves: the rest is one
        // piece, and the entry is damaged.
        if (from >= image_.size()) return add_piece(file, {from, left}, budget_, image_.size());
        const std::uint64_t chunk = std::min<std::uint64_t>(left, std::uint64_t(unit) * block_);
        const read_result added = add_piece(file, {from, chunk}, budget_, image_.size());
        if (!added.ok) return added;
        left -= chunk;
        from += std::uint64_t(unit + gap) * block_;
    }
    return success();
}

// The entry a record of a directory stands for; false for one that is no entry of the tree
// (devices, FIFOs, sockets, another system's associated files, a relocated directory's own).
bool iso_reader::entry_of(const dir_record& r, const rock_ridge& rr, bool joliet, node& entry) const {
    if (r.flags() & dir_record::associated_flag || rr.relocated) return false;
    const bool directory = (r.flags() & dir_record::directory_flag) || rr.has_child;
    entry.type = directory ? kind::directory : kind::file;
    entry.hidden = r.flags() & dir_record::hidden_flag;
    entry.mode = directory ? 0555 : 0444;
    entry.mtime = short_time(r.recorded());
    const byte_span id = r.identifier();
    if (rr.has_name)
        entry.name = name_of_bytes(rr.name);
    else if (joliet)
        entry.name = without_version(utf16be_to_utf8(id.data, id.size, text_use::name), directory);
    else
        entry.name = name_of_bytes(without_version(id.text(), directory));
    if (rr.has_mode) {
        const std::uint32_t type = rr.mode & 0170000;
        if (!directory && type != 0100000 && type != 0120000 && type != 0) return false;
        if (!directory && type == 0120000) entry.type = kind::symlink;
        entry.mode = rr.mode & 07777;
        entry.uid = rr.uid;
        entry.gid = rr.gid;
        entry.has_owner = true;
    }
    if (rr.has_time) entry.mtime = rr.mtime;
    if (entry.type == kind::symlink || (rr.is_link && !directory)) {
        entry.type = kind::symlink;
        entry.target = rr.link_root ? "/" : "";
        for (std::size_t i = 0; i < rr.components.size(); ++i) entry.target += (i ? "/" : "") + rr.components[i];
        entry.size = entry.target.size();
    }
    return true;
}

read_result iso_reader::read_directory(volume& into, const pending& dir, bool with_rr, bool joliet, std::deque<pending>& queue,
                                   std::unordered_set<std::uint32_t>& seen) {
    std::string records;
    const read_result got = read_extent(dir.block, dir.length, records);
    if (!got.ok) return got;
    const byte_span all(records);
    const std::string where = " of the ISO 9660 directory at block " + std::to_string(dir.block);
    std::uint32_t open_file = 0;  // a file whose last record said more extents follow
    std::string open_id;
    for (std::size_t at = 0; at < all.size;) {
        if (all.data[at] == 0) {  // the rest of this block is padding
            at = (at / block_ + 1) * block_;
            continue;
        }
        const dir_record r(all.from(at));
        const std::uint64_t record_at = std::uint64_t(dir.block) * block_ + at;
        if (r.check() == dir_record::state::cut_short) return fail("a record" + where + " is cut short");
        if (r.check() == dir_record::state::identifier_too_long) return fail("a record" + where + " is longer than its room");
        at += r.length();
        rock_ridge rr;
        const byte_span su = r.system_use();
        if (with_rr && su.size >= skip_) read_su(su.data + skip_, su.size - skip_, rr);
        if (r.is_dot() || r.is_dot_dot()) {
            if (first_directory_ && r.is_dot()) take_root_record(rr, into.nodes[0]);
            first_directory_ = false;
            continue;
        }
        const std::string id = r.identifier().text();
        const bool directory = (r.flags() & dir_record::directory_flag) || rr.has_child;
        const std::uint32_t block = rr.has_child ? rr.child : r.extent();
        std::uint64_t length = r.data_length();

        if (open_file && id == open_id && !directory) {
            node& file = into.nodes[open_file];
            const read_result added = add_extent(file, r, block, length);
            if (!added.ok) return added;
            file.size += length;
            if (!(r.flags() & dir_record::more_extents_flag)) open_file = 0;
            continue;
        }
        open_file = 0;

        node entry;
        if (!entry_of(r, rr, joliet, entry)) continue;
        entry.record = record_at;
        // An entry whose own structures cannot be read is listed as damaged; the rest is read.
        std::string damage;
        if (entry.target.size() > max_link_bytes) damage = "a symbolic link of the image is too long";
        if (directory) {
            if (rr.has_child) {
                // A relocated directory's own "." record says how long it is.
                unsigned char dot[34];
                if (!image_.read(std::uint64_t(block) * block_, dot, sizeof dot) || dir_record(byte_span(dot, 34)).length() < 34)
                    damage = "the relocated directory at block " + std::to_string(block) + " cannot be read";
                else
                    length = dir_record(byte_span(dot, 34)).data_length();
            }
            if (damage.empty() && !seen.insert(block).second)
                damage = "the ISO 9660 directory at block " + std::to_string(block) + " is recorded twice (a loop)";
        }
        const bool compressed = rr.compressed && entry.type == kind::file && !(r.flags() & dir_record::more_extents_flag);
        if (compressed && damage.empty() && !rr.zf_unread.empty()) {
            damage = rr.zf_unread;
        } else if (compressed && damage.empty() && rr.zf_size) {
            // The size it names is bounded by the table its stream must hold: an offset for each block and the end.
            const std::uint64_t blocks = (rr.zf_size >> rr.zf_log2) + ((rr.zf_size & ((std::uint64_t(1) << rr.zf_log2) - 1)) != 0);
            if (rr.zf_header + rr.zf_offset * (blocks + 1) > length)
                damage = "a compressed file of the image names a size of " + std::to_string(rr.zf_size) + " bytes, more than its " +
                         std::to_string(length) + "-byte stream has room to record";
        }
        if (!damage.empty()) {
            const std::uint32_t index = static_cast<std::uint32_t>(into.nodes.size());
            const read_result added = add_child(into, dir.node, std::move(entry), budget_);
            if (!added.ok) return added;
            mark_damaged(into, index, damage);
            continue;
        }
        if (entry.type == kind::file) {
            const read_result added = add_extent(entry, r, block, length);
            if (!added.ok) return added;
            entry.size = length;
            // CD-ROM XA's record leads the system use: its attributes (big-endian) name Form 2.
            entry.form2 = !compressed && su.size >= 14 && su.data[6] == 'X' && su.data[7] == 'A' && (su.data[4] & 0x10);
            if (compressed) {
                entry.zisofs = {rr.zf_log2, rr.zf_offset, rr.zf_header, length};
                entry.size = rr.zf_size;
            }
        }
        const std::uint32_t index = static_cast<std::uint32_t>(into.nodes.size());
        const bool is_file = entry.type == kind::file;
        const read_result added = add_child(into, dir.node, std::move(entry), budget_);
        if (!added.ok) return added;
        if (directory) {
            queue.push_back({index, block, static_cast<std::uint32_t>(length)});
        } else if (r.flags() & dir_record::more_extents_flag && is_file) {
            open_file = index;
            open_id = id;
        }
    }
    return success();
}

read_result iso_reader::read_tree(volume& into, const unsigned char* descriptor, std::uint64_t descriptor_at, bool with_rr,
                              bool joliet) {
    const dir_record root = volume_descriptor(descriptor).root();
    into.nodes.assign(1, node());
    into.nodes[0].type = kind::directory;
    into.nodes[0].mode = 0555;
    into.nodes[0].mtime = short_time(root.recorded());
    into.nodes[0].record = descriptor_at + volume_descriptor::root_at;
    std::deque<pending> queue = {{0, root.extent(), root.data_length()}};
    std::unordered_set<std::uint32_t> seen = {root.extent()};
    skip_ = 0;
    first_directory_ = true;
    while (!queue.empty()) {
        const pending dir = queue.front();
        queue.pop_front();
        const read_result got = read_directory(into, dir, with_rr, joliet, queue, seen);
        // A directory whose records cannot be read is a damaged entry; the root is the volume's.
        if (!got.ok && (got.bound || dir.node == 0)) return got;
        if (!got.ok) mark_damaged(into, dir.node, got.error);
    }
    return success();
}

read_result iso_reader::read(side which, bool best, volume& into, findings* found, bool tree) {
    const read_result d = read_descriptors();
    if (found) found->iso9660 = primary_;
    if (!d.ok) return d;
    // Rock Ridge opens with SP in the first record of the root.
    bool rr = false;
    {
        unsigned char head[255];
        const std::uint64_t at = std::uint64_t(volume_descriptor(pvd_).root().extent()) * block_;
        if (image_.read(at, head, 34) && head[0] >= 34 && image_.read(at, head, head[0])) {
            const dir_record dot(byte_span(head, head[0]));
            rock_ridge info;
            if (dot.check() == dir_record::state::whole) {
                const byte_span su = dot.system_use();
                if (su.size) read_su(su.data, su.size, info);
            }
            rr = info.sp;
        }
    }
    if (found) {
        found->iso9660 = true;
        found->rock_ridge = rr;
        found->joliet = joliet_;
    }
    if (best) which = rr ? side::rock_ridge : joliet_ ? side::joliet : side::iso9660;
    if (which == side::rock_ridge && !rr) return fail("the image holds no Rock Ridge names");
    if (which == side::joliet && !joliet_) return fail("the image holds no Joliet names");
    into.from = which;
    const auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    };
    if (which == side::joliet) {
        const byte_span id = volume_descriptor(svd_).volume_identifier();
        into.label = trimmed(utf16be_to_utf8(id.data, id.size, text_use::label));
        return tree ? read_tree(into, svd_, svd_at_, false, true) : success();
    }
    // Rock Ridge records no label of its own: Joliet's, where the image has one, spells what the
    // primary descriptor's d-characters cannot.
    const byte_span joliet_id = volume_descriptor(svd_).volume_identifier();
    into.label = which == side::rock_ridge && joliet_ ? trimmed(utf16be_to_utf8(joliet_id.data, joliet_id.size, text_use::label))
                                                    : shown_utf8(trimmed(volume_descriptor(pvd_).volume_identifier().text()));
    return tree ? read_tree(into, pvd_, pvd_at_, which == side::rock_ridge, false) : success();
}

}  // namespace

read_result read_iso9660(source& image, side which, bool best, volume& into, findings* found, bool tree) {
    iso_reader reader(image);
    return reader.read(which, best, into, found, tree);
}

}  // namespace disc_format::detail
