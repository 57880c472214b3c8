// Disc images that are more than a file system's 2048-byte sectors: raw sectors (2352 bytes with
// their sync and header, 2336 from the subheader on, 2448 with the subchannel behind), the
// sheets that say where a disc's tracks lie in one file or several (CUE, CloneCD's CCD), and the
// containers that carry their own table of tracks (NRG, MDS, CHD).
//
// A container reads as a table of tracks over the files of its set; each track is seen through
// a `track_view`, which is a `source` (the data track's user data, 2048 bytes a sector, for the
// reader of file systems; an audio track as a WAV file) and says where each run of those bytes
// lies in the set's files, so that a reader can hand those runs on without copying them.
//
// Nothing here knows the system: the files of a set come through `file_set`, which decides
// which names it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc_format/disc_format.h"

namespace disc_format {

// The files of an image's set: the image given is file 0; the others are opened by the names
// its sheet records, beside it. Each file is opened once, however often it is named.
class file_set {
public:
    virtual ~file_set() = default;
    // The index of the file `name` names, or -1 with `error` said for the user.
    virtual int open(const std::string& name, std::string& error) = 0;
    virtual source& file(int index) = 0;
    // The name the image was given by (its last component), for the sheet beside it.
    virtual std::string image_name() const = 0;
};

// Whether a name a sheet records may be opened beside the sheet: relative, with no `..` and no
// empty or NUL-holding component. Where it leads through links is the file set's to decide.
bool name_beside(const std::string& name);

// Where a run of a disc's sectors lies in a file of the set.
struct sector_run {
    std::uint32_t first = 0;       // the disc sector (LBA) of its first
    std::uint32_t count = 0;
    int file = 0;
    std::uint64_t at = 0;          // the byte of the first sector in the file
    std::uint32_t stride = 2352;   // bytes from a sector to the next
    std::uint16_t stored = 2352;   // what a sector holds: 2352 (raw), 2336 (from the subheader), 2048 (user data)
    bool big_endian = false;       // audio samples in big-endian order
    bool decoded = false;          // `file` is one of the disc's decoded sources, not a file of the set
};

enum class track_kind : std::uint8_t { audio, mode1, mode2 };

struct track {
    int number = 1;
    int session = 1;
    track_kind kind = track_kind::mode1;
    std::uint32_t start = 0;    // the disc sector of its INDEX 01
    std::uint32_t pregap = 0;   // the sectors before `start` that belong to it (INDEX 00, PREGAP)
    std::uint32_t length = 0;   // sectors from `start` on
    std::string title, performer;  // CD-Text, UTF-8
};

struct disc {
    std::string kind;               // what the image is, for the user ("CUE sheet", ...)
    bool plain = true;              // 2048-byte sectors of one file system, read as they are
    std::vector<track> tracks;
    std::vector<sector_run> runs;   // in disc order, none overlapping
    std::string title, performer;   // CD-Text of the disc, UTF-8
    std::vector<std::shared_ptr<source>> decoded;  // bytes the image holds compressed, decoded as read

    // The track whose file system is read: the last data track, as a drive mounts the last
    // session; -1 on an audio CD.
    int data_track() const;
    // A record of the track table, which tells one such disc from another.
    std::string table_record() const;
};

// Whether `records` (a table_record, and whatever follows it) are of a disc with tracks, all
// of them audio: an audio CD, whose file system a drive names CDDA.
bool audio_only(const std::string& records);

// Opens the image of `files` (file 0): a sheet by its name's ending or its first bytes, raw
// sectors by a file system's descriptor found where their layout puts it; anything else is
// plain, left to the reader of file systems as it is.
read_result open_disc(file_set& files, disc& into);

// Whether the file `name` looks like an image of tracks (a sheet, a container, raw sectors) by
// its name's ending and its bytes, without opening what it names: a quick answer for whoever
// decides whether to mount it; open_disc has the last word.
bool looks_like_tracks(source& image, const std::string& name);
// The sheets an image of raw sectors named `name` (X.bin, X.img, X.mdf) is read by where one
// lies beside it (X.cue; X.cue or X.ccd; X.mds), in the order tried.
std::vector<std::string> sheets_for(const std::string& name);

// A contiguous piece of a view's bytes: `length` bytes at `at` of file `file`, or, with `file`
// -1, bytes that lie in no file as the view shows them (decoded, generated): read them from
// the view itself.
struct extent {
    int file = -1;
    std::uint64_t at = 0;
    std::uint64_t length = 0;
};

// A track as bytes: a data track's user data, 2048 bytes a sector, addressed as its file
// system addresses them (from the disc's first sector where it records places so, as a later
// session does); an audio track as a WAV file of 16-bit stereo samples at 44.1 kHz.
class track_view : public source {
public:
    // `form2`: a data track seen through its sectors' 2324 bytes of MODE2 Form 2 data each (the
    // track's file system addresses it in 2048-byte sectors: sector N's data is at N * 2324).
    track_view(file_set& files, const disc& d, int track, bool form2 = false);
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, void* into, std::size_t n) override;
    // Appends where the `n` bytes at `at` lie, neighbours joined; false past the end, or where
    // a file of the set is shorter than the table says.
    bool place(std::uint64_t at, std::uint64_t n, std::vector<extent>& out);
    bool audio() const { return audio_; }
    // Whether every sector of the track is stored with its MODE2 subheader (2352 or 2336 bytes),
    // so that a Form 2 sector's 2324 bytes can be read.
    bool holds_form2() const;

    static constexpr std::size_t wav_header = 44;

private:
    struct sector_place {
        const sector_run* run = nullptr;  // none: the sector is generated (a gap), zeros
        std::uint64_t at = 0;             // of what the view shows of it, in the run's file
    };
    sector_place locate(std::uint32_t disc_sector) const;
    std::uint32_t disc_sector_of(std::uint64_t view_sector) const;
    std::uint32_t sector_bytes() const { return audio_ ? 2352u : form2_ ? 2324u : 2048u; }
    source& file_of(const sector_run& r) const { return r.decoded ? *disc_.decoded[static_cast<std::size_t>(r.file)] : files_.file(r.file); }

    file_set& files_;
    const disc& disc_;
    track track_;
    bool audio_ = false;
    bool form2_ = false;
    std::uint32_t base_ = 0;   // view sectors from `base_` on are the track's from its start
    std::uint64_t size_ = 0;
    std::string header_;
};

}  // namespace disc_format
