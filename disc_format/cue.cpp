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
    bool big_endian = false;                // of its FILE
    std::int64_t pregap = 0, postgap = 0;   // frames in no file
    int session = 1;
    std::string title, performer;
    bool has_index0 = false, has_index1 = false;
    // Laid out: disc sectors of its first, its INDEX 00 and 01, and the end of its last.
    std::int64_t first = -1, index0 = -1, index1 = -1, end = -1;
};

struct cue_file {
    std::string name;
    bool big_endian = false;
};

// An INDEX line: where in which file which track's index lies.
struct cue_index {
    std::size_t file = 0, track = 0;
    int number = 1;
    std::int64_t frame = 0;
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

read_result line_fault(std::size_t line, const std::string& why) {
    return fail("its sheet cannot be read: line " + std::to_string(line) + ": " + why);
}

}  // namespace

read_result read_cue(file_set& files, int sheet, disc& into) {
    std::string text;
    if (!read_sheet_text(files.file(sheet), text)) return fail("its sheet cannot be read (larger than 1 MiB, or unreadable)");
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    std::vector<cue_file> sheet_files;
    std::vector<cue_track> tracks;
    std::vector<cue_index> indexes;
    int session = 1;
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
        cue_track* t = tracks.empty() ? nullptr : &tracks.back();
        if (key == "FILE") {
            if (w.size() != 3) return line_fault(number, "FILE wants a name and a type");
            const std::string type = upper(w[2]);
            if (type != "BINARY" && type != "MOTOROLA")
                return line_fault(number, "a file of type " + type + " (only BINARY and MOTOROLA data files are read)");
            if (sheet_files.size() >= max_tracks) return line_fault(number, "more files than a disc holds tracks");
            sheet_files.push_back(cue_file{w[1], type == "MOTOROLA"});
        } else if (key == "TRACK") {
            if (sheet_files.empty()) return line_fault(number, "TRACK before any FILE");
            cue_track fresh;
            if (w.size() != 3 || !number_of(w[1], 99, fresh.number) || fresh.number < 1) return line_fault(number, "TRACK wants a number 1-99 and a mode");
            if (!mode_of(upper(w[2]), fresh)) return line_fault(number, "a track mode not read here: " + w[2]);
            if (tracks.size() >= max_tracks) return line_fault(number, "more than 99 tracks");
            fresh.session = session;
            fresh.big_endian = sheet_files.back().big_endian;
            tracks.push_back(fresh);
        } else if (key == "INDEX") {
            // An index may lie in a file after its track's: the rest of the track is there.
            cue_index i;
            if (!t || w.size() != 3 || !number_of(w[1], 99, i.number) || !frames_of(w[2], i.frame))
                return line_fault(number, "INDEX wants a track, a number and mm:ss:ff");
            i.file = sheet_files.size() - 1;
            i.track = tracks.size() - 1;
            if (!indexes.empty() && indexes.back().file == i.file && i.frame < indexes.back().frame)
                return line_fault(number, "an index before the one above it in the same file");
            if (i.number == 0) {
                if (t->has_index0 || t->has_index1) return line_fault(number, "INDEX 00 twice, or after INDEX 01");
                t->has_index0 = true;
            } else if (i.number == 1) {
                if (t->has_index1) return line_fault(number, "INDEX 01 twice");
                t->has_index1 = true;
            } else if (!t->has_index1) {
                return line_fault(number, "an index before INDEX 01");
            }
            if (indexes.size() >= 100 * max_tracks) return line_fault(number, "more indexes than a disc holds");
            indexes.push_back(i);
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
    if (tracks.empty()) return fail("its sheet lists no track");
    for (const cue_track& c : tracks)
        if (!c.has_index1) return fail("its sheet gives track " + std::to_string(c.number) + " no INDEX 01");

    // The sectors, file by file: from each index to the next in the same file (or the file's
    // end) they are the sectors of that index's track; before a file's first index, those of
    // the track going on from the file before (or, in the first file, of its first index's).
    // A track's PREGAP comes before its first sector, its POSTGAP after its last.
    std::int64_t cursor = 0;
    std::size_t next_index = 0;
    std::size_t owner = indexes.empty() ? 0 : indexes.front().track;
    for (std::size_t f = 0; f < sheet_files.size(); ++f) {
        const std::size_t first_index = next_index;
        while (next_index < indexes.size() && indexes[next_index].file == f) ++next_index;
        if (first_index == next_index) return fail("its sheet names a file with no index: " + sheet_files[f].name);
        std::string why;
        const int file = files.open(sheet_files[f].name, why);
        if (file < 0) return fail(why);
        const std::uint64_t size = files.file(file).size();
        std::uint64_t bytes = 0;
        std::int64_t frame = 0;  // in the file, where the region begins
        for (std::size_t k = first_index; k <= next_index; ++k) {
            // The region up to index k (or to the file's end), then index k itself.
            cue_track& o = tracks[owner];
            std::int64_t upto;
            if (k < next_index) {
                upto = indexes[k].frame;
            } else {
                if (bytes > size) return fail("its sheet puts track " + std::to_string(o.number) + " past the end of " + sheet_files[f].name);
                upto = frame + static_cast<std::int64_t>((size - bytes) / o.stride);
            }
            if (upto > frame) {
                if (o.first < 0) {
                    cursor += o.pregap;
                    o.first = cursor;
                }
                into.runs.push_back(sector_run{static_cast<std::uint32_t>(cursor), static_cast<std::uint32_t>(upto - frame), file, bytes, o.stride,
                                               o.stored, o.big_endian && o.kind == track_kind::audio});
                bytes += std::uint64_t(upto - frame) * o.stride;
                cursor += upto - frame;
                o.end = cursor;
                frame = upto;
            }
            if (k == next_index) break;
            const cue_index& i = indexes[k];
            if (i.track != owner) {
                if (i.track < owner) return fail("its sheet puts track " + std::to_string(tracks[i.track].number) + " after a later one");
                if (tracks[owner].first >= 0) cursor += tracks[owner].postgap;
                owner = i.track;
            }
            cue_track& now = tracks[owner];
            if (now.first < 0) {
                cursor += now.pregap;
                now.first = cursor;
                now.end = cursor;
            }
            if (i.number == 0) now.index0 = cursor;
            if (i.number == 1) now.index1 = cursor;
            if (cursor >= max_sectors) return fail("its sheet makes a disc larger than any");
        }
    }
    for (const cue_track& c : tracks) {
        if (c.index1 < 0 || c.end < c.index1) return fail("its sheet gives track " + std::to_string(c.number) + " no place");
        track t;
        t.number = c.number;
        t.session = c.session;
        t.kind = c.kind;
        t.title = c.title;
        t.performer = c.performer;
        t.start = static_cast<std::uint32_t>(c.index1);
        t.pregap = static_cast<std::uint32_t>(c.index1 - c.first + c.pregap);
        t.length = static_cast<std::uint32_t>(c.end - c.index1);
        into.tracks.push_back(t);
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
    return finish_disc(into);
}

}  // namespace disc_format::detail
