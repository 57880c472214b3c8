// Images of tracks made here from one folder, mounted through the image file system and compared
// with the folder and with what the converters that read each kind write: bchunk (the data track
// and the audio tracks of a CUE sheet, in either byte order), iat (raw sectors), nrg2iso,
// mdf2iso and ccd2iso. The sheets and tables are the tests' writer's (no packaged tool writes
// NRG, MDS or CloneCD images); the data tracks' file systems are xorriso's and genisoimage's.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "testing/cd_writer.h"
#include "testing/files.h"
#include "testing/requirements.h"
#include "tests/disc_format/images.h"

namespace image_testing {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Builds disc images from one small folder, mounts each through the image file system and checks
// the mount against that folder and the WAV files of the audio tracks. The fixture makes the
// folder and its ISO afresh for each test; a list of tracks then feeds both sides, the writers
// that turn it into image files and the expected listing. Further tests compare with outside
// converters and try split files, links, Form 2 sectors, a second session and CHD, then sources
// changed or damaged. The mounts share one mount point and many file names, so a loop's mount
// object lives for one iteration and is gone before the next case rewrites its files.
bool have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// The folder in `tree` is the truth that mounts are compared with, and `iso` is the same folder as
// a file system of 2048-byte sectors. A test that changes either one without the other breaks
// every comparison built on expected().
class track_images : public ::testing::Test {
public:
    void SetUp() override {
        CDROMS_REQUIRE(::access("/dev/fuse", R_OK | W_OK) == 0, "FUSE cannot be used on this machine");
        CDROMS_REQUIRE(have("xorriso"), "xorriso is not installed");
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // holds the real name afterwards. `dir` is set after the call has succeeded, which keeps
        // TearDown from removing a folder that was not made here.
        std::string pattern = (fs::temp_directory_path() / "cdroms-tracks-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The data track's tree: a file whose name the audio tracks' names clash with.
        tree = dir + "/tree";
        fs::create_directories(tree + "/sub");
        write_whole(tree + "/a.txt", "hello\n");
        // The 17 bytes past 3 MiB leave the file's last sector partly filled: 1536 full sectors of
        // 2048 bytes and one holding 17. A read that rounds the size up to whole sectors shows in
        // the listing.
        std::string noise(3 * 1024 * 1024 + 17, '\0');
        // Takes bits 13 to 20 of a product that grows with the offset, so the bytes are the same
        // on each run yet vary from sector to sector: byte 0 is 0x00 and byte 1 is 0xBB. A sector
        // served from the wrong place therefore changes the digest.
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
        write_whole(tree + "/sub/noise.bin", noise);
        write_whole(tree + "/Track 02.wav", "not a track\n");
        fs::create_symlink("a.txt", tree + "/link");
        // Rock Ridge (-R) records the long names, their case and the symbolic link; with plain ISO
        // 9660 names the mount could not equal the folder. The volume name given here is the label
        // the tests look for later.
        ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -V TRACKS -o " + image_testing::quoted(dir + "/d.iso") + " " + image_testing::quoted(tree) + " 2>/dev/null").c_str()), 0);
        iso = read_whole(dir + "/d.iso");
    }
    void TearDown() override {
        // The overload with an error code reports a failed removal there instead of throwing, so
        // cleaning up does not turn into a test failure of its own.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Track 1 carries the ISO in the layout asked for, and two audio tracks follow unless the
    // caller wants data alone. They differ in length (300 and 200 sectors) and in gap (150 and 75
    // sectors, two seconds and one), so mixing up tracks or gaps gives other bytes.
    std::vector<cd_track> disc(cd_layout data, bool with_audio = true) const {
        std::vector<cd_track> t(1);
        t[0].layout = data;
        t[0].data = iso;
        if (!with_audio) return t;
        t.push_back(cd_track{cd_layout::audio_2352, audio_noise(300, 1), 150, ""});
        // With data sectors of 2448 bytes this track takes subchannel too while the second track
        // stays at 2352, so one image holds both sector sizes and a track's offset cannot be had
        // from a single size. The sound expected is the same either way.
        t.push_back(cd_track{data == cd_layout::mode1_2448 ? cd_layout::audio_2448 : cd_layout::audio_2352, audio_noise(200, 2), 75, ""});
        return t;
    }

    // The tree, with the audio tracks' WAV files the image adds to its root.
    listing expected(const std::vector<cd_track>& tracks) const {
        listing want = walk(tree);
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (!tracks[i].audio()) continue;
            // For the disc of disc(), i = 1 gives "Track 02 (2).wav", because the folder already
            // has a "Track 02.wav", and i = 2 gives "Track 03.wav". The fixed "0" before the
            // number limits this to discs of at most nine tracks.
            const std::string name = "Track 0" + std::to_string(i + 1) + (want.count("Track 0" + std::to_string(i + 1) + ".wav") ? " (2)" : "") + ".wav";
            const std::string wav = wav_of(tracks[i].data);
            facts f;
            f.size = wav.size();
            f.digest = digest(wav);
            want[name] = f;
        }
        return want;
    }

    void write(const std::string& name, const std::string& bytes) const { write_whole(dir + "/" + name, bytes); }

    // How many files of the damaged image mounted from `image` fail their reads; every other file
    // reads as its own bytes.
    int files_failing(const std::string& image, const std::vector<cd_track>& tracks) const {
        mounted m(image, dir + "/mnt");
        EXPECT_TRUE(m.ok()) << m.error();
        // The method returns a value, and gtest's ASSERT macros work in void functions alone,
        // hence the EXPECT and the separate return. The -1 cannot satisfy a caller that expects
        // one failing file or more.
        if (!m.ok()) return -1;
        int failed = 0;
        for (const auto& [name, f] : expected(tracks)) {
            if (f.kind != 'f') continue;
            // Asks for one byte more than the file should have, so a file that has grown gives a
            // different digest instead of passing on its first bytes.
            const std::string got = bytes_at(m.root() + "/" + name, 0, f.size + 1);
            // bytes_at hands back a failed read as text in place of the data. EIO alone is
            // counted; another error's text goes on to the digest check and is reported there as
            // wrong bytes.
            if (got == "<failed: Input/output error>") {
                ++failed;
                continue;
            }
            EXPECT_EQ(digest(got), f.digest) << name << " has bytes that are not its own";
        }
        return failed;
    }

    std::string dir, tree, iso;
};

TEST_F(track_images, each_kind_mounts_as_its_tree_with_its_audio_tracks) {
    struct kind_case {
        const char* name;
        cd_layout data;
        bool audio;
        std::function<std::string(const track_images&, const std::vector<cd_track>&)> make;  // writes, says the image to mount
    };
    // Shared by the CUE cases and by the one that mounts the BIN instead. That case still expects
    // the audio tracks, which bare sectors do not list, so the mount has to take them from the
    // sheet beside the BIN.
    const auto cue = [](const track_images& w, const std::vector<cd_track>& t) {
        w.write("d.bin", track_file(t));
        w.write("d.cue", cue_sheet(t, "d.bin"));
        return std::string("d.cue");
    };
    const std::vector<kind_case> cases = {
        {"CUE, MODE1/2352", cd_layout::mode1_2352, true, cue},
        {"CUE, MODE2/2352", cd_layout::mode2_2352, true, cue},
        {"CUE, MODE2/2336", cd_layout::mode2_2336, true, cue},
        {"CUE, MODE1/2048", cd_layout::user_2048, true, cue},
        {"the BIN of a CUE", cd_layout::mode1_2352, true,
         [cue](const track_images& w, const std::vector<cd_track>& t) { return cue(w, t), std::string("d.bin"); }},
        {"raw MODE1 sectors alone", cd_layout::mode1_2352, false,
         [](const track_images& w, const std::vector<cd_track>& t) { return w.write("d.bin", track_file(t)), std::string("d.bin"); }},
        {"raw sectors with subchannel alone", cd_layout::mode1_2448, false,
         [](const track_images& w, const std::vector<cd_track>& t) { return w.write("d.raw", track_file(t)), std::string("d.raw"); }},
        {"CloneCD", cd_layout::mode1_2352, true,
         [](const track_images& w, const std::vector<cd_track>& t) {
             w.write("d.img", track_file(t));
             // At 96 bytes of subchannel a sector this covers ten sectors, far fewer than the
             // image has. The mount is expected to work all the same.
             w.write("d.sub", std::string(96 * 10, '\0'));
             w.write("d.ccd", ccd_sheet(t));
             return std::string("d.ccd");
         }},
        {"NRG, version 1", cd_layout::mode1_2352, true,
         [](const track_images& w, const std::vector<cd_track>& t) { return w.write("d.nrg", nrg_image(t, false)), std::string("d.nrg"); }},
        {"NRG, version 2", cd_layout::user_2048, true,
         [](const track_images& w, const std::vector<cd_track>& t) { return w.write("d.nrg", nrg_image(t, true)), std::string("d.nrg"); }},
    };
    // The table above is const, so the cases made in loops are added to a copy of it.
    std::vector<kind_case> all = cases;
    // zstd hunks, which the packaged writer cannot make: the tests' own writer's, every other
    // hunk stored as it is.
    for (cd_layout l : {cd_layout::mode1_2352, cd_layout::mode2_2352})
        all.push_back({"CHD of zstd hunks", l, true, [](const track_images& w, const std::vector<cd_track>& t) {
                           std::vector<bool> stored;
                           // Hunk 0 is compressed, hunk 1 stored, hunk 2 compressed and so on, so
                           // reading a large file from end to end keeps passing from one kind to
                           // the other.
                           for (int h = 0; h < 4096; ++h) stored.push_back(h % 2 == 1);
                           w.write("d.chd", chd_image(t, stored));
                           return std::string("d.chd");
                       }});
    for (cd_layout l : {cd_layout::user_2048, cd_layout::mode1_2352, cd_layout::mode1_2448})
        all.push_back({"MDF/MDS", l, true, [](const track_images& w, const std::vector<cd_track>& t) {
                           w.write("d.mdf", track_file(t));
                           w.write("d.mds", mds_descriptor(t));
                           return std::string("d.mds");
                       }});
    for (const kind_case& c : all) {
        SCOPED_TRACE(std::string(c.name) + ", data sectors of " + std::to_string(sector_size(c.data)) + " bytes");
        const std::vector<cd_track> tracks = disc(c.data, c.audio);
        const std::string image = dir + "/" + c.make(*this, tracks);
        // Declared after the image has been written and destroyed at the end of the iteration, so
        // the next case can write files of the same names and use the same mount point.
        mounted m(image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m.label(), "TRACKS");
        EXPECT_EQ(walk(m.root()), expected(tracks));
    }
}

TEST_F(track_images, audio_and_data_tracks_equal_what_bchunk_writes) {
    CDROMS_REQUIRE(have("bchunk"), "bchunk is not installed");
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "MOTOROLA, bchunk -s" : "BINARY");
        // This copy is what goes into the BIN. For MOTOROLA its audio bytes are swapped and the
        // sheet says so, while the data track stays as it is, since the byte order concerns the
        // sound alone.
        std::vector<cd_track> stored = disc(cd_layout::mode1_2352);
        for (cd_track& t : stored)
            if (t.audio() && big_endian) t.data = swapped(t.data);
        write("d.bin", track_file(stored));
        write("d.cue", cue_sheet(stored, "d.bin", big_endian));
        const std::string out = dir + "/bchunk";
        fs::create_directories(out);
        int status = 0;
        // -w asks bchunk for WAV files rather than raw sound, and -s makes it swap the audio
        // bytes. Its output names are the prefix given last with the track's two-digit number
        // added.
        output_of("bchunk -w " + std::string(big_endian ? "-s " : "") + image_testing::quoted(dir + "/d.bin") + " " + image_testing::quoted(dir + "/d.cue") + " " +
                      image_testing::quoted(out + "/t") + " 2>&1",
                  &status);
        ASSERT_EQ(status, 0);
        mounted m(dir + "/d.cue", dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data,
        // as EXPECT_EQ would.
        EXPECT_TRUE(read_whole(out + "/t01.iso") == iso) << "bchunk's data track is not the file system";
        // Whole files are compared, so the WAV header the mount makes must equal bchunk's too, not
        // just the samples. The names differ because the folder's own "Track 02.wav" keeps its
        // name in the mount.
        EXPECT_TRUE(read_whole(m.root() + "/Track 02 (2).wav") == read_whole(out + "/t02.wav"));
        EXPECT_TRUE(read_whole(m.root() + "/Track 03.wav") == read_whole(out + "/t03.wav"));
    }
}

TEST_F(track_images, data_tracks_equal_what_the_converters_write) {
    struct converter {
        const char* tool;
        const char* image;
        std::function<std::string(const std::vector<cd_track>&)> write;
    };
    const std::vector<converter> converters = {
        {"iat", "d.bin", [](const std::vector<cd_track>& t) { return track_file(t); }},
        {"mdf2iso", "d.mdf", [](const std::vector<cd_track>& t) { return track_file(t); }},
        {"ccd2iso", "d.img", [](const std::vector<cd_track>& t) { return track_file(t); }},
        {"nrg2iso", "d.nrg", [](const std::vector<cd_track>& t) { return nrg_image(t, false); }},
    };
    for (const converter& c : converters) {
        SCOPED_TRACE(c.tool);
        CDROMS_REQUIRE(have(c.tool), std::string(c.tool) + " is not installed");
        // nrg2iso copies bytes without unpacking raw sectors, so its image has to hold plain
        // 2048-byte ones. The other tools are given 2352-byte sectors to strip.
        const std::vector<cd_track> tracks = disc(std::string(c.tool) == "nrg2iso" ? cd_layout::user_2048 : cd_layout::mode1_2352, false);
        write(c.image, c.write(tracks));
        int status = 0;
        const std::string converted = dir + "/converted.iso";
        // Removes the previous tool's output. Without this, a tool that writes nothing would be
        // judged by the right bytes left by the one before it.
        fs::remove(converted);
        output_of(std::string(c.tool) + " " + image_testing::quoted(dir + "/" + c.image) + " " + image_testing::quoted(converted) + " 2>&1", &status);
        // nrg2iso copies all that follows the first track's pregap, its table too.
        std::string got = read_whole(converted);
        if (std::string(c.tool) == "nrg2iso" && got.size() > iso.size()) got.resize(iso.size());
        EXPECT_TRUE(got == iso) << c.tool << "'s file system is not the one written";
        // The mount reads the very file the converter read. For the raw images no sheet or
        // descriptor is written here, so the data track must be recognised from its sectors; with
        // no audio tracks the folder alone is expected.
        mounted m(dir + "/" + c.image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(walk(m.root()), walk(tree));
    }
}

// The data track's file system read as on any image: files recorded compressed (zisofs) too.
TEST_F(track_images, a_data_tracks_compressed_files_read_as_their_own_bytes) {
    const std::string zisofs = dir + "/z.iso";
    int status = 0;
    // Maps the folder to the root of a new image, then sets the zisofs filter on everything below
    // the root before the commit writes it. The filter has to come before -commit to have any
    // effect on what is recorded.
    output_of("xorriso -outdev stdio:" + image_testing::quoted(zisofs) + " -volid TRACKS -map " + image_testing::quoted(tree) +
                  " / -set_filter_r --zisofs / -- -commit 2>&1",
              &status);
    ASSERT_EQ(status, 0);
    std::vector<cd_track> tracks = disc(cd_layout::mode1_2352);
    // Only the first track's contents are replaced. The expected listing still comes from the
    // uncompressed folder, so the mount must give unpacked sizes as well as unpacked bytes.
    tracks[0].data = read_whole(zisofs);
    write("d.bin", track_file(tracks));
    write("d.cue", cue_sheet(tracks, "d.bin"));
    mounted m(dir + "/d.cue", dir + "/mnt");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(walk(m.root()), expected(tracks));
}

TEST_F(track_images, a_sheet_of_a_file_a_track_reads_as_its_writer_wrote_them) {
    const std::vector<cd_track> tracks = disc(cd_layout::mode1_2352);
    write("data track.bin", lay_out(iso, cd_layout::mode1_2352));
    std::string sheet = "FILE \"data track.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n";
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        const std::string name = "audio " + std::to_string(i + 1) + ".bin";
        // The gap before each audio track lies at its own file's start.
        write(name, std::string(std::size_t(tracks[i].pregap) * 2352, '\0') + tracks[i].data);
        // Times in a sheet count from the start of the file named last, so each track begins again
        // at zero. A gap of 150 sectors is 352800 zero bytes in the file and puts INDEX 01 at two
        // seconds; a gap of 75 puts it at one.
        sheet += "FILE \"" + name + "\" BINARY\n TRACK 0" + std::to_string(i + 1) + " AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 " +
                 msf(tracks[i].pregap) + "\n";
    }
    write("d.cue", sheet);
    mounted m(dir + "/d.cue", dir + "/mnt");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(walk(m.root()), expected(tracks));
}

// Any file of the set written in place while mounted is a medium taken out: from the change on,
// every read fails, as when the image itself is written.
TEST_F(track_images, a_file_of_the_set_written_while_mounted_fails_every_read) {
    const std::vector<cd_track> tracks = disc(cd_layout::mode1_2352);
    for (const char* written : {"d.img", "d.sub", "d.ccd"}) {
        SCOPED_TRACE(written);
        write("d.img", track_file(tracks));
        write("d.sub", std::string(96, '\0'));
        write("d.ccd", ccd_sheet(tracks));
        mounted m(dir + "/d.ccd", dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        ASSERT_EQ(bytes_at(m.root() + "/a.txt", 0, 6), "hello\n");
        const std::string path = dir + "/" + written;
        // The same 16 bytes are read and written back, so the file's contents and size stay as
        // they were. What the mount has to notice is the write itself, not a difference in the
        // data.
        const std::string first = bytes_at(path, 0, 16);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
        ::close(fd);
        // The file system says so through statfs once it has seen the change.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        struct statfs st;
        // Polls until statfs fails or 20 seconds have passed. When statfs fails, the && skips the
        // clock, so errno still holds that failure for the check below; a call put between the two
        // could overwrite it.
        while (::statfs(m.root().c_str(), &st) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(errno, EIO);
        // This test has not yet read these two files through the mount, so their data cannot come
        // from pages the kernel kept from an earlier read, as a.txt's could.
        EXPECT_EQ(bytes_at(m.root() + "/sub/noise.bin", 0, 16), "<failed: Input/output error>");
        EXPECT_EQ(bytes_at(m.root() + "/Track 03.wav", 0, 16), "<failed: Input/output error>");
    }
}

TEST_F(track_images, a_sheet_reaches_no_file_outside_its_folder) {
    fs::create_directories(dir + "/set/inner");
    const std::string audio = audio_noise(10, 3);
    write("outside.bin", audio);
    write("set/inner/inside.bin", audio);
    // A link's target is resolved from the link's own folder: from set/, "../outside.bin" is the
    // file one level up, while "inner/inside.bin" below stays within the set and has to work.
    fs::create_symlink("../outside.bin", dir + "/set/out.bin");
    fs::create_symlink(dir + "/outside.bin", dir + "/set/absolute.bin");
    fs::create_symlink("inner/inside.bin", dir + "/set/in.bin");
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing does
    // here. It has to be refused by its type, or the mount would hang.
    ASSERT_EQ(::mkfifo((dir + "/set/fifo.bin").c_str(), 0600), 0);
    // Each reason is looked for anywhere in the error text. The refused cases reach the outside
    // file by a path in the sheet, by a relative link and by an absolute one; "OUT.BIN" checks
    // that a name matched without regard to case meets the same rule on links.
    const struct {
        const char* name;
        const char* reason;  // empty: it mounts
    } cases[] = {
        {"../outside.bin", "outside its folder: ../outside.bin"},
        {"/etc/passwd", "outside its folder: /etc/passwd"},
        {"out.bin", "a link leading out of the image's folder"},
        {"absolute.bin", "a link leading out of the image's folder"},
        {"fifo.bin", "fifo.bin: not a file"},
        {"missing.bin", "missing.bin: No such file or directory"},
        {"in.bin", ""},
        {"inner/inside.bin", ""},
        {"IN.BIN", ""},  // as a system that knows no case names it
        {"OUT.BIN", "a link leading out of the image's folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("set/d.cue", "FILE \"" + std::string(c.name) + "\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        mounted m(dir + "/set/d.cue", dir + "/mnt");
        if (*c.reason == '\0') {
            ASSERT_TRUE(m.ok()) << m.error();
            EXPECT_TRUE(read_whole(m.root() + "/Track 01.wav") == wav_of(audio));
        } else {
            EXPECT_FALSE(m.ok());
            EXPECT_NE(m.error().find(c.reason), std::string::npos) << m.error();
        }
    }
}

TEST_F(track_images, an_audio_cd_is_labelled_by_its_title_or_not_at_all) {
    const std::vector<cd_track> tracks = {cd_track{cd_layout::audio_2352, audio_noise(100, 4), 0, ""},
                                          cd_track{cd_layout::audio_2352, audio_noise(50, 5), 150, ""}};
    write("d.bin", track_file(tracks));
    for (const std::string title : {"", "Chansons d'\xC3\xA9t\xC3\xA9"}) {
        // TITLE stands ahead of the sheet's first TRACK, which makes it the disc's title; after a
        // TRACK line it would name that track.
        write("d.cue", (title.empty() ? std::string() : "TITLE \"" + title + "\"\n") + cue_sheet(tracks, "d.bin"));
        mounted m(dir + "/d.cue", dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m.label(), title);  // untitled: none, named by whoever shows it
        listing want;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const std::string wav = wav_of(tracks[i].data);
            want["Track 0" + std::to_string(i + 1) + ".wav"] = facts{'f', wav.size(), "", digest(wav)};
        }
        EXPECT_EQ(walk(m.root()), want);
    }
}

// A file recorded in MODE2 Form 2 sectors (CD-ROM XA's attribute, as a video CD's) is its
// sectors' 2324 bytes of data each, as players and the tools that rip such files read it, where
// the image holds its sectors' subheaders; a 2048-byte image holds none of it, and shows the
// file as recorded.
TEST_F(track_images, a_form_2_file_reads_as_its_2324_bytes_a_sector) {
    CDROMS_REQUIRE(have("genisoimage"), "genisoimage is not installed");
    // The directory records ten sectors of 2048 bytes, 20480 in all, while the same sectors hold
    // 23240 bytes as Form 2. The two sizes tell which way the mount has read the file.
    constexpr std::uint32_t sectors = 10;
    const std::string xa = dir + "/xa";
    fs::create_directories(xa + "/MPEGAV");
    write_whole(xa + "/MPEGAV/AVSEQ01.DAT", std::string(sectors * 2048, 'x'));
    write_whole(xa + "/README.TXT", "hi\n");
    ASSERT_EQ(std::system(("genisoimage -quiet -XA -V FORM2 -o " + quoted(dir + "/x.iso") + " " + quoted(xa) + " 2>/dev/null").c_str()), 0);
    std::string image = read_whole(dir + "/x.iso");
    // The file's record: its XA attributes made Form 2's, its extent's first sector.
    const std::size_t record = image.find("AVSEQ01.DAT;1") - 33;
    // An identifier in an ISO 9660 directory record starts 33 bytes in, hence the step back. If
    // the name is not found, npos less 33 is still a huge number and this check stops the test
    // before the image is indexed with it.
    ASSERT_LT(record, image.size());
    // The 13 is the length of "AVSEQ01.DAT;1", which puts the XA attributes 46 bytes into the
    // record. The signature checked next confirms the place before anything is changed.
    const std::size_t xa_record = record + 33 + 13 + 0;  // an odd identifier needs no padding
    ASSERT_EQ(image.substr(xa_record + 6, 2), "XA");
    // The attributes are a big-endian 16-bit field, so this is its high byte: 0x08 there marks
    // Form 1 and 0x10 marks Form 2. One is cleared as the other is set, so that the file does not
    // claim both.
    image[xa_record + 4] = static_cast<char>((image[xa_record + 4] & ~0x08) | 0x10);
    // The extent is read from its little-endian copy. The casts to unsigned char keep bytes of
    // 0x80 and more from being sign-extended, and the top byte is widened before its shift so that
    // it does not run into an int's sign bit.
    const std::uint32_t first = static_cast<unsigned char>(image[record + 2]) | static_cast<unsigned char>(image[record + 3]) << 8 |
                                static_cast<unsigned char>(image[record + 4]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(image[record + 5])) << 24;
    std::string payload(sectors * 2324, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 2654435761u) >> 11);

    const struct form2_case {
        cd_layout layout;
        std::uint32_t subheader;  // where a sector's subheader lies in it
        bool holds_form2;
    } cases[] = {{cd_layout::mode2_2352, 16, true}, {cd_layout::mode2_2336, 0, true}, {cd_layout::user_2048, 0, false}};
    for (const form2_case& c : cases) {
        SCOPED_TRACE("data sectors of " + std::to_string(sector_size(c.layout)) + " bytes");
        const std::vector<cd_track> tracks = {cd_track{c.layout, image, 0, ""}};
        std::string bin = track_file(tracks);
        if (c.holds_form2) {
            for (std::uint32_t s = 0; s < sectors; ++s) {
                // The track has no gap before it, so sector numbers of the file system count
                // straight from the start of the BIN. In a 2352-byte sector the subheader follows
                // 12 bytes of sync and 4 of header; a 2336-byte sector starts with it.
                const std::size_t at = std::size_t(first + s) * sector_size(c.layout) + c.subheader;
                // The four-byte subheader is recorded twice in a row, so the submode lies at
                // offsets 2 and 6. Both copies are changed to keep them equal.
                bin[at + 2] = bin[at + 6] = static_cast<char>(bin[at + 2] | 0x20);  // the submode's Form 2 bit
                // The data starts after the 8 bytes of both subheaders and runs over what was Form
                // 1 data and its error correction. In a 2336-byte sector it ends at 2332, leaving
                // the last 4 bytes alone. As many bytes go in as come out, so the sectors behind
                // keep their places.
                bin.replace(at + 8, 2324, payload, std::size_t(s) * 2324, 2324);
            }
        }
        write("d.bin", bin);
        write("d.cue", cue_sheet(tracks, "d.bin"));
        mounted m(dir + "/d.cue", dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        const std::string file = read_whole(m.root() + "/MPEGAV/AVSEQ01.DAT");
        if (c.holds_form2)
            EXPECT_TRUE(file == payload) << file.size() << " bytes";
        else
            EXPECT_EQ(file, std::string(sectors * 2048, 'x'));
        // This file was left in Form 1, so it shows that the Form 2 reading is chosen file by file
        // and not for the whole track.
        EXPECT_EQ(read_whole(m.root() + "/README.TXT"), "hi\n");
    }
}

TEST_F(track_images, a_cd_extra_serves_the_data_track_of_its_last_session) {
    CDROMS_REQUIRE(have("genisoimage"), "genisoimage is not installed");
    const std::vector<cd_track> audio = {cd_track{cd_layout::audio_2352, audio_noise(400, 6), 0, ""}};
    // The second session lies past the first's lead-out and the second's lead-in, as a burner
    // leaves it; its file system records the disc's own sector numbers, or (made alone) its own.
    const std::uint32_t start = 400 + 11400;
    write("audio.bin", track_file(audio));
    for (const bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "sector numbers of the disc" : "sector numbers of its own");
        const std::string session = dir + "/session.iso";
        // With -C, genisoimage adds 11800 to the sector numbers it records, though the image file
        // itself still begins at its own sector 0. An extent recorded as 11820 thus lies 20
        // sectors into the file, and the mount must take the session's start away; without -C it
        // must not.
        const std::string make = absolute ? "genisoimage -quiet -R -V EXTRA -C 0," + std::to_string(start) + " -o " + image_testing::quoted(session) + " " + image_testing::quoted(tree)
                                          : "genisoimage -quiet -R -V EXTRA -o " + image_testing::quoted(session) + " " + image_testing::quoted(tree);
        ASSERT_EQ(std::system((make + " 2>/dev/null").c_str()), 0);
        // The start passed here is the same in both cases, so just the file system's own numbering
        // differs between them.
        write("data.bin", lay_out(read_whole(session), cd_layout::mode1_2352, start));
        // PREGAP stands for sectors that lie in no file, so the 11400 sectors move the second
        // track along the disc without being in data.bin. They come to 152 seconds.
        write("d.cue", "REM SESSION 01\nFILE audio.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nREM SESSION 02\nFILE data.bin BINARY\n"
                       " TRACK 02 MODE1/2352\n  PREGAP " + msf(11400) + "\n  INDEX 01 00:00:00\n");
        mounted m(dir + "/d.cue", dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m.label(), "EXTRA");
        listing want = walk(tree);
        const std::string wav = wav_of(audio[0].data);
        want["Track 01.wav"] = facts{'f', wav.size(), "", digest(wav)};
        EXPECT_EQ(walk(m.root()), want);
    }
}

}  // namespace
}  // namespace image_testing

