// Images of tracks read in memory: every kind of sheet and container the writer of CD images
// writes, read back to its data track's file system and its audio tracks' samples; the places
// a view gives hold the bytes it reads; hostile sheets and tables refused with their reason.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "disc_format/container.h"
#include "testing/cd_writer.h"
#include "testing/files.h"
#include "testing/requirements.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The files of a set in memory, opened by name as the image file system opens them: once each,
// and only names beside the image.
class memory_set : public disc_format::file_set {
public:
    memory_set(std::map<std::string, std::string> files, std::string first) : files_(std::move(files)) {
        std::string ignored;
        open(first, ignored);
        first_ = first;
    }
    int open(const std::string& name, std::string& error) override {
        if (!disc_format::name_beside(name)) {
            error = "outside its folder: " + name;
            return -1;
        }
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<int>(i);
        const auto found = files_.find(name);
        if (found == files_.end()) {
            error = name + ": No such file or directory";
            return -1;
        }
        names_.push_back(name);
        sources_.push_back(std::make_unique<disc_format::memory_source>(found->second));
        return static_cast<int>(names_.size() - 1);
    }
    disc_format::source& file(int index) override { return *sources_[static_cast<std::size_t>(index)]; }
    std::string image_name() const override { return first_; }
    std::size_t opened() const { return names_.size(); }

private:
    std::map<std::string, std::string> files_;
    std::string first_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<disc_format::memory_source>> sources_;
};

// The file system every data track holds: made once, by xorriso.
const std::string& iso_image() {
    static const std::string image = [] {
        std::string dir = (fs::temp_directory_path() / "cdroms-tracks-XXXXXX").string();
        if (!::mkdtemp(dir.data())) return std::string();
        fs::create_directories(dir + "/tree/sub");
        write_whole(dir + "/tree/a.txt", "hello\n");
        std::string noise(200000, '\0');
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7 + i / 251);
        write_whole(dir + "/tree/sub/noise.bin", noise);
        const std::string command = "xorriso -as mkisofs -quiet -R -J -V TRACKS -o " + dir + "/d.iso " + dir + "/tree 2>/dev/null";
        std::string bytes = std::system(command.c_str()) == 0 ? read_whole(dir + "/d.iso") : std::string();
        fs::remove_all(dir);
        return bytes;
    }();
    return image;
}

// The bytes of a node's file, read through the view the tree was read from.
std::string contents(disc_format::source& view, const disc_format::volume& v, const std::string& path) {
    std::uint32_t at = 0;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        const std::string name = path.substr(from, slash - from);
        bool found = false;
        for (std::uint32_t c : v.nodes[at].children)
            if (v.nodes[c].name == name) at = c, found = true;
        if (!found) return "<no " + path + ">";
        from = slash + 1;
    }
    std::string out;
    for (const disc_format::piece& p : v.nodes[at].pieces) {
        std::string part(p.length, '\0');
        if (!p.zeros && !view.read(p.at, &part[0], part.size())) return "<unreadable>";
        out += part;
    }
    return out;
}

// What the view's places hold, read from the set's files as a reader that splices would.
std::string through_places(disc_format::track_view& view, memory_set& set, std::uint64_t at, std::uint64_t n) {
    std::vector<disc_format::extent> where;
    if (!view.place(at, n, where)) return "<no places>";
    std::string out;
    for (const disc_format::extent& e : where) {
        std::string part(e.length, '\0');
        disc_format::source& from = e.file < 0 ? static_cast<disc_format::source&>(view) : set.file(e.file);
        if (!from.read(e.at, &part[0], part.size())) return "<unreadable>";
        out += part;
    }
    return out;
}

std::vector<cd_track> mixed(cd_layout data) {
    std::vector<cd_track> t(3);
    t[0].layout = data;
    t[0].data = iso_image();
    t[1].layout = cd_layout::audio_2352;
    t[1].data = audio_noise(100, 1);
    t[1].pregap = 20;
    t[2].layout = data == cd_layout::mode1_2448 ? cd_layout::audio_2448 : cd_layout::audio_2352;
    t[2].data = audio_noise(80, 2);
    t[2].pregap = 30;
    return t;
}

