#include "testing/cd_writer.h"

#include <random>

#include "disc_format/containers.h"

namespace testing_support {
namespace {

unsigned char bcd(unsigned v) { return static_cast<unsigned char>((v / 10) << 4 | (v % 10)); }

void put_be(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * (bytes - 1 - i)) & 0xFF);
}
void put_le(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
std::string be(std::uint64_t v, int bytes) {
    std::string s(bytes, '\0');
    put_be(s, 0, v, bytes);
    return s;
}

// The EDC of a data sector: a CRC of 32 bits, least significant bit first.
std::uint32_t edc(const char* p, std::size_t n) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(p[i]);
        for (int b = 0; b < 8; ++b) crc = crc & 1 ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

std::uint32_t user_bytes(cd_layout l) {
    return l == cd_layout::audio_2352 || l == cd_layout::audio_2448 ? 2352 : 2048;
}

}  // namespace

std::uint32_t sector_size(cd_layout layout) {
    switch (layout) {
    case cd_layout::user_2048: return 2048;
    case cd_layout::mode2_2336: return 2336;
    case cd_layout::mode1_2448:
    case cd_layout::audio_2448: return 2448;
    default: return 2352;
    }
}

std::uint32_t cd_track::sectors() const { return static_cast<std::uint32_t>(data.size() / user_bytes(layout)); }

std::string lay_out(const std::string& data, cd_layout layout, std::uint32_t first) {
    const std::uint32_t user = user_bytes(layout), size = sector_size(layout);
    const std::size_t count = data.size() / user;
    std::string out(count * size, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        char* s = &out[i * size];
        const char* d = data.data() + i * user;
        if (layout == cd_layout::user_2048 || layout == cd_layout::audio_2352 || layout == cd_layout::audio_2448) {
            std::copy(d, d + user, s);
            continue;
        }
        std::size_t user_at = 0;
        if (layout != cd_layout::mode2_2336) {
            s[0] = 0;
            for (int k = 1; k <= 10; ++k) s[k] = static_cast<char>(0xFF);
            s[11] = 0;
            const std::uint32_t a = first + static_cast<std::uint32_t>(i) + 150;
            s[12] = static_cast<char>(bcd(a / 4500));
            s[13] = static_cast<char>(bcd(a / 75 % 60));
            s[14] = static_cast<char>(bcd(a % 75));
            s[15] = layout == cd_layout::mode2_2352 ? 2 : 1;
            user_at = 16;
        }
        if (layout == cd_layout::mode2_2352 || layout == cd_layout::mode2_2336) {
            // The subheader, twice: file 0, channel 0, a data sector of Form 1.
            s[user_at + 2] = s[user_at + 6] = 0x08;
            user_at += 8;
        }
        std::copy(d, d + 2048, s + user_at);
        if (layout == cd_layout::mode2_2336) continue;
        // EDC and ECC as a drive reads them, so that a tool that leaves out what it can make
        // again (CHD) does.
        const std::size_t covered = layout == cd_layout::mode2_2352 ? 0x818 : 0x810;
        const std::size_t from = layout == cd_layout::mode2_2352 ? 16 : 0;
        const std::uint32_t e = edc(s + from, covered - from);
        for (int k = 0; k < 4; ++k) s[covered + k] = static_cast<char>(e >> (8 * k) & 0xFF);
        disc_format::detail::ecc_generate(reinterpret_cast<unsigned char*>(s));
    }
    return out;
}

std::string audio_noise(std::uint32_t sectors, unsigned seed) {
    std::string out(std::size_t(sectors) * 2352, '\0');
    std::mt19937 r(seed);
    for (char& c : out) c = static_cast<char>(r());
    return out;
}

std::string msf(std::uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 75 / 60, sectors / 75 % 60, sectors % 75);
    return text;
}

std::string track_file(const std::vector<cd_track>& tracks, std::vector<std::uint32_t>* starts) {
    std::string out;
    std::uint32_t at = 0;
    for (const cd_track& t : tracks) {
        if (&t != &tracks.front()) {
            if (t.session != (&t - 1)->session) at += 11400;
            out += std::string(std::size_t(t.pregap) * sector_size(t.layout), '\0');
            at += t.pregap;
        }
        if (starts) starts->push_back(at);
        out += lay_out(t.data, t.layout, at);
        at += t.sectors();
    }
    return out;
}

