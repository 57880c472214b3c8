// The tests' writer of CHD images (version 5, of a CD): the one packaged writer makes no hunk
// of the zstd codec, which this one writes. Each hunk of frames is compressed with zstd (its
// sectors and its subchannel, no sector's ECC left out) or stored as it is, by the caller's
// choice; the map is coded with two codes of one bit, the tracks in CHT2 metadata.

#include <zstd.h>

#include <stdexcept>

#include "testing/cd_writer.h"

namespace testing_support {
namespace {

constexpr std::uint32_t frame_bytes = 2448, sector_bytes = 2352, sub_bytes = 96;
constexpr std::uint32_t frames_a_hunk = 8, hunk_bytes = frames_a_hunk * frame_bytes;
constexpr int length_bits = 24;

void put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

std::uint16_t crc16(const std::string& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : bytes) {
        crc ^= std::uint16_t(c << 8);
        for (int b = 0; b < 8; ++b) crc = crc & 0x8000 ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

std::string zstd_of(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t n = ZSTD_compress(&out[0], out.size(), bytes.data(), bytes.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd cannot compress a hunk");
    out.resize(n);
    return out;
}

class bit_writer {
public:
    void write(std::uint32_t v, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) bytes_ += '\0';
            if (v >> i & 1) bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::uint64_t bits_ = 0;
};

}  // namespace

std::string chd_image(const std::vector<cd_track>& tracks, const std::vector<bool>& stored_hunks) {
    // The frames, each track's rounded up to four; audio big-endian, as the container keeps it.
    std::string frames, metadata_text;
    std::vector<std::string> metadata;
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const cd_track& t = tracks[i];
        if (i > 0) at += t.pregap;
        const bool audio = t.audio();
        const std::string sectors = audio ? swapped(t.data) : lay_out(t.data, t.layout, at);
        const std::uint32_t stride = audio ? 2352 : sector_size(t.layout);
        if (stride != sector_bytes) throw std::invalid_argument("the CHD writer takes sectors of 2352 bytes");
        const std::uint32_t count = t.sectors();
        for (std::uint32_t s = 0; s < count; ++s) {
            frames.append(sectors, std::size_t(s) * sector_bytes, sector_bytes);
            frames.append(sub_bytes, '\0');
        }
        for (std::uint32_t s = count; s % 4; ++s) frames.append(frame_bytes, '\0');
        const char* type = audio ? "AUDIO" : t.layout == cd_layout::mode2_2352 ? "MODE2_RAW" : "MODE1_RAW";
        metadata.push_back("TRACK:" + std::to_string(i + 1) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(count) +
                           " PREGAP:" + std::to_string(i > 0 ? t.pregap : 0) + " PGTYPE:" + (audio ? "AUDIO" : "MODE1") +
                           " PGSUB:NONE POSTGAP:0");
        at += count;
    }
    const std::uint64_t logical = frames.size();
    const std::size_t hunks = static_cast<std::size_t>((logical + hunk_bytes - 1) / hunk_bytes);
    frames.resize(hunks * hunk_bytes, '\0');

    std::string out(124, '\0');
    struct entry {
        bool stored;
        std::uint64_t offset, length;
        std::uint16_t crc;
    };
    std::vector<entry> map;
    for (std::size_t h = 0; h < hunks; ++h) {
        const std::string hunk = frames.substr(h * hunk_bytes, hunk_bytes);
        entry e{h < stored_hunks.size() && stored_hunks[h], out.size(), 0, crc16(hunk)};
        if (e.stored) {
            out += hunk;
        } else {
            std::string base, sub;
            for (std::uint32_t f = 0; f < frames_a_hunk; ++f) {
                base.append(hunk, std::size_t(f) * frame_bytes, sector_bytes);
                sub.append(hunk, std::size_t(f) * frame_bytes + sector_bytes, sub_bytes);
            }
            const std::string packed = zstd_of(base);
            out.append((frames_a_hunk + 7) / 8, '\0');  // no frame's ECC left out
            put(out, packed.size(), 2);                 // hunks under 64 KiB: two bytes
            out += packed + zstd_of(sub);
        }
        e.length = out.size() - e.offset;
        map.push_back(e);
    }

    // The map: the hunks' types in a code of two symbols of one bit each (0 the codec, 4
    // stored), their lengths and CRCs after; its CRC is of the map as kept uncompressed.
    bit_writer bits;
    bits.write(1, 4), bits.write(1, 4);                   // symbol 0: length 1
    bits.write(1, 4), bits.write(0, 4), bits.write(0, 4);  // 1-3: length 0, three times
    bits.write(1, 4), bits.write(1, 4);                   // 4: length 1
    bits.write(1, 4), bits.write(0, 4), bits.write(8, 4);  // 5-15: length 0, eleven times
    for (const entry& e : map) bits.write(e.stored ? 1 : 0, 1);
    std::string raw;
    for (const entry& e : map) {
        if (!e.stored) bits.write(static_cast<std::uint32_t>(e.length), length_bits);
        bits.write(e.crc, 16);
        raw += static_cast<char>(e.stored ? 4 : 0);
        put(raw, e.stored ? hunk_bytes : e.length, 3);
        put(raw, e.offset, 6);
        put(raw, e.crc, 2);
    }
    const std::uint64_t map_at = out.size();
    put(out, bits.bytes().size(), 4);
    put(out, map.empty() ? 0 : map.front().offset, 6);
    put(out, crc16(raw), 2);
    out += static_cast<char>(length_bits);
    out += '\0', out += '\0', out += '\0';  // no self nor parent references
    out += bits.bytes();

    const std::uint64_t meta_at = out.size();
    for (std::size_t i = 0; i < metadata.size(); ++i) {
        const std::string text = metadata[i] + '\0';
        const std::uint64_t entry_at = out.size();
        out += "CHT2";
        out += '\x01';  // flags: checksummed
        put(out, text.size(), 3);
        put(out, i + 1 < metadata.size() ? entry_at + 16 + text.size() : 0, 8);
        out += text;
    }

    std::string header = "MComprHD";
    put(header, 124, 4);
    put(header, 5, 4);
    header += "cdzs";
    header.append(12, '\0');
    put(header, logical, 8);
    put(header, map_at, 8);
    put(header, meta_at, 8);
    put(header, hunk_bytes, 4);
    put(header, frame_bytes, 4);
    header.append(60, '\0');  // the digests, unchecked by readers of a CD; no parent's
    out.replace(0, header.size(), header);
    return out;
}

}  // namespace testing_support
