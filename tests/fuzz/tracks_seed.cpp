// tracks_seed ISO DIR: seeds of tracks_fuzz, one of each kind the tests' writer of CD images
// writes (a CHD of zstd hunks among them), in DIR, their data tracks the first sectors of ISO.
// tracks_seed --cue ISO DIR: d.cue and d.bin in DIR, a disc for chdman to make a CHD of.
// tracks_seed --wrap NAME FILE > SEED: FILE (that CHD, say) as such a seed, under NAME, alone.

#include <fstream>
#include <iostream>

#include "testing/cd_writer.h"
#include "testing/files.h"
#include "tests/fuzz/tracks_input.h"

namespace {

using namespace testing_support;

std::size_t name_index(const std::string& name) {
    const auto& names = fuzzing::track_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return 0;
}

std::string seed(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out;
    for (const auto& [name, bytes] : files) out += fuzzing::track_record(name_index(name), bytes);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--wrap") {
        std::cout << seed({{argv[2], read_whole(argv[3])}});
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--cue") {
        const std::string iso = read_whole(argv[2]), dir = argv[3];
        const std::vector<cd_track> t = {{cd_layout::mode1_2352, iso, 0, ""}, {cd_layout::audio_2352, audio_noise(20, 1), 10, ""}};
        write_whole(dir + "/d.bin", track_file(t));
        write_whole(dir + "/d.cue", cue_sheet(t, "d.bin"));
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: tracks_seed ISO DIR | tracks_seed --cue ISO DIR | tracks_seed --wrap NAME FILE\n";
        return 2;
    }
    // The data track: the first sectors of a real file system, as many as hold its tree.
    std::string iso = read_whole(argv[1]);
    if (iso.size() > 40 * 2048) iso.resize(40 * 2048);
    const std::string dir = argv[2];
    for (cd_layout data : {cd_layout::mode1_2352, cd_layout::mode2_2352, cd_layout::mode2_2336, cd_layout::user_2048}) {
        std::vector<cd_track> t = {{data, iso, 0, ""}, {cd_layout::audio_2352, audio_noise(4, 1), 2, "Titre"}, {cd_layout::audio_2352, audio_noise(3, 2), 0, ""}};
        const std::string tag = std::to_string(sector_size(data));
        write_whole(dir + "/cue-" + tag, seed({{"d.cue", cue_sheet(t, "d.bin")}, {"d.bin", track_file(t)}}));
        write_whole(dir + "/bare-" + tag, seed({{"d.bin", lay_out(iso, data)}}));
        write_whole(dir + "/nrg1-" + tag, seed({{"d.nrg", nrg_image(t, false)}}));
        write_whole(dir + "/nrg2-" + tag, seed({{"d.nrg", nrg_image(t, true, "Titre du disque")}}));
        write_whole(dir + "/etnf-" + tag, seed({{"d.nrg", nrg_track_at_once(t, false)}}));
        write_whole(dir + "/etn2-" + tag, seed({{"d.nrg", nrg_track_at_once(t, true)}}));
        write_whole(dir + "/mds-" + tag, seed({{"d.mds", mds_descriptor(t)}, {"d.mdf", track_file(t)}}));
        if (data == cd_layout::mode1_2352 || data == cd_layout::mode2_2352) {
            write_whole(dir + "/ccd-" + tag, seed({{"d.ccd", ccd_sheet(t, "Titre")}, {"d.img", track_file(t)}, {"d.sub", std::string(96, '\0')}}));
            write_whole(dir + "/chd-zstd-" + tag, seed({{"d.chd", chd_image(t, {false, true})}}));
        }
    }
    const std::string two_files = "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:02\n"
                                  "FILE b.bin MOTOROLA\nTRACK 02 AUDIO\nPREGAP 00:00:10\nINDEX 00 00:00:00\nINDEX 01 00:00:01\n";
    write_whole(dir + "/cue-files", seed({{"d.cue", two_files}, {"d.bin", lay_out(iso, cd_layout::mode1_2352)}, {"b.bin", audio_noise(5, 3)}}));
    return 0;
}
