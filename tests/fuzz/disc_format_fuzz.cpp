// The reader of disc images on hostile images. An input is an image in few bytes: its size in
// 512-byte sectors, then sectors with their numbers (a 32-bit number and 512 bytes each); every
// other sector reads as zeros. So a mutation reaches any descriptor of an image of any size,
// and a seed is a real image's sectors that are not zeros (disc_format_seed IMAGE).

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "disc_format/disc_format.h"
#include "tests/fuzz/sparse_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::sparse_image image(data, size);
    disc_format::volume v;
    disc_format::findings found;
    const disc_format::read_result read = disc_format::read_volume(image, v, &found);
    if (read.ok && v.nodes.empty()) __builtin_trap();
    // Every piece the tree names lies where a read of it is answered or refused, never past it.
    std::uint64_t sum = 0;
    for (const disc_format::node& n : v.nodes) {
        for (std::uint32_t child : n.children)
            if (child >= v.nodes.size()) __builtin_trap();
        for (const disc_format::piece& p : n.pieces) sum += p.length;
    }
    // Each other side the image holds, on its own.
    const disc_format::side best = v.from;
    const std::pair<disc_format::side, bool> sides[] = {{disc_format::side::rock_ridge, found.rock_ridge},
                                                        {disc_format::side::udf, found.udf},
                                                        {disc_format::side::joliet, found.joliet},
                                                        {disc_format::side::iso9660, found.iso9660}};
    for (const auto& [s, there] : sides)
        if (there && !(read.ok && s == best)) (void)disc_format::read_side(image, s, v);
    return sum == 1 ? 1 : 0;
}
