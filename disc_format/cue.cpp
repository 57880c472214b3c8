// CUE sheets: a disc's tracks over one file or several, each file's sectors in the order the
// sheet lists them, with the gaps it says are not in any file (PREGAP, POSTGAP).

#include <cstring>

#include "disc_format/containers.h"

namespace disc_format::detail {

bool read_sheet_text(source& file, std::string& text) {
    if (file.size() > max_sheet_bytes) return false;
    text.assign(static_cast<std::size_t>(file.size()), '\0');
    return text.empty() || file.read(0, &text[0], text.size());
}

namespace {

struct cue_track {
    int number = 0;
    track_kind kind = track_kind::mode1;
    std::uint32_t stride = 2352;
    std::uint16_t stored = 2352;
    std::int64_t index0 = -1, index1 = -1;  // frames from the file's start
    std::int64_t pregap = 0, postgap = 0;   // frames in no file
    int session = 1;
    std::string title, performer;
};

struct cue_file {
    std::string name;
    bool big_endian = false;
    std::vector<cue_track> tracks;
};

// The words of a line: bare, or quoted with double quotes (which may hold spaces).
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            w = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        words.push_back(std::move(w));
    }
    return words;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool number_of(const std::string& s, int max, int& out) {
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// mm:ss:ff, in frames of 1/75 s.
bool frames_of(const std::string& s, std::int64_t& out) {
    const std::size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    int m, sec, f;
    if (b == std::string::npos || !number_of(s.substr(0, a), 999, m) || !number_of(s.substr(a + 1, b - a - 1), 59, sec) ||
        !number_of(s.substr(b + 1), 74, f))
        return false;
    out = (std::int64_t(m) * 60 + sec) * 75 + f;
    return true;
}

bool mode_of(const std::string& word, cue_track& t) {
    struct mode {
        const char* name;
        track_kind kind;
        std::uint32_t stride;
        std::uint16_t stored;
    };
    static const mode modes[] = {
        {"AUDIO", track_kind::audio, 2352, 2352},      {"CDG", track_kind::audio, 2448, 2352},
        {"MODE1/2048", track_kind::mode1, 2048, 2048}, {"MODE1/2352", track_kind::mode1, 2352, 2352},
        {"MODE2/2048", track_kind::mode2, 2048, 2048}, {"MODE2/2336", track_kind::mode2, 2336, 2336},
        {"MODE2/2352", track_kind::mode2, 2352, 2352}, {"CDI/2336", track_kind::mode2, 2336, 2336},
        {"CDI/2352", track_kind::mode2, 2352, 2352},
    };
    for (const mode& m : modes) {
        if (word != m.name) continue;
        t.kind = m.kind;
        t.stride = m.stride;
        t.stored = m.stored;
        return true;
    }
    return false;
}

outcome line_fault(std::size_t line, const std::string& why) {
    return fail("its sheet cannot be read: line " + std::to_string(line) + ": " + why);
}

}  // namespace

outcome read_cue(file_set& files, int sheet, disc& into) {
    std::string text;
    if (!read_sheet_text(files.file(sheet), text)) return fail("its sheet cannot be read (larger than 1 MiB, or unreadable)");
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    std::vector<cue_file> sheet_files;
    int session = 1, tracks = 0;
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        const std::string key = upper(w[0]);
        cue_track* t = sheet_files.empty() || sheet_files.back().tracks.empty() ? nullptr : &sheet_files.back().tracks.back();
        if (key == "FILE") {
            if (w.size() != 3) return line_fault(number, "FILE wants a name and a type");
            const std::string type = upper(w[2]);
            if (type != "BINARY" && type != "MOTOROLA")
                return line_fault(number, "a file of type " + type + " (only BINARY and MOTOROLA data files are read)");
            if (sheet_files.size() >= max_tracks) return line_fault(number, "more files than a disc holds tracks");
            sheet_files.push_back(cue_file{w[1], type == "MOTOROLA", {}});
        } else if (key == "TRACK") {
            if (sheet_files.empty()) return line_fault(number, "TRACK before any FILE");
            cue_track fresh;
            if (w.size() != 3 || !number_of(w[1], 99, fresh.number) || fresh.number < 1) return line_fault(number, "TRACK wants a number 1-99 and a mode");
            if (!mode_of(upper(w[2]), fresh)) return line_fault(number, "a track mode not read here: " + w[2]);
            if (++tracks > max_tracks) return line_fault(number, "more than 99 tracks");
            fresh.session = session;
            sheet_files.back().tracks.push_back(fresh);
        } else if (key == "INDEX") {
            int which;
            std::int64_t at;
            if (!t || w.size() != 3 || !number_of(w[1], 99, which) || !frames_of(w[2], at)) return line_fault(number, "INDEX wants a track, a number and mm:ss:ff");
            if (which == 0) {
                if (t->index1 >= 0) return line_fault(number, "INDEX 00 after INDEX 01");
                t->index0 = at;
            } else if (which == 1) {
                if (t->index1 >= 0 || at < t->index0) return line_fault(number, "INDEX 01 twice, or before INDEX 00");
                t->index1 = at;
            } else if (t->index1 < 0 || at < t->index1) {
                return line_fault(number, "an index before INDEX 01");
            }
        } else if (key == "PREGAP" || key == "POSTGAP") {
            std::int64_t gap;
            if (!t || w.size() != 2 || !frames_of(w[1], gap)) return line_fault(number, key + " wants a track and mm:ss:ff");
            (key == "PREGAP" ? t->pregap : t->postgap) = gap;
        } else if (key == "TITLE" || key == "PERFORMER") {
            if (w.size() < 2) continue;
            std::string& field = t ? (key == "TITLE" ? t->title : t->performer) : (key == "TITLE" ? into.title : into.performer);
            field = shown_utf8(w[1]);
        } else if (key == "REM" && w.size() == 3 && upper(w[1]) == "SESSION") {
            if (!number_of(w[2], 99, session) || session < 1) return line_fault(number, "REM SESSION wants a number 1-99");
        }
        // CATALOG, FLAGS, ISRC, SONGWRITER, CDTEXTFILE and remarks say nothing of where sectors lie.
    }
    if (tracks == 0) return fail("its sheet lists no track");

