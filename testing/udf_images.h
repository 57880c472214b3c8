// Hostile UDF structures, made at test time: descriptors that are each valid (tag checksum,
// recorded location) but chain without end, so that a reader that follows them as far as they
// say reads without bound. Header only, like disc_images.h.
#pragma once

#include "testing/files.h"
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// One UDF descriptor of `block` bytes at block `location`: its tag (identifier, version 2,
// checksum, the location it says it lies at) and nothing else but what the caller puts behind.
inline std::string udf_descriptor(std::uint16_t id, std::uint32_t location, std::uint32_t block) {
    std::string d(block, '\0');
    d[0] = static_cast<char>(id & 0xFF);
    d[1] = static_cast<char>(id >> 8);
    d[2] = 2;
    for (int i = 0; i < 4; ++i) d[12 + i] = static_cast<char>(location >> (8 * i));
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum += static_cast<unsigned char>(d[i]);
    d[4] = static_cast<char>(sum & 0xFF);
    return d;
}

// An extent (length in bytes, location in blocks) written at `at` of a descriptor.
inline void put_extent(std::string& d, std::size_t at, std::uint32_t length, std::uint32_t location) {
    for (int i = 0; i < 4; ++i) {
        d[at + i] = static_cast<char>(length >> (8 * i));
        d[at + 4 + i] = static_cast<char>(location >> (8 * i));
    }
}

// Puts `d` at block `location` of `image`, growing the image as needed.
inline void put_block(std::string& image, std::uint32_t location, std::uint32_t block, const std::string& d) {
    const std::size_t at = std::size_t(location) * block;
    if (image.size() < at + d.size()) image.resize(at + d.size(), '\0');
    image.replace(at, d.size(), d);
}

// How the structures chain.
struct udf_chain {
    std::uint32_t block = 4096;
    int logical_volumes = 64;      // logical volume descriptors in the one sequence
    int integrity_blocks = 64;     // integrity descriptors in the extent each of them names
    bool integrity_loops = true;   // the last integrity descriptor goes on in its own extent again
    std::uint32_t sequence_at = 300;
    std::uint32_t integrity_at = 400;
};

// Writes UDF structures into `image` from block 256 of `chain.block` bytes on: the anchor, a
// volume descriptor sequence of that many logical volume descriptors, each naming the same
// integrity extent, whose last descriptor continues in that extent again. Each structure is
// valid, so a reader that follows every one of them as often as it says, as far as its
// extents say, reads logical_volumes x 8 hops x integrity_blocks blocks: 128 MiB at 4096.
// Nothing outside those blocks is touched: an ISO 9660 file system beside them stays whole
// when it ends below block 256.
inline void add_looping_udf(std::string& image, const udf_chain& chain = udf_chain()) {
    const std::uint32_t b = chain.block;
    std::string anchor = udf_descriptor(2, 256, b);
    put_extent(anchor, 16, std::uint32_t(chain.logical_volumes) * b, chain.sequence_at);
    put_block(image, 256, b, anchor);
    for (int n = 0; n < chain.logical_volumes; ++n) {
        std::string lvd = udf_descriptor(6, chain.sequence_at + n, b);
        put_extent(lvd, 432, std::uint32_t(chain.integrity_blocks) * b, chain.integrity_at);
        put_block(image, chain.sequence_at + n, b, lvd);
    }
    for (int n = 0; n < chain.integrity_blocks; ++n) {
        std::string lvid = udf_descriptor(9, chain.integrity_at + n, b);
        if (chain.integrity_loops) put_extent(lvid, 32, std::uint32_t(chain.integrity_blocks) * b, chain.integrity_at);
        put_block(image, chain.integrity_at + n, b, lvid);
    }
}

// The image at `iso` with the looping UDF structures of `chain` added: the hostile image. The
// ISO 9660 file system must end below block 256 of the chain's blocks.
inline void make_hostile_image(const std::string& iso, const std::string& hostile, const udf_chain& chain = udf_chain()) {
    std::string image = read_whole(iso);
    if (image.size() > std::size_t(256) * chain.block) throw std::runtime_error(iso + " reaches the UDF anchor");
    add_looping_udf(image, chain);
    write_whole(hostile, image);
}

// The hostile image's kin, small enough to fuzz: the looping structures at 512-byte blocks, and
// chains that end nowhere a reader may follow them to (extents past the end of the disc, of the
// largest length, a sequence that starts at its own anchor), and an ISO 9660 descriptor
// set without its terminator. Named for the corpus of the volume identity's fuzz target.
inline std::vector<std::pair<std::string, std::string>> hostile_kin() {
    std::vector<std::pair<std::string, std::string>> kin;
    udf_chain small;
    small.block = 512;
    std::string looping;
    add_looping_udf(looping, small);
    kin.emplace_back("looping-udf-512", looping);

    std::string past_end;
    std::string anchor = udf_descriptor(2, 256, 512);
    put_extent(anchor, 16, 0xFFFFFFFFu, 300);
    put_block(past_end, 256, 512, anchor);
    std::string lvd = udf_descriptor(6, 300, 512);
    put_extent(lvd, 432, 0xFFFFFFFFu, 0xFFFFFFF0u);
    put_block(past_end, 300, 512, lvd);
    kin.emplace_back("extents-past-the-end", past_end);

    std::string anchored;
    std::string again = udf_descriptor(2, 256, 1024);
    put_extent(again, 16, 64 * 1024, 256);  // the sequence starts at the anchor
    put_block(anchored, 256, 1024, again);
    kin.emplace_back("sequence-at-the-anchor", anchored);

    std::string endless(16 * 2048, '\0');
    for (int n = 0; n < 64; ++n) {
        std::string sector(2048, '\0');
        sector[0] = 2;  // a supplementary descriptor, and never the terminator
        sector.replace(1, 5, "CD001");
        sector[6] = 1;
        endless += sector;
    }
    kin.emplace_back("iso-set-without-terminator", endless);
    return kin;
}

}  // namespace testing_support