struct kind_case {
    const char* name;
    std::function<std::map<std::string, std::string>(const std::vector<cd_track>&)> files;
    const char* first;
    cd_layout data;
    bool audio = true;       // the image holds the audio tracks
    bool big_endian = false;  // its audio samples are big-endian
};

TEST(tracks, each_kind_reads_its_data_track_and_its_audio_tracks) {
    CDROMS_REQUIRE(!iso_image().empty(), "xorriso is not installed");
    const auto cue = [](cd_layout) {
        return [](const std::vector<cd_track>& t) {
            return std::map<std::string, std::string>{{"d.cue", cue_sheet(t, "d.bin")}, {"d.bin", track_file(t)}};
        };
    };
    const auto bare = [](const std::vector<cd_track>& t) {
        return std::map<std::string, std::string>{{"d.bin", lay_out(t[0].data, t[0].layout)}};
    };
    const std::vector<kind_case> cases = {
        {"cue of MODE1/2352", cue(cd_layout::mode1_2352), "d.cue", cd_layout::mode1_2352},
        {"cue of MODE2/2352", cue(cd_layout::mode2_2352), "d.cue", cd_layout::mode2_2352},
        {"cue of MODE2/2336", cue(cd_layout::mode2_2336), "d.cue", cd_layout::mode2_2336},
        {"cue of MODE1/2048", cue(cd_layout::user_2048), "d.cue", cd_layout::user_2048},
        {"bin given, its cue beside", cue(cd_layout::mode1_2352), "d.bin", cd_layout::mode1_2352},
        {"cue of big-endian audio",
         [](const std::vector<cd_track>& t) {
             std::vector<cd_track> stored = t;
             for (cd_track& s : stored)
                 if (s.audio()) s.data = swapped(s.data);
             return std::map<std::string, std::string>{{"d.cue", cue_sheet(stored, "d.bin", true)}, {"d.bin", track_file(stored)}};
         },
         "d.cue", cd_layout::mode1_2352, true, true},
        {"raw MODE1 sectors alone", bare, "d.bin", cd_layout::mode1_2352, false},
        {"raw MODE2 sectors alone", bare, "d.bin", cd_layout::mode2_2352, false},
        {"raw 2336-byte sectors alone", bare, "d.bin", cd_layout::mode2_2336, false},
        {"raw sectors with subchannel alone", bare, "d.bin", cd_layout::mode1_2448, false},
        {"CloneCD",
         [](const std::vector<cd_track>& t) {
             return std::map<std::string, std::string>{{"d.ccd", ccd_sheet(t)}, {"d.img", track_file(t)}, {"d.sub", std::string(96, '\0')}};
         },
         "d.ccd", cd_layout::mode1_2352},
        {"CloneCD image given", [](const std::vector<cd_track>& t) {
             return std::map<std::string, std::string>{{"d.ccd", ccd_sheet(t)}, {"d.img", track_file(t)}};
         }, "d.img", cd_layout::mode1_2352},
        {"NRG, version 1", [](const std::vector<cd_track>& t) { return std::map<std::string, std::string>{{"d.nrg", nrg_image(t, false)}}; },
         "d.nrg", cd_layout::mode1_2352},
        {"NRG, version 2", [](const std::vector<cd_track>& t) { return std::map<std::string, std::string>{{"d.nrg", nrg_image(t, true)}}; },
         "d.nrg", cd_layout::user_2048},
        {"NRG of MODE2", [](const std::vector<cd_track>& t) { return std::map<std::string, std::string>{{"d.nrg", nrg_image(t, true)}}; },
         "d.nrg", cd_layout::mode2_2352},
        {"NRG track at once, version 1",
         [](const std::vector<cd_track>& t) { return std::map<std::string, std::string>{{"d.nrg", nrg_track_at_once(t, false)}}; }, "d.nrg",
         cd_layout::user_2048},
        {"NRG track at once, version 2",
         [](const std::vector<cd_track>& t) { return std::map<std::string, std::string>{{"d.nrg", nrg_track_at_once(t, true)}}; }, "d.nrg",
         cd_layout::mode1_2352},
    };
    const auto mds = [](const std::vector<cd_track>& t) {
        return std::map<std::string, std::string>{{"d.mds", mds_descriptor(t)}, {"d.mdf", track_file(t)}};
    };
    std::vector<kind_case> all = cases;
    for (cd_layout l : {cd_layout::user_2048, cd_layout::mode1_2352, cd_layout::mode1_2448}) all.push_back({"MDS", mds, "d.mds", l});
    all.push_back({"MDF given, its MDS beside", mds, "d.mdf", cd_layout::mode1_2352});

    for (const kind_case& c : all) {
        SCOPED_TRACE(std::string(c.name) + ", data sectors of " + std::to_string(sector_size(c.data)) + " bytes");
        const std::vector<cd_track> tracks = mixed(c.data);
        memory_set set(c.files(tracks), c.first);
        disc_format::disc d;
        const disc_format::read_result opened = disc_format::open_disc(set, d);
        ASSERT_TRUE(opened.ok) << opened.error;
        ASSERT_FALSE(d.plain);
        ASSERT_EQ(d.tracks.size(), c.audio ? 3u : 1u);
        ASSERT_EQ(d.data_track(), 0);
        disc_format::track_view data(set, d, 0);
        disc_format::volume v;
        const disc_format::read_result read = disc_format::read_volume(data, v);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(v.label, "TRACKS");
        EXPECT_EQ(contents(data, v, "a.txt"), "hello\n");
        const std::string noise = contents(data, v, "sub/noise.bin");
        EXPECT_EQ(noise.size(), 200000u);
        EXPECT_EQ(through_places(data, set, 0, data.size()), std::string(iso_image(), 0, data.size()));
        for (std::size_t t = 1; t < d.tracks.size(); ++t) {
            SCOPED_TRACE("track " + std::to_string(t + 1));
            disc_format::track_view audio(set, d, static_cast<int>(t));
            ASSERT_TRUE(audio.audio());
            std::string wav(audio.size(), '\0');
            ASSERT_TRUE(audio.read(0, &wav[0], wav.size()));
            EXPECT_TRUE(wav == wav_of(tracks[t].data)) << "the samples differ";
            // A range that starts in the header and ends inside a sample, and one within.
            EXPECT_EQ(through_places(audio, set, 10, 5000), wav.substr(10, 5000));
            EXPECT_EQ(through_places(audio, set, 44 + 2352 * 3 + 1, 2352 * 2), wav.substr(44 + 2352 * 3 + 1, 2352 * 2));
        }
    }
}

