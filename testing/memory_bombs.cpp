#include "testing/memory_bombs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "disc_format/disc_format.h"
#include "testing/disc_images.h"
#include "testing/udf_writer.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t block = 2048;

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::uint32_t get16(const std::string& b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) | std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void put64(std::string& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// ISO 9660's numbers recorded in both byte orders.
void put_both32(std::string& b, std::size_t at, std::uint32_t v) {
    put32(b, at, v);
    for (int i = 0; i < 4; ++i) b[at + 4 + i] = static_cast<char>(v >> (8 * (3 - i)));
}

// The tree the reader makes of `bytes`.
disc_format::volume read(const std::string& bytes) {
    disc_format::memory_source source(bytes);
    disc_format::volume v;
    const disc_format::read_result got = disc_format::read_volume(source, v);
    if (!got.ok) throw std::runtime_error("cannot read the image made: " + got.error);
    return v;
}

const disc_format::node& named(const disc_format::volume& v, const std::string& name) {
    for (const disc_format::node& n : v.nodes)
        if (n.name == name) return n;
    throw std::runtime_error("no entry " + name);
}

std::string numbered_name(int i, std::size_t width) {
    std::string n = std::to_string(i);
    return std::string(width - n.size(), '0') + n;
}

// genisoimage, which writes a directory of many names that continue elsewhere as it should.
void make_iso_of(const std::string& tree, const std::string& image, bool rock_ridge) {
    const std::string command = "genisoimage -quiet " + std::string(rock_ridge ? "-R " : "") + "-o " + quoted(image) + " " +
                                quoted(tree) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the image: " + command);
}

}  // namespace

void reseal_udf_tag(std::string& b, std::size_t at, std::size_t length) {
    unsigned crc = 0;
    for (std::size_t i = at + 16; i < at + length; ++i) {
        crc ^= static_cast<unsigned>(static_cast<unsigned char>(b[i])) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1) & 0xFFFF;
    }
    b[at + 8] = static_cast<char>(crc & 0xFF);
    b[at + 9] = static_cast<char>(crc >> 8);
    b[at + 10] = static_cast<char>((length - 16) & 0xFF);
    b[at + 11] = static_cast<char>((length - 16) >> 8);
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum += static_cast<unsigned char>(b[at + i]);
    b[at + 4] = static_cast<char>(sum & 0xFF);
}

void write_shared_chain_image(const std::string& image, int files, std::uint32_t extents) {
    // The chain's blocks lie where a file of padding has its bytes; each entry's one descriptor
    // is made to continue there.
    std::vector<udf_entry> entries;
    // Long descriptors, as the writer records them (a partition reference beside each block):
    // a block holds this many, and one that continues.
    const std::size_t ad = 16;
    const std::size_t per_block = (block - 24) / ad - 1;
    const std::size_t chain_blocks = (extents + per_block - 1) / per_block;
    entries.push_back({udf_entry::file, "padding", udf_content::of(std::string(chain_blocks * block, 'p'))});
    for (int i = 0; i < files; ++i) entries.push_back({udf_entry::file, "f" + numbered_name(i, 4), udf_content::of("x")});
    write_udf_image(image, udf_layout(), entries);
    std::string b = bytes_of(image);
    const disc_format::volume v = read(b);

    // Where the partition starts: an entry's tag says which block of it the entry is.
    const std::uint64_t root_at = v.nodes[0].record;
    if ((get16(b, root_at + 16 + 18) & 7) != 1) throw std::runtime_error("the writer records other descriptors than long ones");
    const std::uint64_t partition = root_at / block - get32(b, root_at + 12);
    const std::uint64_t chain_at = named(v, "padding").pieces.at(0).at;
    const std::uint32_t chain = static_cast<std::uint32_t>(chain_at / block - partition);
    std::uint32_t left = extents;
    for (std::size_t k = 0; k < chain_blocks; ++k) {
        const std::size_t at = chain_at + k * block;
        b.replace(at, block, block, '\0');
        b[at] = 2;  // tag 258: an allocation extent descriptor
        b[at + 1] = 1;
        b[at + 2] = 2;
        put32(b, at + 12, chain + static_cast<std::uint32_t>(k));
        const std::uint32_t here = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(per_block));
        left -= here;
        std::size_t q = at + 24;
        for (std::uint32_t i = 0; i < here; ++i, q += ad) {
            put32(b, q, static_cast<std::uint32_t>(block));  // recorded, a block
            put32(b, q + 4, i % 2 ? 2 : 0);                   // two blocks by turns: no two join
        }
        if (left) {
            put32(b, q, static_cast<std::uint32_t>(block) | 3u << 30);
            put32(b, q + 4, chain + static_cast<std::uint32_t>(k) + 1);
            q += ad;
        }
        put32(b, at + 20, static_cast<std::uint32_t>(q - at - 24));
        reseal_udf_tag(b, at, q - at);
    }
    for (int i = 0; i < files; ++i) {
        const std::uint64_t at = named(v, "f" + numbered_name(i, 4)).record;
        const bool extended = get16(b, at) == 266;
        const std::size_t base = extended ? 216 : 176;
        const std::uint32_t ea = get32(b, at + (extended ? 208 : 168));
        put64(b, at + 56, std::uint64_t(extents) * block);
        put32(b, at + base + ea, static_cast<std::uint32_t>(block) | 3u << 30);
        put32(b, at + base + ea + 4, chain);
        reseal_udf_tag(b, at, base + ea + get32(b, at + (extended ? 212 : 172)));
    }
    write_bytes(image, b);
}