std::string cue_sheet(const std::vector<cd_track>& tracks, const std::string& bin, bool big_endian) {
    std::vector<std::uint32_t> starts;
    track_file(tracks, &starts);
    std::string out = "FILE \"" + bin + "\" " + (big_endian ? "MOTOROLA" : "BINARY") + "\r\n";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const cd_track& t = tracks[i];
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        const char* mode = t.layout == cd_layout::user_2048    ? "MODE1/2048"
                           : t.layout == cd_layout::mode1_2352 ? "MODE1/2352"
                           : t.layout == cd_layout::mode2_2352 ? "MODE2/2352"
                           : t.layout == cd_layout::mode2_2336 ? "MODE2/2336"
                           : t.layout == cd_layout::audio_2448 ? "CDG"
                                                               : "AUDIO";
        out += std::string("  TRACK ") + number + " " + mode + "\r\n";
        if (!t.title.empty()) out += "    TITLE \"" + t.title + "\"\r\n";
        if (i > 0 && t.pregap) out += "    INDEX 00 " + msf(starts[i] - t.pregap) + "\r\n";
        out += "    INDEX 01 " + msf(starts[i]) + "\r\n";
    }
    return out;
}

std::string cd_text_packs(const std::string& disc_title, const std::vector<cd_track>& tracks) {
    std::string text = disc_title + '\0';
    std::vector<int> owner(text.size(), 0);  // the track each byte's text is of
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        text += tracks[i].title + '\0';
        owner.resize(text.size(), static_cast<int>(i + 1));
    }
    while (text.size() % 12) text += '\0', owner.push_back(owner.back());
    std::string packs;
    for (std::size_t at = 0, sequence = 0; at < text.size(); at += 12, ++sequence) {
        std::size_t position = 0;
        while (position < at && owner[at - position - 1] == owner[at]) ++position;
        packs += std::string{char(0x80), char(owner[at]), char(sequence), char(std::min<std::size_t>(position, 15))};
        packs += text.substr(at, 12) + std::string(2, '\0');
    }
    return packs;
}

std::string ccd_sheet(const std::vector<cd_track>& tracks, const std::string& disc_title) {
    std::vector<std::uint32_t> starts;
    const std::string file = track_file(tracks, &starts);
    const std::size_t end = file.size() / 2352;
    std::string out = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=" + std::to_string(tracks.size() + 3) +
                      "\r\nSessions=1\r\nDataTracksScrambled=0\r\nCDTextLength=0\r\n[Session 1]\r\nPreGapMode=1\r\nPreGapSubC=0\r\n";
    int entry = 0;
    auto add = [&](int point, int control, long long lba) {
        out += "[Entry " + std::to_string(entry++) + "]\r\nSession=1\r\nPoint=0x" + (point < 16 ? "0" : "") +
               [](int p) { char h[8]; std::snprintf(h, sizeof h, "%x", p); return std::string(h); }(point) +
               "\r\nADR=0x01\r\nControl=0x0" + std::to_string(control) + "\r\nTrackNo=0\r\nAMin=0\r\nASec=0\r\nAFrame=0\r\nALBA=-150\r\nZero=0\r\nPMin=0\r\nPSec=0\r\nPFrame=0\r\nPLBA=" +
               std::to_string(lba) + "\r\n";
    };
    add(0xA0, 4, 1);
    add(0xA1, 4, static_cast<long long>(tracks.size()));
    add(0xA2, 4, static_cast<long long>(end));
    for (std::size_t i = 0; i < tracks.size(); ++i) add(static_cast<int>(i + 1), tracks[i].audio() ? 0 : 4, starts[i]);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const cd_track& t = tracks[i];
        out += "[TRACK " + std::to_string(i + 1) + "]\r\nMODE=" + (t.audio() ? "0" : t.layout == cd_layout::mode2_2352 ? "2" : "1") + "\r\n";
        if (i > 0 && t.pregap) out += "INDEX 0=" + std::to_string(starts[i] - t.pregap) + "\r\n";
        out += "INDEX 1=" + std::to_string(starts[i]) + "\r\n";
    }
    if (!disc_title.empty()) {
        const std::string packs = cd_text_packs(disc_title, tracks);
        out += "[CDText]\r\nEntries=" + std::to_string(packs.size() / 18) + "\r\n";
        for (std::size_t p = 0; p * 18 < packs.size(); ++p) {
            out += "Entry " + std::to_string(p) + "=";
            for (std::size_t b = 0; b < 16; ++b) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(packs[p * 18 + b]));
                out += hex;
            }
            out += "\r\n";
        }
    }
    return out;
}

