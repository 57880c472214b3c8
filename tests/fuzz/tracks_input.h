// An image of tracks and the files its sheet names, as one input of the fuzz target: records of
// a name (a byte, an index into `names`), a length (32 bits, little-endian) and that many bytes.
// The first record is the image given.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

inline const std::vector<std::string>& track_names() {
    static const std::vector<std::string> names = {"d.cue", "d.ccd", "d.mds", "d.nrg", "d.chd", "d.bin",
                                                   "d.img", "d.sub", "d.mdf", "b.bin", "d.iso"};
    return names;
}

inline std::string track_record(std::size_t name, const std::string& bytes) {
    std::string out(1, static_cast<char>(name));
    for (int i = 0; i < 4; ++i) out += static_cast<char>(bytes.size() >> (8 * i) & 0xFF);
    return out + bytes;
}

// The records of an input; a record cut short holds what there is of it.
inline std::vector<std::pair<std::string, std::string>> track_records(const std::uint8_t* data, std::size_t size) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at + 5 <= size && out.size() < 8) {
        const std::string& name = track_names()[data[at] % track_names().size()];
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= std::uint32_t(data[at + 1 + i]) << (8 * i);
        at += 5;
        const std::size_t take = std::min<std::size_t>(length, size - at);
        out.emplace_back(name, std::string(reinterpret_cast<const char*>(data + at), take));
        at += take;
    }
    return out;
}

}  // namespace fuzzing