TEST(tracks, an_nrg_of_two_sessions_serves_the_data_track_of_the_second) {
    CDROMS_REQUIRE(!iso_image().empty(), "xorriso is not installed");
    cd_track audio{cd_layout::audio_2352, audio_noise(100, 7), 0, ""};
    cd_track data{cd_layout::mode1_2352, iso_image(), 0, ""};
    data.session = 2;
    for (const bool version2 : {false, true}) {
        SCOPED_TRACE(version2 ? "version 2" : "version 1");
        memory_set set({{"d.nrg", nrg_image({audio, data}, version2)}}, "d.nrg");
        disc_format::disc d;
        const disc_format::read_result opened = disc_format::open_disc(set, d);
        ASSERT_TRUE(opened.ok) << opened.error;
        ASSERT_EQ(d.tracks.size(), 2u);
        EXPECT_EQ(d.tracks[1].session, 2);
        EXPECT_EQ(d.tracks[1].start, 100u + 11400u);
        ASSERT_EQ(d.data_track(), 1);
        disc_format::track_view view(set, d, 1);
        disc_format::volume v;
        ASSERT_TRUE(disc_format::read_volume(view, v).ok);
        EXPECT_EQ(contents(view, v, "a.txt"), "hello\n");
    }
}

TEST(tracks, cd_text_titles_the_disc_and_its_tracks) {
    std::vector<cd_track> tracks = {{cd_layout::audio_2352, audio_noise(10, 1), 0, "Premi\xE8re"}, {cd_layout::audio_2352, audio_noise(10, 2), 0, "Second one, a long title"}};
    const std::string title = "Chansons d'\xE9t\xE9";
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        const char* first;
    } cases[] = {
        {"NRG, CDTX", {{"d.nrg", nrg_image(tracks, true, title)}}, "d.nrg"},
        {"CloneCD, [CDText]", {{"d.ccd", ccd_sheet(tracks, title)}, {"d.img", track_file(tracks)}}, "d.ccd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_set set(c.files, c.first);
        disc_format::disc d;
        const disc_format::read_result opened = disc_format::open_disc(set, d);
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(d.title, "Chansons d'\xC3\xA9t\xC3\xA9");
        ASSERT_EQ(d.tracks.size(), 2u);
        EXPECT_EQ(d.tracks[0].title, "Premi\xC3\xA8re");
        EXPECT_EQ(d.tracks[1].title, "Second one, a long title");
    }
}