void write_looping_names_image(const std::string& image, const std::string& scratch, int names) {
    // Names long enough that each record continues its name in an area of its own.
    const std::string tree = scratch + "/looping-names";
    fs::create_directories(tree);
    for (int i = 0; i < names; ++i) std::ofstream(tree + "/" + numbered_name(i, 6) + std::string(200, 'n'));
    make_iso_of(tree, image, true);
    fs::remove_all(tree);
    std::string b = bytes_of(image);
    std::vector<std::size_t> entries;
    for (std::size_t at = 0; (at = b.find("CE\x1C\x01", at)) != std::string::npos; at += 4) entries.push_back(at);
    if (entries.empty()) throw std::runtime_error("the image continues no name");
    // The first area's block: seven pieces of name that go on, then the area again.
    const std::uint32_t area = get32(b, entries[0] + 4);
    const std::size_t at = std::size_t(area) * block;
    const std::size_t length = 7 * 255 + 28;
    for (std::size_t ce : entries) {
        if (ce >= at && ce < at + block) continue;
        put_both32(b, ce + 4, area);
        put_both32(b, ce + 12, 0);
        put_both32(b, ce + 20, static_cast<std::uint32_t>(length));
    }
    std::string looping;
    for (int k = 0; k < 7; ++k) looping += std::string("NM\xFF\x01\x01", 5) + std::string(250, 'z');
    std::string ce = b.substr(entries[0], 28);
    put_both32(ce, 4, area);
    put_both32(ce, 12, 0);
    put_both32(ce, 20, static_cast<std::uint32_t>(length));
    looping += ce;
    b.replace(at, looping.size(), looping);
    write_bytes(image, b);
}

void write_interleaved_image(const std::string& image, const std::string& scratch, int files, std::uint32_t units) {
    const std::string tree = scratch + "/interleaved";
    fs::create_directories(tree);
    for (int i = 0; i < files; ++i) std::ofstream(tree + "/i" + numbered_name(i, 4)) << "x";
    make_iso_of(tree, image, false);
    fs::remove_all(tree);
    std::string b = bytes_of(image);
    const disc_format::volume v = read(b);
    for (const disc_format::node& n : v.nodes) {
        if (n.type != disc_format::kind::file) continue;
        b[n.record + 26] = 1;  // a unit of one block
        b[n.record + 27] = 1;  // and a gap of one
        put_both32(b, n.record + 10, static_cast<std::uint32_t>(std::uint64_t(units) * block));
    }
    write_bytes(image, b);
}

}  // namespace testing_support
