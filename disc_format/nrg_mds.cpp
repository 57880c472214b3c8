// NRG (its table in chunks at the image's end, big-endian) and MDS (the table of an MDF of
// sectors, in a file beside it, little-endian).

#include <cstring>
#include <map>

#include "disc_format/containers.h"

namespace disc_format::detail {
namespace {

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t be64(const unsigned char* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }
std::uint16_t be16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// What a track's sectors hold, by their size and the mode a table gives, or by the mode byte
// of its first raw sector.
bool layout_of(source& file, std::uint64_t at, std::uint32_t size, bool audio, sector_run& run, track_kind& kind) {
    run.stride = size;
    switch (size) {
    case 2048: run.stored = 2048; break;
    case 2336: run.stored = 2336; break;
    case 2352:
    case 2448: run.stored = 2352; break;
    default: return false;
    }
    if (audio) {
        if (run.stored != 2352) return false;
        kind = track_kind::audio;
        return true;
    }
    kind = run.stored == 2336 ? track_kind::mode2 : track_kind::mode1;
    unsigned char header[16];
    if (run.stored == 2352 && file.read(at, header, sizeof header)) kind = header[15] == 2 ? track_kind::mode2 : track_kind::mode1;
    return true;
}

read_result add_track(file_set& files, int file, disc& d, int number, std::uint32_t start, std::uint64_t index0, std::uint64_t index1,
                  std::uint64_t end, std::uint32_t size, bool audio) {
    if (size == 0 || index0 > index1 || index1 > end || end > files.file(file).size())
        return fail("its table puts track " + std::to_string(number) + " outside the image");
    sector_run run;
    track t;
    if (!layout_of(files.file(file), index1, size, audio, run, t.kind))
        return fail("its track " + std::to_string(number) + " has sectors of " + std::to_string(size) + " bytes, which are not read");
    std::uint64_t pregap = (index1 - index0) / size;
    const std::uint64_t length = (end - index1) / size;
    if (std::uint64_t(start) + length >= max_sectors) return fail("its table puts track " + std::to_string(number) + " outside a disc");
    // The sectors before the disc's first (the first track's pregap, which an NRG holds) are no
    // sectors of the disc.
    if (pregap > start) {
        index0 += (pregap - start) * size;
        pregap = start;
    }
    t.number = number;
    t.start = start;
    t.pregap = static_cast<std::uint32_t>(pregap);
    t.length = static_cast<std::uint32_t>(length);
    run.first = static_cast<std::uint32_t>(start - pregap);
    run.count = static_cast<std::uint32_t>(pregap + length);
    run.file = file;
    run.at = index0;
    if (run.count) d.runs.push_back(run);
    d.tracks.push_back(t);
    return success();
}

}  // namespace

bool nrg_footer(source& image) {
    unsigned char tail[12];
    if (image.size() < sizeof tail || !image.read(image.size() - sizeof tail, tail, sizeof tail)) return false;
    return std::memcmp(tail, "NER5", 4) == 0 || std::memcmp(tail + 4, "NERO", 4) == 0;
}

read_result read_nrg(file_set& files, disc& into) {
    source& image = files.file(0);
    unsigned char tail[12];
    if (!image.read(image.size() - sizeof tail, tail, sizeof tail)) return fail("its table cannot be read");
    const bool v2 = std::memcmp(tail, "NER5", 4) == 0;
    const std::uint64_t first = v2 ? be64(tail + 4) : be32(tail + 8);
    const std::uint64_t footer = image.size() - (v2 ? 12 : 8);
    if (first >= footer || footer - first > max_sheet_bytes) return fail("its table lies outside the image");
    std::string chunks(static_cast<std::size_t>(footer - first), '\0');
    if (!image.read(first, &chunks[0], chunks.size())) return fail("its table cannot be read");
    const auto* c = reinterpret_cast<const unsigned char*>(chunks.data());

    // Index 01 of each track, from the cue sheet chunk; the places of its sectors, from the
    // disc-at-once or the track-at-once chunk.
    std::map<int, std::uint32_t> starts;
    std::map<int, bool> audio;
    int session = 1;
    bool placed = false, ended = false;
    std::string cd_text;
    for (std::size_t at = 0; at + 8 <= chunks.size() && !ended;) {
        const std::string id(chunks.data() + at, 4);
        const std::uint32_t length = be32(c + at + 4);
        if (length > chunks.size() - at - 8) return fail("its table's chunk " + id + " runs past its end");
        const unsigned char* body = c + at + 8;
        if (id == "CUES" || id == "CUEX") {
            for (std::uint32_t i = 0; i + 8 <= length; i += 8) {
                const unsigned char* e = body + i;
                const int bcd_track = e[1], bcd_index = e[2];
                const int number = (bcd_track >> 4) * 10 + (bcd_track & 15);
                if (bcd_track == 0 || bcd_track == 0xAA || bcd_index != 1 || number < 1 || number > max_tracks) continue;
                std::int64_t lba;
                if (id == "CUEX") {
                    lba = static_cast<std::int32_t>(be32(e + 4));
                } else {
                    lba = (std::int64_t(e[5]) * 60 + e[6]) * 75 + e[7] - 150;
                }
                if (lba < 0 || lba >= max_sectors) return fail("its cue sheet puts track " + std::to_string(number) + " outside a disc");
                starts[number] = static_cast<std::uint32_t>(lba);
                audio[number] = (e[0] & 0x40) == 0;
            }
        } else if (id == "DAOI" || id == "DAOX") {
            // One for each session, after the session's cue sheet.
            const std::uint32_t entry = id == "DAOX" ? 42 : 30;
            if (length < 22) return fail("its table's chunk " + id + " is too short");
            const int first_track = body[20], last_track = body[21];
            if (first_track < 1 || last_track < first_track || last_track > max_tracks ||
                22 + std::uint64_t(last_track - first_track + 1) * entry > length)
                return fail("its table's chunk " + id + " lists tracks it does not hold");
            for (int n = first_track; n <= last_track; ++n) {
                const unsigned char* e = body + 22 + std::size_t(n - first_track) * entry;
                const std::uint32_t size = be16(e + 12);
                const int mode = e[14];
                const std::uint64_t i0 = id == "DAOX" ? be64(e + 18) : be32(e + 18);
                const std::uint64_t i1 = id == "DAOX" ? be64(e + 26) : be32(e + 22);
                const std::uint64_t end = id == "DAOX" ? be64(e + 34) : be32(e + 26);
                const bool is_audio = audio.count(n) ? audio[n] : (mode == 7 || mode == 0x10);
                // Without a cue sheet the tracks follow each other from sector 0.
                std::uint32_t start = 0;
                if (starts.count(n)) {
                    start = starts[n];
                } else if (!into.tracks.empty()) {
                    const track& p = into.tracks.back();
                    start = static_cast<std::uint32_t>(p.start + p.length + (i1 - i0) / (size ? size : 1));
                }
                const read_result added = add_track(files, 0, into, n, start, i0, i1, end, size, is_audio);
                if (!added.ok) return added;
                into.tracks.back().session = session;
            }
            placed = true;
        } else if (id == "ETNF" || id == "ETN2") {
            const std::uint32_t entry = id == "ETN2" ? 32 : 20;
            std::uint32_t number = into.tracks.empty() ? 1 : static_cast<std::uint32_t>(into.tracks.back().number + 1);
            for (std::uint32_t i = 0; i + entry <= length; i += entry, ++number) {
                if (number > max_tracks) return fail("its table lists more than 99 tracks");
                const unsigned char* e = body + i;
                const std::uint64_t offset = id == "ETN2" ? be64(e) : be32(e);
                const std::uint64_t size = id == "ETN2" ? be64(e + 8) : be32(e + 4);
                const std::uint32_t mode = be32(e + (id == "ETN2" ? 16 : 8));
                const std::uint32_t lba = be32(e + (id == "ETN2" ? 20 : 12));
                const std::uint32_t sector = mode == 0 ? 2048 : mode == 3 ? 2336 : 2352;
                if (offset > image.size() || size > image.size() - offset) return fail("its table puts track " + std::to_string(number) + " outside the image");
                const read_result added = add_track(files, 0, into, static_cast<int>(number), lba, offset, offset, offset + size, sector, mode == 7);
                if (!added.ok) return added;
                into.tracks.back().session = session;
            }
            placed = true;
        } else if (id == "SINF") {
            // Each session's chunks end with its information.
            if (placed) ++session;
        } else if (id == "CDTX") {
            cd_text.append(reinterpret_cast<const char*>(body), length);
        } else if (id == "END!") {
            ended = true;
        }
        at += 8 + length;
    }
    if (!placed) return fail("its table says nowhere where its tracks lie");
    read_cd_text(cd_text, 18, into);
    into.kind = v2 ? "NRG image (version 2)" : "NRG image";
    return finish_disc(into);
}

read_result read_mds(file_set& files, int sheet, disc& into) {
    source& mds = files.file(sheet);
    std::string text;
    if (!read_sheet_text(mds, text) || text.size() < 0x58 || text.compare(0, 16, "MEDIA DESCRIPTOR") != 0)
        return fail("its descriptor is no MDS file");
    const auto* m = reinterpret_cast<const unsigned char*>(text.data());
    const auto in = [&text](std::uint64_t at, std::uint64_t n) { return at <= text.size() && n <= text.size() - at; };
    const int version = m[16];
    if (version != 1) return fail("its descriptor is of version " + std::to_string(version) + ", which is not read (only version 1)");
    const int sessions = le16(m + 0x14);
    const std::uint32_t session_at = le32(m + 0x50);
    if (sessions < 1 || sessions > 99 || !in(session_at, std::uint64_t(sessions) * 24)) return fail("its descriptor's sessions lie outside it");

    // The image: the MDF beside the MDS, which the descriptor names "*.mdf".
    int image = sheet == 0 ? -1 : 0;
    for (int s = 0; s < sessions; ++s) {
        const unsigned char* sb = m + session_at + std::size_t(s) * 24;
        const int blocks = sb[10];
        const std::uint32_t blocks_at = le32(sb + 20);
        if (!in(blocks_at, std::uint64_t(blocks) * 80)) return fail("its descriptor's tracks lie outside it");
        for (int b = 0; b < blocks; ++b) {
            const unsigned char* db = m + blocks_at + std::size_t(b) * 80;
            const int point = db[4];
            if (point < 1 || point > max_tracks) continue;
            const int mode = db[0];
            const std::uint32_t index_at = le32(db + 0x0C);
            const std::uint32_t size = le16(db + 0x10);
            const std::uint32_t start = le32(db + 0x24);
            const std::uint64_t offset = le64(db + 0x28);
            const std::uint32_t names = le32(db + 0x30), names_at = le32(db + 0x34);
            if (!in(index_at, 8)) return fail("its descriptor's track " + std::to_string(point) + " has no length");
            const std::uint32_t pregap = le32(m + index_at), length = le32(m + index_at + 4);
            if (image < 0) {
                if (names != 1 || !in(names_at, 16)) return fail("its descriptor names no image file");
                const std::uint32_t name_at = le32(m + names_at);
                const bool narrow = m[names_at + 4] != 0;
                std::string name;
                for (std::uint64_t i = name_at; in(i, narrow ? 1 : 2) && name.size() < 4096; i += narrow ? 1 : 2) {
                    const unsigned ch = narrow ? m[i] : le16(m + i);
                    if (ch == 0) break;
                    if (ch > 0x7F && !narrow) return fail("its descriptor names its image outside ASCII, which is not read");
                    name += static_cast<char>(ch);
                }
                if (name.compare(0, 1, "*") == 0) {
                    const std::string own = files.image_name();
                    name = own.substr(0, own.rfind('.')) + name.substr(1);
                }
                std::string why;
                image = files.open(name, why);
                if (image < 0) return fail(why);
            }
            const bool audio = mode == 0xA9;
            const std::uint64_t bytes = std::uint64_t(length) * size;
            // The offset is where the track's first sector (of its pregap, where it has one held)
            // lies; the pregap of the first track is not held.
            const std::uint64_t i1 = offset;
            if (start >= max_sectors || std::uint64_t(length) >= max_sectors) return fail("its descriptor puts track " + std::to_string(point) + " outside a disc");
            (void)pregap;
            const read_result added = add_track(files, image, into, point, start, i1, i1, i1 + bytes, size, audio);
            if (!added.ok) return added;
            into.tracks.back().session = le16(sb + 8);
        }
    }
    into.kind = "MDS descriptor";
    return finish_disc(into);
}

}  // namespace disc_format::detail