namespace image_testing {
namespace {

TEST_F(track_images, a_chd_reads_as_the_sheet_it_was_made_from) {
    CDROMS_REQUIRE(have("chdman"), "chdman is not installed");
    struct chd_case {
        cd_layout data;
        const char* codecs;  // chdman's -c; empty: its default (cdlz, cdzl, cdfl)
    };
    const chd_case cases[] = {{cd_layout::mode1_2352, ""},      {cd_layout::mode1_2352, "cdzl"}, {cd_layout::mode1_2352, "cdlz"},
                              {cd_layout::mode1_2352, "cdfl"},  {cd_layout::mode1_2352, "none"}, {cd_layout::mode2_2352, ""},
                              {cd_layout::user_2048, ""}};
    for (const chd_case& c : cases) {
        SCOPED_TRACE(std::string("codecs ") + (*c.codecs ? c.codecs : "(chdman's)") + ", data sectors of " + std::to_string(sector_size(c.data)));
        const std::vector<cd_track> tracks = disc(c.data);
        write("d.bin", track_file(tracks));
        write("d.cue", cue_sheet(tracks, "d.bin"));
        int status = 0;
        // -f lets chdman overwrite the d.chd left by the case before. An empty codec leaves -c out
        // altogether, which gives chdman's own choice.
        output_of("chdman createcd -f " + (*c.codecs ? "-c " + std::string(c.codecs) + " " : std::string()) + "-i " +
                      image_testing::quoted(dir + "/d.cue") + " -o " + image_testing::quoted(dir + "/d.chd") + " 2>&1",
                  &status);
        ASSERT_EQ(status, 0);
        mounted m(dir + "/d.chd", dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m.label(), "TRACKS");
        EXPECT_EQ(walk(m.root()), expected(tracks));
        output_of("chdman extractcd -f -i " + image_testing::quoted(dir + "/d.chd") + " -o " + image_testing::quoted(dir + "/x.cue") + " -ob " +
                      image_testing::quoted(dir + "/x.bin") + " 2>&1",
                  &status);
        ASSERT_EQ(status, 0);
        // Checks the CHD on its own: if chdman gives back the sectors written, a wrong listing
        // above is the mount's doing and not the image's.
        EXPECT_TRUE(read_whole(dir + "/x.bin") == track_file(tracks)) << "chdman extractcd gives back other sectors";
    }
}

// A zstd hunk whose bytes were changed fails the reads of the frames it holds (its stream, or
// the CRC of what it gives), never reads as other bytes; the rest of the disc reads.
TEST_F(track_images, a_damaged_zstd_hunk_fails_its_reads) {
    const std::vector<cd_track> tracks = disc(cd_layout::mode1_2352);
    const std::string chd = chd_image(tracks);
    // Where the hunks' zstd frames begin (a hunk's sectors, then its subchannel).
    std::vector<std::size_t> frames;
    // The search goes on one byte past each match and collects the frames in file order, two for a
    // hunk. Hunk h's sectors are therefore frames[2 * h], which holds as long as no hunk is stored
    // uncompressed, so no list of stored hunks is passed to chd_image here.
    for (std::size_t at = chd.find("\x28\xB5\x2F\xFD"); at != std::string::npos; at = chd.find("\x28\xB5\x2F\xFD", at + 1))
        frames.push_back(at);
    // More than 400 frames means more than 200 hunks. That covers the index 2 * 100 = 200 used
    // below and keeps hunk 100 away from the end of the disc.
    ASSERT_GT(frames.size(), 400u);
    const struct damage_case {
        const char* what;
        std::size_t hunk;  // of the large file's, half way in
        std::size_t at;    // from its sectors' frame's start
    } cases[] = {{"its frame's magic", 100, 0}, {"a byte of its stream", 100, 40}};
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = chd;
        // XOR with a value other than zero changes the byte whatever it was; the first byte of the
        // magic goes from 0x28 to 0x72.
        bytes[frames[2 * c.hunk] + c.at] ^= 0x5A;
        write("damaged.chd", bytes);
        // Exactly one file may fail. More would mean that the damage spreads past its hunk, and
        // none that the changed bytes went unnoticed or were not reached.
        EXPECT_EQ(files_failing(dir + "/damaged.chd", tracks), 1);
    }
}

TEST_F(track_images, a_damaged_chd_fails_its_reads_and_a_delta_is_refused) {
    CDROMS_REQUIRE(have("chdman"), "chdman is not installed");
    const std::vector<cd_track> tracks = disc(cd_layout::mode1_2352);
    write("d.bin", track_file(tracks));
    write("d.cue", cue_sheet(tracks, "d.bin"));
    const std::string chd = dir + "/d.chd";
    int status = 0;
    output_of("chdman createcd -f -i " + image_testing::quoted(dir + "/d.cue") + " -o " + image_testing::quoted(chd) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    // A byte of the hunks changed, two fifths in: the hunk it falls in no longer has its CRC.
    std::string bytes = read_whole(chd);
    bytes[bytes.size() * 2 / 5] ^= 0x5A;
    write("damaged.chd", bytes);
    // Where the changed byte falls depends on how well chdman compressed the hunks before it, so
    // the count is a lower bound here, unlike the exact one for the zstd hunk.
    EXPECT_GE(files_failing(dir + "/damaged.chd", tracks), 1);
    // Its header and map damaged: refused, saying what.
    std::uint64_t map_at = 0;
    // The header keeps the map's offset as a big-endian 64-bit number at byte 40. The byte changed
    // above lies far behind the header, so this copy still gives the right offset.
    for (int i = 0; i < 8; ++i) map_at = map_at << 8 | static_cast<unsigned char>(bytes[40 + i]);
    ASSERT_LT(map_at + 40, bytes.size());
    const struct {
        const char* name;
        std::size_t at;
        char value;
        const char* reason;
    } damages[] = {
        {"another version", 15, 4, "a CHD of version 4, which is not read"},
        {"units of a hard disk", 62, 2, "no CHD of a CD"},
        {"a bit of the map's code", static_cast<std::size_t>(map_at) + 16, 0x7F, "its map"},
        {"the map's CRC", static_cast<std::size_t>(map_at) + 10, 0, "its map"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        // Each case starts again from chdman's file, so it has one damage alone and the reason
        // found belongs to that damage.
        std::string damaged = read_whole(chd);
        // A byte that already has the value wanted gets its lowest bit flipped instead. A CRC byte
        // that is 0 by chance becomes 1, so the image differs from the good one in every case.
        damaged[d.at] = damaged[d.at] == d.value ? static_cast<char>(d.value ^ 1) : d.value;
        write("damaged.chd", damaged);
        mounted m(dir + "/damaged.chd", dir + "/mnt");
        EXPECT_FALSE(m.ok());
        EXPECT_NE(m.error().find(d.reason), std::string::npos) << m.error();
    }
    // A delta holds the hunks its parent holds as references to it.
    output_of("chdman createcd -f -i " + image_testing::quoted(dir + "/d.cue") + " -op " + image_testing::quoted(chd) + " -o " +
                  image_testing::quoted(dir + "/delta.chd") + " 2>&1",
              &status);
    ASSERT_EQ(status, 0);
    // The parent is still there under the name given to chdman, so the refusal must come from the
    // file being a delta and not from a parent that cannot be found.
    mounted delta(dir + "/delta.chd", dir + "/mnt");
    EXPECT_FALSE(delta.ok());
    EXPECT_NE(delta.error().find("a delta of a parent CHD, which is not read"), std::string::npos) << delta.error();
}

}  // namespace
}  // namespace image_testing
