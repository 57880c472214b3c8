// ISO 9660 (levels 1 to 3, files in several extents), its Rock Ridge extension through the
// System Use Sharing Protocol (names, modes, owners, times, symbolic links, relocated deep
// directories, areas continued elsewhere) and Joliet's UTF-16 names.

#include <cstring>
#include <deque>
#include <unordered_set>

#include "disc_format/internal.h"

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
};

std::int64_t short_time(const unsigned char* b) {
    const std::int64_t t = civil_seconds(b[0] + 1900, b[1], b[2], b[3], b[4], b[5]);
    return t - static_cast<std::int64_t>(static_cast<signed char>(b[6])) * 15 * 60;
}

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

    outcome read(side which, bool best, volume& into, findings* found, bool tree);

private:
    outcome read_descriptors();
    // The tree below the root record of the descriptor at `descriptor_at`.
    outcome read_tree(volume& into, const unsigned char* descriptor, std::uint64_t descriptor_at, bool with_rr, bool joliet);
    outcome read_extent(std::uint64_t block, std::uint64_t length, std::string& into) const;
    // Reads the System Use area `su` of a record, following its continuation areas.
    void read_su(const unsigned char* su, std::size_t n, rock_ridge& rr) const;
    void read_entries(const unsigned char* p, std::size_t n, rock_ridge& rr, std::uint64_t& ce_at,
                      std::uint32_t& ce_length) const;

    source& image_;
    budget budget_;
    std::uint32_t block_ = 2048;
    bool primary_ = false, joliet_ = false;
    std::uint64_t pvd_at_ = 0, svd_at_ = 0;
    unsigned char pvd_[descriptor_size];
    unsigned char svd_[descriptor_size];
};

outcome iso_reader::read_descriptors() {
    for (int i = 0; i < max_descriptors; ++i) {
        unsigned char d[descriptor_size];
        if (!image_.read((16 + i) * descriptor_size, d, sizeof d) || std::memcmp(d + 1, "CD001", 5) != 0) break;
        if (d[0] == 255) break;
        if (d[0] == 1 && !primary_) {
            std::memcpy(pvd_, d, sizeof d);
            pvd_at_ = (16 + i) * descriptor_size;
            primary_ = true;
        } else if (d[0] == 2 && !joliet_ && d[88] == 0x25 && d[89] == 0x2F &&
                   (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45)) {
            std::memcpy(svd_, d, sizeof d);
            svd_at_ = (16 + i) * descriptor_size;
            joliet_ = true;
        }
    }
    if (!primary_) return fail(std::string());
    block_ = le16(pvd_ + 128);
    if (block_ != 512 && block_ != 1024 && block_ != 2048) return fail("the ISO 9660 logical block size " + std::to_string(block_) + " is not one of 512, 1024, 2048");
    return success();
}

outcome iso_reader::read_extent(std::uint64_t block, std::uint64_t length, std::string& into) const {
    if (length > max_directory_bytes) return fail("an ISO 9660 directory of " + std::to_string(length) + " bytes is more than this reader holds");
    into.assign(length, '\0');
    if (!image_.read(block * block_, &into[0], length))
        return fail("the ISO 9660 directory at block " + std::to_string(block) + " lies past the end of the image");
    return success();
}