struct layout_case {
    const char* name;
    std::string sheet;
    std::map<std::string, std::size_t> sizes;  // sectors of 2352 bytes of each file
    std::vector<std::array<std::uint32_t, 3>> tracks;  // start, pregap, length
};

TEST(tracks, a_sheets_indexes_and_gaps_place_its_tracks) {
    const std::vector<layout_case> cases = {
        {"one file, INDEX 00 in it",
         "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:01:10\n",
         {{"d.bin", 200}},
         {{0, 0, 75}, {85, 10, 115}}},
        {"a file a track, each with its own INDEX 00",
         "FILE \"a b.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE c.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:30\n"
         "FILE d.bin BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
         {{"a b.bin", 100}, {"c.bin", 50}, {"d.bin", 40}},
         {{0, 0, 100}, {130, 30, 20}, {150, 0, 40}}},
        {"PREGAP and POSTGAP are in no file",
         "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:05\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:01:00\n",
         {{"d.bin", 100}},
         {{0, 0, 75}, {230, 150, 25}}},
        {"the disc starts at the first INDEX 01",
         "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:00:50\n",
         {{"d.bin", 60}},
         {{0, 0, 40}, {40, 0, 10}}},
        {"a track's gap at the end of the file before its own",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\nFILE b.bin BINARY\nINDEX 01 00:00:00\n"
         "TRACK 03 AUDIO\nINDEX 00 00:00:50\nINDEX 01 00:00:60\n",
         {{"a.bin", 100}, {"b.bin", 80}},
         {{0, 0, 75}, {100, 25, 50}, {160, 10, 20}}},
        {"sessions and a data track last (CD-Extra)",
         "FILE d.bin BINARY\nREM SESSION 01\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 02\nTRACK 02 MODE1/2352\nINDEX 01 00:00:40\n",
         {{"d.bin", 100}},
         {{0, 0, 40}, {40, 0, 60}}},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files{{"d.cue", c.sheet}};
        for (const auto& [name, sectors] : c.sizes) files[name] = std::string(sectors * 2352, '\0');
        memory_set set(files, "d.cue");
        disc_format::disc d;
        const disc_format::read_result opened = disc_format::open_disc(set, d);
        ASSERT_TRUE(opened.ok) << opened.error;
        ASSERT_EQ(d.tracks.size(), c.tracks.size());
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(d.tracks[i].start, c.tracks[i][0]) << "track " << i + 1;
            EXPECT_EQ(d.tracks[i].pregap, c.tracks[i][1]) << "track " << i + 1;
            EXPECT_EQ(d.tracks[i].length, c.tracks[i][2]) << "track " << i + 1;
        }
        EXPECT_EQ(set.opened(), c.sizes.size() + 1) << "each file opened once";
    }
}

