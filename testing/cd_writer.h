// A writer of CD images for tests: a file system's 2048-byte sectors as the raw sectors of a
// data track (2352 bytes with sync and header, MODE2 with its subheader, 2336 from the
// subheader on, 2448 with a subchannel behind), audio tracks of noise, and the tables that say
// where the tracks lie: CUE sheets, CloneCD's sheets, NRG images (both footers) and MDS
// descriptors, and CHD images of zstd hunks. Data sectors of 2352 bytes carry their EDC and ECC,
// as a drive reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class cd_layout { user_2048, mode1_2352, mode2_2352, mode2_2336, mode1_2448, audio_2352, audio_2448 };

// Bytes a sector of the layout takes in a file.
std::uint32_t sector_size(cd_layout layout);

// The sectors of a track as stored: `data` (2048 bytes a sector for data, 2352 for audio) laid
// out from disc sector `first` on (the header's address).
std::string lay_out(const std::string& data, cd_layout layout, std::uint32_t first = 0);

// `sectors` sectors of audio noise.
std::string audio_noise(std::uint32_t sectors, unsigned seed);

// mm:ss:ff of a count of sectors.
std::string msf(std::uint32_t sectors);

// A track of an image: its layout, its sectors' data (as lay_out takes it), the sectors before
// its INDEX 01 held with it (zeros of its layout) and its CD-Text title.
struct cd_track {
    cd_layout layout = cd_layout::mode1_2352;
    std::string data;
    std::uint32_t pregap = 0;
    std::string title;
    int session = 1;  // a later session starts past the lead-out and lead-in between (11400 sectors)
    bool audio() const { return layout == cd_layout::audio_2352 || layout == cd_layout::audio_2448; }
    std::uint32_t sectors() const;  // from INDEX 01 on
};

// The tracks one after another from disc sector 0 (the first track's pregap not held), as one
// file, and where each track's INDEX 01 lies on the disc.
std::string track_file(const std::vector<cd_track>& tracks, std::vector<std::uint32_t>* starts = nullptr);

// A CUE sheet of `tracks` in one file `bin` (MOTOROLA where `big_endian`).
std::string cue_sheet(const std::vector<cd_track>& tracks, const std::string& bin, bool big_endian = false);

// A CloneCD sheet of `tracks` (all of 2352 bytes, in the .img), with CD-Text where a title is
// given.
std::string ccd_sheet(const std::vector<cd_track>& tracks, const std::string& disc_title = std::string());

// An NRG image of `tracks`: the disc-at-once table (with the first track's 150 sectors of
// pregap held, as NRG images hold them), in the version 1 or 2 footer's chunks.
std::string nrg_image(const std::vector<cd_track>& tracks, bool version2, const std::string& disc_title = std::string());

// The CD-Text packs (18 bytes each, their CRC zero) of the disc's and the tracks' titles, in
// Latin-1.
std::string cd_text_packs(const std::string& disc_title, const std::vector<cd_track>& tracks);
// The same as written track at once: each track's sectors alone, in the extended track
// information chunk (ETNF, ETN2), with no cue sheet.
std::string nrg_track_at_once(const std::vector<cd_track>& tracks, bool version2);

// An MDS descriptor of `tracks` in the MDF beside it, named "*.mdf".
std::string mds_descriptor(const std::vector<cd_track>& tracks);

// A CHD image (version 5) of `tracks` (all of 2352 bytes), its hunks of eight frames compressed
// with zstd, but those `stored_hunks` marks, stored as they are; the tracks' pregaps are not
// held.
std::string chd_image(const std::vector<cd_track>& tracks, const std::vector<bool>& stored_hunks = {});

// A WAV file of 16-bit stereo samples at 44.1 kHz, with its 44-byte header.
std::string wav_of(const std::string& samples);

// The samples with each 16-bit sample's bytes swapped.
std::string swapped(std::string samples);

}  // namespace testing_support