void iso_reader::read_entries(const unsigned char* p, std::size_t n, rock_ridge& rr, std::uint64_t& ce_at,
                              std::uint32_t& ce_length) const {
    for (std::size_t at = 0; at + 4 <= n;) {
        const unsigned char* e = p + at;
        const std::size_t len = e[2];
        if (len < 4 || len > n - at) return;
        const auto is = [&](const char* sig) { return e[0] == sig[0] && e[1] == sig[1]; };
        if (is("ST")) return;
        if (is("SP") && len >= 7 && e[4] == 0xBE && e[5] == 0xEF) {
            rr.sp = true;
            rr.skip = e[6];
        } else if (is("CE") && len >= 28) {
            ce_at = std::uint64_t(le32(e + 4)) * block_ + le32(e + 12);
            ce_length = le32(e + 20);
        } else if (is("NM") && len >= 5) {
            if (!(e[4] & 0x06)) {  // not "." or ".."
                rr.name.append(reinterpret_cast<const char*>(e + 5), std::min(len - 5, max_name_bytes - std::min(max_name_bytes, rr.name.size())));
                rr.has_name = true;
            }
        } else if (is("PX") && len >= 36) {
            rr.has_mode = true;
            rr.mode = le32(e + 4);
            rr.uid = le32(e + 20);
            rr.gid = le32(e + 28);
        } else if (is("TF") && len >= 5) {
            const unsigned flags = e[4];
            const std::size_t size = flags & 0x80 ? 17 : 7;
            std::size_t q = 5;
            for (int bit = 0; bit < 7; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (q + size > len) break;
                if (bit == 1) {
                    rr.mtime = size == 17 ? long_time(e + q) : short_time(e + q);
                    rr.has_time = true;
                }
                q += size;
            }
        } else if (is("SL") && len >= 5) {
            rr.is_link = true;
            for (std::size_t q = 5; q + 2 <= len;) {
                const unsigned flags = e[q], clen = e[q + 1];
                if (q + 2 + clen > len) break;
                std::string text = flags & 0x02 ? "." : flags & 0x04 ? ".." : std::string(reinterpret_cast<const char*>(e + q + 2), clen);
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
        } else if (is("CL") && len >= 12) {
            rr.has_child = true;
            rr.child = le32(e + 4);
        } else if (is("RE")) {
            rr.relocated = true;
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
    if (semicolon != std::string::npos && name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        name.erase(semicolon);
    if (!directory && name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

outcome iso_reader::read_tree(volume& into, const unsigned char* descriptor, std::uint64_t descriptor_at, bool with_rr,
                              bool joliet) {
    const unsigned char* root_record = descriptor + 156;
    struct pending {
        std::uint32_t node, block, length;
    };
    into.nodes.assign(1, node());
    into.nodes[0].type = kind::directory;
    into.nodes[0].mode = 0555;
    into.nodes[0].mtime = short_time(root_record + 18);
    into.nodes[0].record = descriptor_at + 156;
    std::deque<pending> queue = {{0, le32(root_record + 2), le32(root_record + 10)}};
    std::unordered_set<std::uint32_t> seen = {le32(root_record + 2)};
    unsigned skip = 0;
    std::string records;
    bool first_directory = true;
    while (!queue.empty()) {
        const pending dir = queue.front();
        queue.pop_front();
        const outcome got = read_extent(dir.block, dir.length, records);
        if (!got.ok) return got;
        const auto* b = reinterpret_cast<const unsigned char*>(records.data());
        const std::size_t n = records.size();
        std::uint32_t open_file = 0;  // a file whose last record said more extents follow
        std::string open_id;
        for (std::size_t at = 0; at < n;) {
            const std::size_t len = b[at];
            if (len == 0) {  // the rest of this block is padding
                at = (at / block_ + 1) * block_;
                continue;
            }
            if (len < 34 || len > n - at) return fail("a record of the ISO 9660 directory at block " + std::to_string(dir.block) + " is cut short");
            const unsigned char* r = b + at;
            at += len;
            const std::size_t id_len = r[32];
            if (33 + id_len > len) return fail("a record of the ISO 9660 directory at block " + std::to_string(dir.block) + " is longer than its room");
            const std::string id(reinterpret_cast<const char*>(r + 33), id_len);
            const std::size_t su_at = 33 + id_len + (id_len % 2 == 0);
            rock_ridge rr;
            if (with_rr && su_at + skip <= len) read_su(r + su_at + skip, len - su_at - skip, rr);
            if (id_len == 1 && (r[33] == 0 || r[33] == 1)) {
                if (first_directory && r[33] == 0) {
                    // The root's own record: where the protocol's entries start, and the root's mode.
                    if (rr.sp) skip = rr.skip;
                    node& root = into.nodes[0];
                    if (rr.has_mode) {
                        root.mode = rr.mode & 07777;
                        root.uid = rr.uid;
                        root.gid = rr.gid;
                        root.has_owner = true;
                    }
                    if (rr.has_time) root.mtime = rr.mtime;
                }
                first_directory = false;
                continue;
            }
            const unsigned flags = r[25];
            if (flags & 0x04) continue;  // an associated file (another system's resource fork)
            if (rr.relocated) continue;
            const bool directory = (flags & 0x02) || rr.has_child;
            const std::uint32_t block = rr.has_child ? rr.child : le32(r + 2);
            std::uint64_t length = le32(r + 10);

            if (open_file && id == open_id && !directory) {
                node& file = into.nodes[open_file];
                const outcome added = add_piece(file, {std::uint64_t(block) * block_, length}, budget_);
                if (!added.ok) return added;
                file.size += length;
                if (!(flags & 0x80)) open_file = 0;
                continue;
            }
            open_file = 0;

            node entry;
            entry.type = directory ? kind::directory : kind::file;
            entry.mode = directory ? 0555 : 0444;
            entry.mtime = short_time(r + 18);
            entry.record = std::uint64_t(dir.block) * block_ + (at - len);
            if (rr.has_name)
                entry.name = shown_utf8(rr.name);
            else if (joliet)
                entry.name = without_version(utf16be_to_utf8(r + 33, id_len), directory);
            else
                entry.name = shown_utf8(without_version(id, directory));
            if (rr.has_mode) {
                const std::uint32_t type = rr.mode & 0170000;
                if (!directory && type != 0100000 && type != 0120000 && type != 0) continue;  // devices, FIFOs, sockets
                if (!directory && type == 0120000) entry.type = kind::symlink;
                entry.mode = rr.mode & 07777;
                entry.uid = rr.uid;
                entry.gid = rr.gid;
                entry.has_owner = true;
            }
            if (rr.has_time) entry.mtime = rr.mtime;
            if (entry.type == kind::symlink || (rr.is_link && !directory)) {
                entry.type = kind::symlink;
                std::string target = rr.link_root ? "/" : "";
                for (std::size_t i = 0; i < rr.components.size(); ++i) target += (i ? "/" : "") + rr.components[i];
                if (target.size() > max_link_bytes) return fail("a symbolic link of the image is too long");
                entry.target = target;
                entry.size = target.size();
            }
            if (directory) {
                if (rr.has_child) {
                    // A relocated directory's own "." record says how long it is.
                    unsigned char dot[34];
                    if (!image_.read(std::uint64_t(block) * block_, dot, sizeof dot) || dot[0] < 34)
                        return fail("the relocated directory at block " + std::to_string(block) + " cannot be read");
                    length = le32(dot + 10);
                }
                if (!seen.insert(block).second)
                    return fail("the ISO 9660 directory at block " + std::to_string(block) + " is recorded twice (a loop)");
            } else if (entry.type == kind::file) {
                const unsigned unit = r[26], gap = r[27];
                if (unit == 0 || gap == 0) {
                    const outcome added = add_piece(entry, {std::uint64_t(block) * block_, length}, budget_);
                    if (!added.ok) return added;
                } else {
                    // An interleaved file: `unit` blocks of it, then `gap` blocks of something else.
                    std::uint64_t left = length, from = std::uint64_t(block) * block_;
                    while (left) {
                        const std::uint64_t chunk = std::min<std::uint64_t>(left, std::uint64_t(unit) * block_);
                        const outcome added = add_piece(entry, {from, chunk}, budget_);
                        if (!added.ok) return added;
                        left -= chunk;
                        from += std::uint64_t(unit + gap) * block_;
                    }
                }
                entry.size = length;
            }
            const std::uint32_t index = static_cast<std::uint32_t>(into.nodes.size());
            const outcome added = add_child(into, dir.node, std::move(entry), budget_);
            if (!added.ok) return added;
            if (directory) {
                queue.push_back({index, block, static_cast<std::uint32_t>(length)});
            } else if (flags & 0x80 && into.nodes[index].type == kind::file) {
                open_file = index;
                open_id = id;
            }
        }
    }
    return success();
}

outcome iso_reader::read(side which, bool best, volume& into, findings* found, bool tree) {
    const outcome d = read_descriptors();
    if (found) found->iso9660 = primary_;
    if (!d.ok) return d;
    // Rock Ridge opens with SP in the first record of the root.
    bool rr = false;
    {
        const unsigned char* root = pvd_ + 156;
        unsigned char head[255];
        const std::uint64_t at = std::uint64_t(le32(root + 2)) * block_;
        if (image_.read(at, head, 34) && head[0] >= 34 && image_.read(at, head, head[0])) {
            const std::size_t id_len = head[32];
            const std::size_t su_at = 33 + id_len + (id_len % 2 == 0);
            rock_ridge info;
            if (su_at < head[0]) read_su(head + su_at, head[0] - su_at, info);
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
        into.label = trimmed(utf16be_to_utf8(svd_ + 40, 32));
        return tree ? read_tree(into, svd_, svd_at_, false, true) : success();
    }
    // Rock Ridge records no label of its own: Joliet's, where the image has one, spells what the
    // primary descriptor's d-characters cannot.
    into.label = which == side::rock_ridge && joliet_ ? trimmed(utf16be_to_utf8(svd_ + 40, 32))
                                                    : shown_utf8(trimmed(std::string(reinterpret_cast<const char*>(pvd_ + 40), 32)));
    return tree ? read_tree(into, pvd_, pvd_at_, which == side::rock_ridge, false) : success();
}

}  // namespace

outcome read_iso9660(source& image, side which, bool best, volume& into, findings* found, bool tree) {
    iso_reader reader(image);
    return reader.read(which, best, into, found, tree);
}

}  // namespace disc_format::detail