TEST(tracks, a_sheet_that_repeats_a_file_opens_it_once) {
    memory_set set({{"d.cue", "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE d.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"},
                    {"d.bin", std::string(10 * 2352, '\0')}},
                   "d.cue");
    disc_format::disc d;
    ASSERT_TRUE(disc_format::open_disc(set, d).ok);
    EXPECT_EQ(set.opened(), 2u);
}

TEST(tracks, hostile_sheets_and_tables_are_refused_with_their_reason) {
    const std::string bin(100 * 2352, '\0');
    const std::string audio_track = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    std::string nrg_past_end = nrg_image({cd_track{cd_layout::audio_2352, audio_noise(10, 3), 0, ""}}, true);
    nrg_past_end.replace(nrg_past_end.size() - 8, 8, std::string("\0\0\0\0\x7F\xFF\xFF\xFF", 8));
    std::string nrg_chunk = nrg_image({cd_track{cd_layout::audio_2352, audio_noise(10, 3), 0, ""}}, false);
    nrg_chunk.replace(10 * 2352 + 150 * 2352 + 4, 4, "\x7F\xFF\xFF\xFF");
    std::string mds = mds_descriptor({cd_track{cd_layout::audio_2352, audio_noise(10, 3), 0, ""}});
    mds.replace(0x50, 4, "\xFF\xFF\x00\x00");
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        const char* first;
        const char* reason;
    } cases[] = {
        {"an absolute name", {{"d.cue", "FILE \"/etc/passwd\" BINARY\n" + audio_track}}, "d.cue", "outside its folder: /etc/passwd"},
        {"a name leading up", {{"d.cue", "FILE \"../d.bin\" BINARY\n" + audio_track}}, "d.cue", "outside its folder: ../d.bin"},
        {"a name leading up inside", {{"d.cue", "FILE \"x/../../d.bin\" BINARY\n" + audio_track}}, "d.cue", "outside its folder"},
        {"a file that is not there", {{"d.cue", "FILE gone.bin BINARY\n" + audio_track}}, "d.cue", "gone.bin: No such file"},
        {"a WAVE file", {{"d.cue", "FILE d.wav WAVE\n" + audio_track}, {"d.wav", bin}}, "d.cue", "a file of type WAVE"},
        {"a mode not read", {{"d.cue", "FILE d.bin BINARY\nTRACK 01 MODE3/2352\nINDEX 01 00:00:00\n"}, {"d.bin", bin}}, "d.cue", "MODE3/2352"},
        {"no INDEX 01", {{"d.cue", "FILE d.bin BINARY\nTRACK 01 AUDIO\n"}, {"d.bin", bin}}, "d.cue", "no INDEX 01"},
        {"an INDEX past the file's end",
         {{"d.cue", "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 60:00:00\n"}, {"d.bin", bin}}, "d.cue",
         "past the end of d.bin"},
        {"a time of 60 seconds", {{"d.cue", "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n"}, {"d.bin", bin}}, "d.cue", "line 3"},
        {"tracks out of order",
         {{"d.cue", "FILE d.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:00:10\n"}, {"d.bin", bin}}, "d.cue",
         "not numbered in order"},
        {"no track", {{"d.cue", "REM nothing\n"}}, "d.cue", "lists no track"},
        {"a sheet over 1 MiB", {{"d.cue", std::string(2u << 20, ' ')}}, "d.cue", "larger than 1 MiB"},
        {"an NRG table past its end", {{"d.nrg", nrg_past_end}}, "d.nrg", "outside the image"},
        {"an NRG chunk past its table", {{"d.nrg", nrg_chunk}}, "d.nrg", "runs past its end"},
        {"an MDS whose sessions lie outside it", {{"d.mds", mds}, {"d.mdf", bin}}, "d.mds", "sessions lie outside it"},
        {"a CloneCD sheet without entries", {{"d.ccd", "[CloneCD]\nVersion=3\n[Disc]\n"}, {"d.img", bin}}, "d.ccd", "no number of entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_set set(c.files, c.first);
        disc_format::disc d;
        const disc_format::read_result opened = disc_format::open_disc(set, d);
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
    }
}

}  // namespace
