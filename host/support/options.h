// The program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/support/outcome.h"

namespace host_support {

// A directory or a disc image attached as the disc of a CD-ROM drive: "D:=DIR", "D:=IMAGE.iso",
// with ",label=TEXT" after either. Without a label a directory's disc has none (an empty label)
// and an image's is its own. The label runs to the end of the text, so it may hold commas; the
// path cannot hold ",label=", nor a comma, letters and '=' (",lable="), which is taken for a
// misspelt setting.
struct disc_option {
    char letter = 0;  // upper case
    std::string directory;  // the directory or the image
    std::string label;
    bool label_given = false;
};
bool parse_disc(std::string_view text, disc_option& out, std::string& error);

// The lines of a program's --help for the discs and drives it attaches, the same in every host.
#define CDROMS_DISC_OPTIONS_HELP \
    "  --disc D:=DIR[,label=TEXT]  attach directory DIR as the disc of CD-ROM drive D:, labelled\n" \
    "                              TEXT (no label: an empty one); may be given for several drives\n" \
    "  --disc D:=IMAGE[,label=TEXT]\n" \
    "                              mount the disc image IMAGE (ISO 9660 with Rock Ridge or Joliet,\n" \
    "                              UDF 1.02 to 2.60, or both in one) read-only through FUSE as the\n" \
    "                              disc of CD-ROM drive D:, labelled with its own label or TEXT;\n" \
    "                              CD images too: CUE/BIN or raw sectors, NRG, MDS/MDF, CloneCD\n" \
    "                              (CCD/IMG/SUB) and CHD, their audio tracks as WAV files\n" \
    "  --no-machine-drives         leave out this machine's own optical drives\n"

// Makes the disc's path full and normal, read from `here`, and checks that it names a directory
// or a file (a disc image): done, or a `usage` failure saying what is wrong, to follow "--disc D:=".
outcome resolve_disc(disc_option& disc, const std::string& here);

// A drive named as "D:", "d:", "D" or "D:/"; 0 for anything else.
char parse_drive_letter(std::string_view text);

// The most files a copy copies at once (--jobs).
inline constexpr unsigned most_copy_jobs = 16;

struct options {
    std::vector<disc_option> discs;
    bool machine_drives = true;
    std::string lang;
    std::string log_file;
    std::string module;
    std::optional<std::uint64_t> eject_after_bytes;
    bool help = false;
    bool version = false;
    // --complete: the command's last word is to be completed, not the command run (the way the
    // bash completion asks the shell what a word on a drive may become).
    bool complete = false;
    // --sync: every copy is made durable (fsync) before it takes its place, not only one that
    // replaces a file the user had.
    bool sync = false;
    // --jobs N: how many files a copy copies at once (0: the copy's own choice).
    unsigned jobs = 0;
    std::vector<std::string> command;  // empty: the interactive shell, or commands read from stdin
};

// Options come first; the first word that is not an option starts the command, and "--" ends
// the options. False, with `error` set, for anything malformed.
bool parse_options(const std::vector<std::string>& args, options& out, std::string& error);

// A language code such as "fr" or "fr_CA": letters, then an optional region.
bool is_language_code(std::string_view text);

}  // namespace host_support
