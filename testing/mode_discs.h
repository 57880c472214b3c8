// Discs that record their entries' modes and dates, or their dates alone, made at test time,
// with what a copy of each must hold: one table for every host's tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/disc_images.h"
#include "testing/udf_writer.h"

namespace testing_support {

// The entries of every such disc, with the modes a disc that records modes holds.
struct mode_entry {
    const char* path;
    mode_t mode;
    bool directory;
};
inline const std::vector<mode_entry>& mode_tree() {
    static const std::vector<mode_entry> tree = {
        {"setup", 0755, true},          {"setup/install.sh", 0755, false}, {"notes.txt", 0640, false},
        {"readonly", 0555, true},       {"readonly/inside.txt", 0644, false},
    };
    return tree;
}
// The link every disc that records links holds, leading nowhere on it.
constexpr const char* dangling_link = "broken";
constexpr const char* dangling_target = "missing.txt";

struct mode_disc {
    enum kind_t { rock_ridge, joliet_only, udf } kind;
    const char* name;
    bool records_modes;
    bool records_links;
    std::int64_t date;  // every entry's, seconds since 1970

    // The mode the copy of `e` is made with under `umask`.
    mode_t copied_mode(const mode_entry& e, mode_t umask) const {
        mode_t recorded = e.directory ? 0755 : 0644;
        // The UDF writer records every directory 0755.
        if (records_modes) recorded = e.directory && kind == udf ? 0755 : e.mode;
        return recorded & ~umask;
    }
};

// What a test names a disc by.
inline void PrintTo(const mode_disc& disc, std::ostream* out) { *out << disc.name; }

inline const std::vector<mode_disc>& mode_discs() {
    static const std::vector<mode_disc> discs = {
        {mode_disc::rock_ridge, "Rock Ridge", true, true, 1552555613},
        {mode_disc::joliet_only, "Joliet without Rock Ridge", false, false, 1552555613},
        {mode_disc::udf, "UDF", true, true, 1767323045},  // the writer's one date, 2026-01-02 03:04:05 UTC
    };
    return discs;
}

// Makes the image of `disc` at `image`, using `scratch` for its source tree.
inline void make_mode_disc(const mode_disc& disc, const std::string& image, const std::string& scratch) {
    namespace fs = std::filesystem;
    if (disc.kind == mode_disc::udf) {
        std::vector<udf_entry> entries;
        for (const mode_entry& e : mode_tree()) {
            if (e.directory) {
                entries.emplace_back(udf_entry::directory, e.path);
            } else {
                entries.emplace_back(udf_entry::file, e.path, udf_content::of(std::string(e.path) + "\n"));
                entries.back().mode = static_cast<int>(e.mode);
            }
        }
        entries.emplace_back(udf_entry::symlink, dangling_link, udf_content(), dangling_target);
        udf_layout layout;
        layout.label = "MODES";
        write_udf_image(image, layout, entries);
        return;
    }
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    for (const mode_entry& e : mode_tree()) {
        const std::string path = scratch + "/" + e.path;
        if (e.directory) {
            fs::create_directories(path);
        } else {
            std::ofstream(path, std::ios::binary) << e.path << "\n";
        }
    }
    fs::create_symlink(dangling_target, scratch + "/" + dangling_link);
    // Modes and dates last, the directories' after what they hold.
    const struct timespec dated[2] = {{disc.date, 0}, {disc.date, 0}};
    for (auto e = mode_tree().rbegin(); e != mode_tree().rend(); ++e) {
        const std::string path = scratch + "/" + e->path;
        ::chmod(path.c_str(), e->mode);
        ::utimensat(AT_FDCWD, path.c_str(), dated, 0);
    }
    ::utimensat(AT_FDCWD, (scratch + "/" + dangling_link).c_str(), dated, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, scratch.c_str(), dated, 0);
    const std::string command =
        disc.kind == mode_disc::rock_ridge
            ? "xorriso -as mkisofs -quiet -R -J -V MODES -o " + quoted(image) + " " + quoted(scratch)
            : "xorriso -report_about SORRY -outdev " + quoted(image) +
                  " -volid MODES -rockridge off -joliet on -map " + quoted(scratch) + " / -commit";
    const int made = std::system((command + " >/dev/null 2>&1").c_str());
    for (const mode_entry& e : mode_tree())
        if (e.directory) ::chmod((scratch + "/" + e.path).c_str(), 0755);
    fs::remove_all(scratch);
    if (made != 0) throw std::runtime_error("cannot make the image: " + command);
}

}  // namespace testing_support
