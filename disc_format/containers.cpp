// Which kind of image a file is, raw sectors found by where a file system's descriptor lies in
// them, and the views of a disc's tracks.

#include <algorithm>
#include <cstring>

#include "disc_format/container.h"
#include "disc_format/containers.h"
#include "disc_format/internal.h"

namespace disc_format {

bool name_beside(const std::string& name) {
    if (name.empty() || name.size() > 4096 || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    std::size_t from = 0;
    while (from <= name.size()) {
        std::size_t slash = name.find('/', from);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(from, slash - from);
        if (part.empty() || part == "." || part == "..") return false;
        from = slash + 1;
    }
    return true;
}

int disc::data_track() const {
    for (std::size_t i = tracks.size(); i-- > 0;)
        if (tracks[i].kind != track_kind::audio) return static_cast<int>(i);
    return -1;
}

std::string disc::table_record() const {
    std::string out = "tracks";
    for (const track& t : tracks) {
        out += ' ' + std::to_string(t.number) + ':' + std::to_string(t.session) + ':' +
               (t.kind == track_kind::audio ? 'a' : t.kind == track_kind::mode1 ? '1' : '2') + ':' +
               std::to_string(t.start) + ':' + std::to_string(t.length);
    }
    out += '\n' + title + '\n' + performer;
    return out;
}

bool audio_only(const std::string& records) {
    static const std::string head = "tracks";
    if (records.compare(0, head.size(), head) != 0) return false;
    const std::string table = records.substr(0, records.find('\n'));
    bool any = false;
    // " NUMBER:SESSION:KIND:START:LENGTH" a track.
    for (std::size_t at = table.find(' '); at != std::string::npos; at = table.find(' ', at + 1)) {
        const std::size_t first = table.find(':', at), second = first == std::string::npos ? first : table.find(':', first + 1);
        if (second == std::string::npos || second + 1 >= table.size() || table[second + 1] != 'a') return false;
        any = true;
    }
    return any;
}

namespace detail {

std::string lower_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return std::string();
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::uint32_t user_offset(std::uint16_t stored, track_kind kind) {
    if (stored == 2048 || kind == track_kind::audio) return 0;
    if (stored == 2336) return 8;
    return kind == track_kind::mode2 ? 24 : 16;
}

void read_cd_text(const std::string& packs, std::size_t pack, disc& d) {
    std::string text;
    int first_track = -1;
    for (std::size_t at = 0; at + pack <= packs.size() && at < max_sheet_bytes; at += pack) {
        const auto* p = reinterpret_cast<const unsigned char*>(packs.data() + at);
        if (p[0] != 0x80 || (p[3] & 0x70) != 0 || (p[3] & 0x80)) continue;  // titles of block 0, one byte a character
        if (first_track < 0) first_track = p[1] & 0x7F;
        text.append(reinterpret_cast<const char*>(p + 4), 12);
    }
    if (first_track < 0) return;
    std::string previous;
    int number = first_track;
    for (std::size_t from = 0; from < text.size() && number <= max_tracks; ++number) {
        std::size_t end = text.find('\0', from);
        if (end == std::string::npos) break;  // a text cut short: left out
        std::string latin1 = text.substr(from, end - from);
        from = end + 1;
        if (latin1 == "\t") latin1 = previous;
        previous = latin1;
        std::string utf8;
        for (unsigned char c : latin1) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                utf8 += static_cast<char>(0xC0 | c >> 6);
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        if (number == 0) {
            d.title = utf8;
            continue;
        }
        for (track& t : d.tracks)
            if (t.number == number) t.title = utf8;
    }
}

read_result finish_disc(disc& d) {
    if (d.tracks.empty()) return fail("its table holds no track");
    std::sort(d.runs.begin(), d.runs.end(), [](const sector_run& a, const sector_run& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < d.runs.size(); ++i)
        if (std::uint64_t(d.runs[i - 1].first) + d.runs[i - 1].count > d.runs[i].first)
            return fail("its table puts two runs of sectors in one place");
    for (std::size_t i = 1; i < d.tracks.size(); ++i)
        if (d.tracks[i].number <= d.tracks[i - 1].number) return fail("its tracks are not numbered in order");
    d.plain = false;
    return success();
}

namespace {

// A file system's first descriptor in a sector's user data.
bool volume_descriptor(const unsigned char* s) {
    static const char* const ids[] = {"CD001", "BEA01", "NSR02", "NSR03", "TEA01", "BOOT2", "CDW02"};
    for (const char* id : ids)
        if (std::memcmp(s + 1, id, 5) == 0) return true;
    return false;
}

// A file of raw sectors without a sheet: the layouts that put a descriptor at sector 16.
bool raw_sectors(source& image, disc& d) {
    struct layout {
        std::uint32_t stride;
        std::uint16_t stored;
        track_kind kind;
    };
    static const layout layouts[] = {{2352, 2352, track_kind::mode1}, {2352, 2352, track_kind::mode2},
                                     {2336, 2336, track_kind::mode2}, {2448, 2352, track_kind::mode1},
                                     {2448, 2352, track_kind::mode2}};
    for (const layout& l : layouts) {
        unsigned char s[8];
        const std::uint64_t at = 16ull * l.stride + user_offset(l.stored, l.kind);
        if (!image.read(at, s, sizeof s) || !volume_descriptor(s)) continue;
        const std::uint64_t sectors = image.size() / l.stride;
        if (sectors > 0xFFFFFFu) return false;
        d.kind = l.stride == 2336 ? "raw sectors of 2336 bytes" : l.stride == 2448 ? "raw sectors with subchannel" : "raw sectors";
        track t;
        t.kind = l.kind;
        t.length = static_cast<std::uint32_t>(sectors);
        d.tracks.push_back(t);
        d.runs.push_back(sector_run{0, t.length, 0, 0, l.stride, l.stored, false});
        return true;
    }
    return false;
}

// The kinds of sheet an image of raw sectors given by its own name may have beside it.
const std::pair<const char*, const char*> sheet_kinds[] = {{"bin", "cue"}, {"img", "cue"}, {"img", "ccd"}, {"mdf", "mds"}};

std::string sheet_name(const std::string& name, const char* ext) { return name.substr(0, name.rfind('.')) + "." + ext; }

read_result read_sheet(file_set& files, int sheet, const std::string& ext, disc& into) {
    if (ext == "cue") return read_cue(files, sheet, into);
    if (ext == "ccd") return read_ccd(files, sheet, into);
    return read_mds(files, sheet, into);
}

}  // namespace
}  // namespace detail

std::vector<std::string> sheets_for(const std::string& name) {
    std::vector<std::string> out;
    const std::string ext = detail::lower_extension(name);
    for (const auto& [image_ext, sheet_ext] : detail::sheet_kinds)
        if (ext == image_ext) out.push_back(detail::sheet_name(name, sheet_ext));
    return out;
}

bool looks_like_tracks(source& image, const std::string& name) {
    using namespace detail;
    const std::string ext = lower_extension(name);
    if (ext == "cue" || ext == "ccd" || ext == "mds" || nrg_footer(image) || chd_magic(image)) return true;
    disc probe;
    return raw_sectors(image, probe);
}

read_result open_disc(file_set& files, disc& into) {
    using namespace detail;
    into = disc();
    source& image = files.file(0);
    const std::string name = files.image_name();
    const std::string ext = lower_extension(name);
    read_result done = success();
    if (ext == "cue" || ext == "ccd" || ext == "mds") {
        done = read_sheet(files, 0, ext, into);
    } else if (chd_magic(image)) {
        done = read_chd(files, into);
    } else if (nrg_footer(image)) {
        done = read_nrg(files, into);
    } else {
        // An image of raw sectors given by its own name reads as its sheet says, where one lies
        // beside it.
        for (const auto& [image_ext, sheet_ext] : sheet_kinds) {
            if (ext != image_ext) continue;
            std::string ignored;
            const int sheet = files.open(sheet_name(name, sheet_ext), ignored);
            if (sheet < 0) continue;
            done = read_sheet(files, sheet, sheet_ext, into);
            if (done.ok) return done;
            into = disc();
        }
        unsigned char s[8];
        if (image.read(16 * 2048, s, sizeof s) && volume_descriptor(s)) return success();
        if (!raw_sectors(image, into)) {
            into = disc();
            return done.ok ? success() : done;
        }
        return finish_disc(into);
    }
    if (!done.ok) into = disc();
    return done;
}

// ---- Views ---------------------------------------------------------------------------------

track_view::track_view(file_set& files, const disc& d, int which, bool form2) : files_(files), disc_(d) {
    if (which < 0 || static_cast<std::size_t>(which) >= d.tracks.size()) return;
    track_ = d.tracks[static_cast<std::size_t>(which)];
    audio_ = track_.kind == track_kind::audio;
    if (audio_) {
        const std::uint64_t data = std::uint64_t(track_.length) * 2352;
        size_ = wav_header + data;
        const std::uint32_t data32 = data > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(data);
        auto le = [this](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) header_ += static_cast<char>(v >> (8 * i) & 0xFF);
        };
        header_ = "RIFF";
        le(36 + data32, 4);
        header_ += "WAVEfmt ";
        le(16, 4);
        le(1, 2);          // PCM
        le(2, 2);          // two channels
        le(44100, 4);
        le(44100 * 4, 4);  // bytes a second
        le(4, 2);          // bytes a frame
        le(16, 2);         // bits a sample
        header_ += "data";
        le(data32, 4);
        return;
    }
    size_ = std::uint64_t(track_.length) * 2048;
    // A later session's file system records the disc's own sector numbers: its root's extent
    // lies in the track when counted from the disc's first sector, and records itself there.
    unsigned char pvd[2048], root[2048];
    if (track_.start > 0 && read(16 * 2048, pvd, sizeof pvd) && pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0) {
        const std::uint32_t extent = detail::le32(pvd + 156 + 2);
        if (extent >= track_.start && extent - track_.start < track_.length &&
            read(std::uint64_t(extent - track_.start) * 2048, root, sizeof root) && root[0] >= 34 &&
            detail::le32(root + 2) == extent && (root[25] & 2)) {
            base_ = track_.start;
            size_ += std::uint64_t(base_) * 2048;
        }
    }
    if (form2 && holds_form2()) {
        form2_ = true;
        size_ = (std::uint64_t(track_.length) + base_) * 2324;
    }
}

bool track_view::holds_form2() const {
    if (track_.kind != track_kind::mode2) return false;
    const std::uint64_t end = std::uint64_t(track_.start) + track_.length;
    for (const sector_run& r : disc_.runs)
        if (r.first < end && std::uint64_t(r.first) + r.count > track_.start && r.stored < 2336) return false;
    return true;
}

std::uint32_t track_view::disc_sector_of(std::uint64_t view_sector) const {
    const std::uint64_t r = view_sector < base_ ? view_sector : view_sector - base_;
    return static_cast<std::uint32_t>(track_.start + r);
}

track_view::sector_place track_view::locate(std::uint32_t s) const {
    const auto& runs = disc_.runs;
    auto it = std::upper_bound(runs.begin(), runs.end(), s, [](std::uint32_t v, const sector_run& r) { return v < r.first; });
    if (it == runs.begin()) return {};
    --it;
    if (s - it->first >= it->count) return {};
    sector_place p;
    p.run = &*it;
    p.at = it->at + std::uint64_t(s - it->first) * it->stride + detail::user_offset(it->stored, track_.kind);
    return p;
}

bool track_view::place(std::uint64_t at, std::uint64_t n, std::vector<extent>& out) {
    if (at > size_ || n > size_ - at) return false;
    auto add = [&out](int file, std::uint64_t where, std::uint64_t length) {
        if (!out.empty() && out.back().file == file && out.back().at + out.back().length == where) {
            out.back().length += length;
            return;
        }
        out.push_back(extent{file, where, length});
    };
    if (audio_ && at < wav_header && n) {
        const std::uint64_t take = std::min<std::uint64_t>(n, wav_header - at);
        add(-1, at, take);
        at += take;
        n -= take;
    }
    const std::uint64_t first = audio_ ? wav_header : 0;
    const std::uint32_t bytes = sector_bytes();
    while (n) {
        const std::uint64_t sector = (at - first) / bytes;
        const std::uint64_t within = (at - first) % bytes;
        const std::uint64_t take = std::min<std::uint64_t>(n, bytes - within);
        const sector_place p = locate(disc_sector_of(sector));
        if (p.run && !p.run->big_endian && !p.run->decoded) {
            if (p.at + within + take > files_.file(p.run->file).size()) return false;
            add(p.run->file, p.at + within, take);
        } else {
            add(-1, at, take);
        }
        at += take;
        n -= take;
    }
    return true;
}

bool track_view::read(std::uint64_t at, void* into, std::size_t n) {
    if (at > size_ || n > size_ - at) return false;
    auto* out = static_cast<unsigned char*>(into);
    if (audio_ && at < wav_header && n) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, wav_header - at));
        std::memcpy(out, header_.data() + at, take);
        out += take;
        at += take;
        n -= take;
    }
    const std::uint64_t first = audio_ ? wav_header : 0;
    const std::uint32_t bytes = sector_bytes();
    unsigned char sector_bytes_read[2352];
    std::vector<unsigned char> raw;
    constexpr std::uint64_t raw_batch = 128;  // sectors read at once
    while (n) {
        const std::uint64_t sector = (at - first) / bytes;
        const std::size_t within = static_cast<std::size_t>((at - first) % bytes);
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes - within));
        const sector_place p = locate(disc_sector_of(sector));
        if (p.run && !audio_ && !p.run->big_endian && within == 0 && take == bytes && p.run->stride != bytes) {
            // Whole sectors of raw data: read a run of them at once, then take each one's data.
            const std::uint32_t in_run = p.run->first + p.run->count - disc_sector_of(sector);
            std::uint64_t count = std::min<std::uint64_t>({n / bytes, in_run, raw_batch});
            if (sector < base_ && sector + count > base_) count = base_ - sector;  // the view's two ranges
            const std::size_t span = static_cast<std::size_t>((count - 1) * p.run->stride + bytes);
            raw.resize(span);
            if (!file_of(*p.run).read(p.at, raw.data(), span)) return false;
            for (std::uint64_t i = 0; i < count; ++i) std::memcpy(out + i * bytes, raw.data() + i * p.run->stride, bytes);
            out += count * bytes;
            at += count * bytes;
            n -= static_cast<std::size_t>(count * bytes);
            continue;
        }
        if (!p.run) {
            std::memset(out, 0, take);
        } else if (!p.run->big_endian) {
            if (!file_of(*p.run).read(p.at + within, out, take)) return false;
        } else {
            if (!file_of(*p.run).read(p.at, sector_bytes_read, bytes)) return false;
            for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(sector_bytes_read[i], sector_bytes_read[i + 1]);
            std::memcpy(out, sector_bytes_read + within, take);
        }
        out += take;
        at += take;
        n -= take;
    }
    return true;
}

}  // namespace disc_format
