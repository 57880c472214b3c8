// What the readers of sheets and containers share (see container.h).
#pragma once

#include <cstdint>
#include <string>

#include "disc_format/container.h"
#include "disc_format/internal.h"

namespace disc_format::detail {

constexpr std::size_t max_sheet_bytes = 1u << 20;  // a sheet or a container's table, whole
constexpr int max_tracks = 99;
constexpr std::uint32_t max_sectors = 1u << 31;    // of a disc, far beyond any

// The name's ending after its last dot, in lower case.
std::string lower_extension(const std::string& name);

// Where a sector's user data starts in what is stored of it.
std::uint32_t user_offset(std::uint16_t stored, track_kind kind);

// A whole small file of the set (a sheet), or false when it is larger than `max_sheet_bytes`
// or cannot be read.
bool read_sheet_text(source& file, std::string& text);

// The titles CD-Text packs (`pack` bytes each: 18, or 16 without their CRC) give the disc and
// its tracks, as the disc's table has them: each pack of titles (type 0x80) of the first block
// holds 12 bytes of NUL-ended texts, the first for the track the pack names, each next for the
// next track (a TAB: the same as the one before). Latin-1, shown in UTF-8.
void read_cd_text(const std::string& packs, std::size_t pack, disc& d);

// The table's runs in order and checked; the disc is no longer plain.
read_result finish_disc(disc& d);

read_result read_cue(file_set& files, int sheet, disc& into);
read_result read_ccd(file_set& files, int sheet, disc& into);
read_result read_mds(file_set& files, int sheet, disc& into);
bool nrg_footer(source& image);
read_result read_nrg(file_set& files, disc& into);
bool chd_magic(source& image);
read_result read_chd(file_set& files, disc& into);

// Makes the error-correcting codes (P and Q) of a raw data sector of 2352 bytes.
void ecc_generate(unsigned char* sector);

}  // namespace disc_format::detail