    // The sectors, file by file: a track's run goes from its first index to the next track's
    // first index in the same file, or to the file's end.
    std::int64_t cursor = 0;
    for (const cue_file& f : sheet_files) {
        if (f.tracks.empty()) return fail("its sheet names a file with no track: " + f.name);
        std::string why;
        const int file = files.open(f.name, why);
        if (file < 0) return fail(why);
        const std::uint64_t size = files.file(file).size();
        std::uint64_t bytes = 0;  // where the current track's first index lies in the file
        for (std::size_t i = 0; i < f.tracks.size(); ++i) {
            const cue_track& c = f.tracks[i];
            if (c.index1 < 0) return fail("its sheet gives track " + std::to_string(c.number) + " no INDEX 01");
            const std::int64_t first = i == 0 ? 0 : c.index0 >= 0 ? c.index0 : c.index1;
            std::int64_t next;
            if (i + 1 < f.tracks.size()) {
                const cue_track& n = f.tracks[i + 1];
                next = n.index0 >= 0 ? n.index0 : n.index1;
                if (next < c.index1) return fail("its sheet puts track " + std::to_string(n.number) + " before track " + std::to_string(c.number));
            } else {
                if (bytes > size) return fail("its sheet puts track " + std::to_string(c.number) + " past the end of " + f.name);
                next = first + static_cast<std::int64_t>((size - bytes) / c.stride);
                if (next < c.index1) return fail("its sheet puts track " + std::to_string(c.number) + " past the end of " + f.name);
            }
            cursor += c.pregap;
            track t;
            t.number = c.number;
            t.session = c.session;
            t.kind = c.kind;
            t.title = c.title;
            t.performer = c.performer;
            t.pregap = static_cast<std::uint32_t>(c.pregap + (c.index1 - first));
            t.start = static_cast<std::uint32_t>(cursor + (c.index1 - first));
            t.length = static_cast<std::uint32_t>(next - c.index1);
            if (next > first)
                into.runs.push_back(sector_run{static_cast<std::uint32_t>(cursor), static_cast<std::uint32_t>(next - first), file,
                                               bytes, c.stride, c.stored, f.big_endian && c.kind == track_kind::audio});
            into.tracks.push_back(t);
            cursor += (next - first) + c.postgap;
            bytes += std::uint64_t(next - first) * c.stride;
            if (cursor >= max_sectors) return fail("its sheet makes a disc larger than any");
        }
    }
    // The disc's sector 0 is its first track's INDEX 01.
    const std::uint32_t origin = into.tracks.front().start;
    for (track& t : into.tracks) t.start -= origin;
    std::vector<sector_run> kept;
    for (sector_run r : into.runs) {
        if (r.first + r.count <= origin) continue;
        if (r.first < origin) {
            r.at += std::uint64_t(origin - r.first) * r.stride;
            r.count -= origin - r.first;
            r.first = origin;
        }
        r.first -= origin;
        kept.push_back(r);
    }
    into.runs = std::move(kept);
    into.tracks.front().pregap = 0;
    into.kind = "CUE sheet";
    return finish_disc(files.file(0), into);
}

}  // namespace disc_format::detail
