// CloneCD's sheets: a table of contents in the form of an INI file (.ccd), the disc's sectors
// raw in the .img of the same name from sector 0 on, and their subchannel in the .sub.

#include <map>

#include "disc_format/containers.h"

namespace disc_format::detail {
namespace {

using section = std::map<std::string, std::string>;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A number as CloneCD writes them: decimal, negative, or 0x hexadecimal.
bool value_of(const section& s, const char* key, long long& out) {
    const auto it = s.find(key);
    if (it == s.end() || it->second.empty() || it->second.size() > 12) return false;
    const std::string& v = it->second;
    std::size_t i = 0;
    bool negative = false;
    int base = 10;
    if (v[0] == '-') negative = true, i = 1;
    if (v.compare(i, 2, "0x") == 0 || v.compare(i, 2, "0X") == 0) base = 16, i += 2;
    if (i >= v.size()) return false;
    long long n = 0;
    for (; i < v.size(); ++i) {
        const char c = static_cast<char>(v[i] | 0x20);
        const int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        n = n * base + d;
    }
    out = negative ? -n : n;
    return true;
}

}  // namespace

read_result read_ccd(file_set& files, int sheet, disc& into) {
    std::string text;
    if (!read_sheet_text(files.file(sheet), text)) return fail("its sheet cannot be read (larger than 1 MiB, or unreadable)");
    std::map<std::string, section> sections;
    section* current = nullptr;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(from, end - from));
        from = end + 1;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = &sections[lower(trimmed(line.substr(1, line.size() - 2)))];
        } else if (current && line.find('=') != std::string::npos) {
            const std::size_t eq = line.find('=');
            (*current)[lower(trimmed(line.substr(0, eq)))] = trimmed(line.substr(eq + 1));
        }
    }
    if (!sections.count("clonecd")) return fail("its sheet is no CloneCD sheet (no [CloneCD] section)");
    long long entries = 0;
    if (!value_of(sections["disc"], "tocentries", entries) || entries < 1 || entries > 1000)
        return fail("its CloneCD sheet gives no number of entries");

    // Points 1-99 are tracks, A2 a session's lead-out.
    std::map<int, long long> lead_out;
    std::map<int, std::pair<long long, int>> starts;  // track -> (sector, session)
    std::map<int, bool> data;
    for (long long e = 0; e < entries; ++e) {
        const section& s = sections["entry " + std::to_string(e)];
        long long point, lba, session = 1, control = 0;
        if (!value_of(s, "point", point) || !value_of(s, "plba", lba)) return fail("its CloneCD sheet's entry " + std::to_string(e) + " is incomplete");
        (void)value_of(s, "session", session);
        (void)value_of(s, "control", control);
        if (lba < 0 || lba >= max_sectors || session < 1 || session > 99) return fail("its CloneCD sheet's entry " + std::to_string(e) + " is out of range");
        if (point == 0xA2) lead_out[static_cast<int>(session)] = lba;
        if (point >= 1 && point <= 99) {
            starts[static_cast<int>(point)] = {lba, static_cast<int>(session)};
            data[static_cast<int>(point)] = (control & 4) != 0;
        }
    }
    if (starts.empty()) return fail("its CloneCD sheet lists no track");

    const std::string name = files.image_name();
    const std::string stem = name.substr(0, name.rfind('.'));
    std::string why;
    const int image = sheet == 0 ? files.open(stem + ".img", why) : 0;
    if (image < 0) return fail(why);
    std::string ignored;
    (void)files.open(stem + ".sub", ignored);  // held, and watched, where it lies beside
    const std::uint64_t sectors = files.file(image).size() / 2352;
    if (sectors >= max_sectors) return fail("its image is larger than any disc");

    for (auto it = starts.begin(); it != starts.end(); ++it) {
        track t;
        t.number = it->first;
        t.session = it->second.second;
        t.start = static_cast<std::uint32_t>(it->second.first);
        const section& ts = sections["track " + std::to_string(t.number)];
        long long mode = data[t.number] ? 1 : 0;
        (void)value_of(ts, "mode", mode);
        t.kind = mode == 0 ? track_kind::audio : mode == 2 ? track_kind::mode2 : track_kind::mode1;
        long long index0;
        if (value_of(ts, "index 0", index0) && index0 >= 0 && index0 <= t.start) t.pregap = static_cast<std::uint32_t>(t.start - index0);
        long long end = lead_out.count(t.session) ? lead_out[t.session] : static_cast<long long>(sectors);
        const auto next = std::next(it);
        if (next != starts.end() && next->second.second == t.session) {
            long long next_index0;
            const section& ns = sections["track " + std::to_string(next->first)];
            end = value_of(ns, "index 0", next_index0) && next_index0 <= next->second.first && next_index0 >= it->second.first
                      ? next_index0
                      : next->second.first;
        }
        end = std::min<long long>(end, static_cast<long long>(sectors));
        if (end < t.start) return fail("its CloneCD sheet puts track " + std::to_string(t.number) + " past the end of the image");
        t.length = static_cast<std::uint32_t>(end - t.start);
        into.tracks.push_back(t);
    }
    into.runs.push_back(sector_run{0, static_cast<std::uint32_t>(sectors), image, 0, 2352, 2352, false});
    // CD-Text: "Entry N=80 00 00 ..." of 16 bytes a pack, their CRC left out.
    const section& cd_text = sections["cdtext"];
    std::string packs;
    for (std::size_t e = 0; e < cd_text.size() && e < 10000; ++e) {
        const auto it = cd_text.find("entry " + std::to_string(e));
        if (it == cd_text.end()) break;
        std::string pack;
        for (std::size_t i = 0; i < it->second.size() && pack.size() < 16;) {
            while (i < it->second.size() && it->second[i] == ' ') ++i;
            if (i + 2 > it->second.size()) break;
            const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1; };
            const int hi = digit(it->second[i]), lo = digit(it->second[i + 1]);
            if (hi < 0 || lo < 0) break;
            pack += static_cast<char>(hi << 4 | lo);
            i += 2;
        }
        if (pack.size() != 16) break;
        packs += pack;
    }
    read_cd_text(packs, 16, into);
    into.kind = "CloneCD image";
    return finish_disc(into);
}

}  // namespace disc_format::detail