std::string nrg_image(const std::vector<cd_track>& tracks, bool version2, const std::string& disc_title) {
    std::vector<std::uint32_t> starts;
    track_file(tracks, &starts);
    std::string out, chunks;
    // Each session's cue sheet, disc-at-once table and information, one after another.
    for (std::size_t first = 0; first < tracks.size();) {
        std::size_t last = first;
        while (last + 1 < tracks.size() && tracks[last + 1].session == tracks[first].session) ++last;
        std::string daox = be(0, 4) + std::string(14, '\0') + be(0, 2) + std::string(1, static_cast<char>(first + 1)) +
                           std::string(1, static_cast<char>(last + 1));
        std::string cues = std::string{char(tracks[first].audio() ? 0x01 : 0x41), 0, 0, 0} + be(static_cast<std::uint32_t>(-150), 4);
        for (std::size_t i = first; i <= last; ++i) {
            const cd_track& t = tracks[i];
            const std::uint32_t pregap = i == 0 ? 150 : t.pregap;
            const std::uint64_t index0 = out.size();
            out += std::string(std::size_t(pregap) * sector_size(t.layout), '\0');
            const std::uint64_t index1 = out.size();
            out += lay_out(t.data, t.layout, starts[i]);
            const std::uint64_t end = out.size();
            const int mode = t.audio() ? (t.layout == cd_layout::audio_2448 ? 0x10 : 0x07)
                             : t.layout == cd_layout::user_2048 ? 0x00
                             : t.layout == cd_layout::mode2_2336 ? 0x03
                             : t.layout == cd_layout::mode2_2352 ? 0x06
                                                                 : 0x0F;
            std::string e = std::string(12, '\0') + be(sector_size(t.layout), 2) + std::string{char(mode), 0} + be(1, 2);
            e += version2 ? be(index0, 8) + be(index1, 8) + be(end, 8) : be(index0, 4) + be(index1, 4) + be(end, 4);
            daox += e;
            const char control = t.audio() ? 0x01 : 0x41;
            const char number = static_cast<char>(bcd(static_cast<unsigned>(i + 1)));
            if (version2) {
                cues += std::string{control, number, 0, 0} + be(starts[i] - pregap, 4);
                cues += std::string{control, number, 1, 0} + be(starts[i], 4);
            } else {
                auto msf_of = [](std::uint32_t lba) {
                    const std::uint32_t a = lba + 150;
                    return std::string{0, char(a / 4500), char(a / 75 % 60), char(a % 75)};
                };
                cues += std::string{control, number, 0, 0} + msf_of(starts[i] - pregap);
                cues += std::string{control, number, 1, 0} + msf_of(starts[i]);
            }
        }
        put_be(daox, 0, daox.size(), 4);
        chunks += std::string(version2 ? "CUEX" : "CUES") + be(cues.size(), 4) + cues;
        chunks += std::string(version2 ? "DAOX" : "DAOI") + be(daox.size(), 4) + daox;
        chunks += std::string("SINF") + be(4, 4) + be(last - first + 1, 4);
        first = last + 1;
    }
    if (!disc_title.empty()) {
        const std::string packs = cd_text_packs(disc_title, tracks);
        chunks += std::string("CDTX") + be(packs.size(), 4) + packs;
    }
    const std::uint64_t chain = out.size();
    out += chunks;
    out += std::string("END!") + be(0, 4);
    out += version2 ? std::string("NER5") + be(chain, 8) : std::string("NERO") + be(chain, 4);
    return out;
}

