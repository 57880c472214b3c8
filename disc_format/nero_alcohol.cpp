// NRG (its table in chunks at the image's end) and MDS (the table beside an MDF of sectors).

#include <cstring>

#include "disc_format/containers.h"

namespace disc_format::detail {

bool nrg_footer(source& image) {
    unsigned char tail[12];
    if (image.size() < sizeof tail || !image.read(image.size() - sizeof tail, tail, sizeof tail)) return false;
    return std::memcmp(tail, "NER5", 4) == 0 || std::memcmp(tail + 4, "NERO", 4) == 0;
}

outcome read_nrg(file_set&, disc&) { return fail("NRG images are not read yet"); }
outcome read_mds(file_set&, int, disc&) { return fail("MDS images are not read yet"); }

}  // namespace disc_format::detail