std::string nrg_track_at_once(const std::vector<cd_track>& tracks, bool version2) {
    std::vector<std::uint32_t> starts;
    track_file(tracks, &starts);
    std::string out, etn;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const cd_track& t = tracks[i];
        const std::uint64_t at = out.size();
        out += lay_out(t.data, t.layout, starts[i]);
        const std::uint64_t length = out.size() - at;
        const std::uint32_t mode = t.audio() ? 7 : t.layout == cd_layout::user_2048 ? 0 : t.layout == cd_layout::mode2_2336 ? 3 : 6;
        etn += version2 ? be(at, 8) + be(length, 8) + be(mode, 4) + be(starts[i], 4) + be(0, 8)
                        : be(at, 4) + be(length, 4) + be(mode, 4) + be(starts[i], 4) + be(0, 4);
    }
    const std::uint64_t chain = out.size();
    out += std::string(version2 ? "ETN2" : "ETNF") + be(etn.size(), 4) + etn;
    out += std::string("SINF") + be(4, 4) + be(tracks.size(), 4);
    out += std::string("END!") + be(0, 4);
    out += version2 ? std::string("NER5") + be(chain, 8) : std::string("NERO") + be(chain, 4);
    return out;
}

std::string mds_descriptor(const std::vector<cd_track>& tracks) {
    std::vector<std::uint32_t> starts;
    const std::string file = track_file(tracks, &starts);
    const std::size_t blocks = tracks.size() + 3;  // A0, A1, A2 and the tracks
    const std::size_t session_at = 0x58, blocks_at = session_at + 24, index_at = blocks_at + blocks * 80;
    const std::size_t names_at = index_at + tracks.size() * 8, name_at = names_at + 16;
    std::string out(name_at + 6, '\0');
    out.replace(0, 16, "MEDIA DESCRIPTOR");
    out[16] = 1;
    out[17] = 3;
    put_le(out, 0x14, 1, 2);
    put_le(out, 0x50, session_at, 4);
    put_le(out, session_at + 0, static_cast<std::uint32_t>(-150), 4);
    put_le(out, session_at + 4, file.size() / sector_size(tracks.back().layout), 4);
    put_le(out, session_at + 8, 1, 2);
    out[session_at + 10] = static_cast<char>(blocks);
    out[session_at + 11] = 3;
    put_le(out, session_at + 12, 1, 2);
    put_le(out, session_at + 14, tracks.size(), 2);
    put_le(out, session_at + 20, blocks_at, 4);
    std::uint64_t offset = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t db = blocks_at + b * 80;
        if (b < 3) {
            out[db + 4] = static_cast<char>(0xA0 + b);
            continue;
        }
        const std::size_t i = b - 3;
        const cd_track& t = tracks[i];
        if (i > 0) offset += std::uint64_t(t.pregap) * sector_size(t.layout);
        out[db] = static_cast<char>(t.audio() ? 0xA9 : t.layout == cd_layout::mode2_2352 || t.layout == cd_layout::mode2_2336 ? 0xAB : 0xAA);
        out[db + 1] = static_cast<char>(sector_size(t.layout) == 2448 ? 0x08 : 0);
        out[db + 2] = static_cast<char>(t.audio() ? 0x10 : 0x14);
        out[db + 4] = static_cast<char>(i + 1);
        put_le(out, db + 0x0C, index_at + i * 8, 4);
        put_le(out, db + 0x10, sector_size(t.layout), 2);
        put_le(out, db + 0x24, starts[i], 4);
        put_le(out, db + 0x28, offset, 8);
        put_le(out, db + 0x30, 1, 4);
        put_le(out, db + 0x34, names_at, 4);
        put_le(out, index_at + i * 8, i > 0 ? t.pregap : 0, 4);
        put_le(out, index_at + i * 8 + 4, t.sectors(), 4);
        offset += std::uint64_t(t.sectors()) * sector_size(t.layout);
    }
    put_le(out, names_at, name_at, 4);
    out[names_at + 4] = 1;  // a name of bytes
    out.replace(name_at, 5, "*.mdf");
    return out;
}

std::string wav_of(const std::string& samples) {
    std::string h(44, '\0');
    h.replace(0, 4, "RIFF");
    put_le(h, 4, 36 + samples.size(), 4);
    h.replace(8, 8, "WAVEfmt ");
    put_le(h, 16, 16, 4);
    put_le(h, 20, 1, 2);
    put_le(h, 22, 2, 2);
    put_le(h, 24, 44100, 4);
    put_le(h, 28, 44100 * 4, 4);
    put_le(h, 32, 4, 2);
    put_le(h, 34, 16, 2);
    h.replace(36, 4, "data");
    put_le(h, 40, samples.size(), 4);
    return h + samples;
}

std::string swapped(std::string samples) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
    return samples;
}

}  // namespace testing_support
