// Hostile images: what a made image becomes with one field changed (a loop, a length past the
// image, a chain of continuations without end) gets an error, an entry listed as damaged or a
// piece that cannot be read, never a hang or a read outside the image.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "disc_format/disc_format.h"
#include "testing/files.h"
#include "testing/memory_bombs.h"
#include "testing/udf_images.h"
#include "testing/udf_writer.h"
#include "tests/disc_format/images.h"

namespace image_testing {
namespace {

namespace fs = std::filesystem;
using testing_support::udf_content;
using testing_support::udf_entry;
using testing_support::udf_layout;

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Seals a UDF descriptor again after a change: its CRC over `length` bytes and its checksum.
using testing_support::reseal_udf_tag;

// Changes `length` bytes at `at` of the file `path` with `change`.
void edit(const std::string& path, std::uint64_t at, std::size_t length, const std::function<void(std::string&)>& change) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string b(length, '\0');
    f.seekg(static_cast<std::streamoff>(at));
    f.read(&b[0], static_cast<std::streamsize>(length));
    change(b);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(b.data(), static_cast<std::streamsize>(length));
}

class hostile_images : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "cdroms-hostile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A UDF image of 2048-byte blocks, entries in the physical partition from sector 320: the
    // file set at 320, the root's entry at 322 and its directory at 323, then each entry in
    // turn (an entry's block, a directory's blocks after it).
    std::string udf(const std::vector<udf_entry>& entries, unsigned ads_in_entry = 64) {
        udf_layout layout;
        layout.ads_in_entry = ads_in_entry;
        const std::string image = dir + "/image" + std::to_string(made++) + ".udf";
        testing_support::write_udf_image(image, layout, entries);
        return image;
    }
    // An ISO 9660 image with Rock Ridge of a directory holding the directory "d".
    std::string iso() {
        fs::create_directories(dir + "/tree/d");
        const std::string image = dir + "/image" + std::to_string(made++) + ".iso";
        const int status = std::system(("xorriso -as mkisofs -quiet -R -o " + quoted(image) + " " + quoted(dir + "/tree") +
                                        " 2>/dev/null").c_str());
        EXPECT_EQ(status, 0);
        return image;
    }
    int made = 0;
    std::string dir;
};

TEST_F(hostile_images, damaged_structures_give_errors_that_say_what_is_wrong) {
    const std::size_t block = 2048, root_dir = 323 * block;
    const auto subdir = [&] { return udf({{udf_entry::directory, "d"}}); };
    // The FID of "d", after the root's parent FID, changed and sealed again.
    const auto fid_of_d = [&](const std::function<void(std::string&)>& change) {
        const std::string image = subdir();
        edit(image, root_dir + 40, 40, [&](std::string& b) {
            change(b);
            reseal_udf_tag(b, 0, 40);
        });
        return image;
    };
    // The record of "d" in the root directory of an ISO 9660 image, changed.
    const auto record_of_d = [&](const std::function<void(std::string&, std::uint32_t)>& change) {
        const std::string image = iso();
        const std::string pvd = bytes_at(image, 16 * block, block);
        const std::uint32_t root = get32(pvd, 156 + 2);
        edit(image, std::uint64_t(root) * block, block, [&](std::string& b) {
            std::size_t r = static_cast<unsigned char>(b[0]);
            r += static_cast<unsigned char>(b[r]);  // past "." and ".."
            std::string rec = b.substr(r);
            change(rec, root);
            b.replace(r, rec.size(), rec);
        });
        return image;
    };
    // The ZF or Z2 entry of "z.txt", compressed with the zisofs `settings` of xorriso, changed.
    const auto compression_of_z = [&](const std::string& settings, const std::function<void(std::string&)>& change) {
        const std::string tree = dir + "/compressed-tree", image = dir + "/image" + std::to_string(made++) + ".iso";
        fs::create_directories(tree);
        std::ofstream(tree + "/z.txt") << std::string(200000, 'z');
        EXPECT_EQ(std::system(("xorriso -report_about SORRY -zisofs " + settings + " -outdev stdio:" + quoted(image) + " -map " +
                               quoted(tree) + " / -set_filter_r --zisofs / -- -commit >/dev/null 2>&1").c_str()), 0);
        const std::string bytes = testing_support::read_whole(image);
        std::size_t at = bytes.find(std::string("ZF\x10", 3));
        if (at == std::string::npos) at = bytes.find(std::string("Z2\x10", 3));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) edit(image, at, 16, change);
        return image;
    };
    // The root's own structures refuse the image; an entry's, the entry alone, listed as
    // damaged with its reason while the rest is read.
    const struct {
        const char* what;
        std::function<std::string()> make;
        const char* error;
        const char* damaged = nullptr;  // the entry listed as damaged; none: refused
    } cases[] = {
        {"a UDF directory that holds its parent",
         [&] { return fid_of_d([](std::string& b) { put32(b, 24, 2); }); },  // leads to the root's entry
         "recorded twice (a loop)", "d"},
        {"a UDF file identifier longer than its directory",
         [&] { return fid_of_d([](std::string& b) { b[36] = '\xFF'; }); },  // 255 bytes of implementation use
         "file identifier is damaged"},
        {"a UDF entry outside its partition",
         [&] { return fid_of_d([](std::string& b) { put32(b, 24, 0x7FFFFFFF); }); },
         "lies outside its partition or the image", "d"},
        {"a UDF entry that records more descriptors than its block",
         [&] {
             const std::string image = subdir();
             edit(image, 322 * block, block, [](std::string& b) {
                 put32(b, 212, 100000);
                 reseal_udf_tag(b, 0, 216 + 16);
             });
             return image;
         },
         "records more than its block holds"},
        {"a UDF entry whose extended attributes cannot hold their header",
         [&] {
             const std::string image = subdir();
             edit(image, 322 * block, block, [](std::string& b) {
                 const std::uint32_t ads = get32(b, 212);
                 put32(b, 208, 3);
                 reseal_udf_tag(b, 0, 216 + 3 + ads);
             });
             return image;
         },
         "cannot hold their header"},
        {"a UDF allocation that continues into itself without end",
         [&] {
             udf_content three;  // three extents of nearly 1 GiB, two kept in the entry
             three.size = std::uint64_t(3) << 30;
             const std::string image = udf({{udf_entry::file, "f", three}}, 3);
             // The entry's last descriptor names the allocation extent; the extent's own last
             // descriptor is made to name the extent again.
             const std::uint32_t at = get32(bytes_at(image, 324 * block + 216 + 2 * 16, 16), 4);
             edit(image, (320 + std::uint64_t(at)) * block, block, [&](std::string& b) {
                 const std::uint32_t n = get32(b, 20);
                 put32(b, 24 + n - 16, block | 3u << 30);
                 put32(b, 24 + n - 12, at);
                 reseal_udf_tag(b, 0, 24 + n);
             });
             return image;
         },
         "(a loop)", "f"},
        {"an ISO 9660 directory that holds the root",
         [&] { return record_of_d([](std::string& r, std::uint32_t root) { put32(r, 2, root); }); },
         "recorded twice (a loop)", "d"},
        {"an ISO 9660 directory past the end of the image",
         [&] { return record_of_d([](std::string& r, std::uint32_t) { put32(r, 2, 0x00FFFFFF); }); },
         "lies past the end of the image", "d"},
        {"an ISO 9660 directory of 4 GiB",
         [&] { return record_of_d([](std::string& r, std::uint32_t) { put32(r, 10, 0xFFFFFFF0u); }); },
         "more than this reader holds", "d"},
        {"a file compressed with XZ",
         [&] { return compression_of_z("version_2=on", [](std::string& b) { b.replace(4, 2, "XZ"); }); },
         "compressed with XZ, which is not read here", "z.txt"},
        {"a file compressed by a method of no name known",
         [&] { return compression_of_z("version_2=on:susp_z2=on", [](std::string& b) { b.replace(4, 2, "QQ"); }); },
         "a method not known here", "z.txt"},
        {"a file compressed in blocks wider than any size",  // 2^100: no shift may take it
         [&] { return compression_of_z("version_2=on", [](std::string& b) { b[7] = 100; }); },
         "blocks of 2^100 bytes", "z.txt"},
        {"a compressed file larger than its stream's table can say",
         [&] { return compression_of_z("version_2=on", [](std::string& b) { put32(b, 12, 1u << 30); }); },
         "more than its", "z.txt"},
        {"a compressed file of version 1 larger than its stream's table can say",
         [&] { return compression_of_z("block_size=32k", [](std::string& b) { put32(b, 8, 0xFFFFFFF0u); }); },
         "more than its", "z.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc_format::volume v;
        const disc_format::read_result got = read_image(c.make(), v);
        if (!c.damaged) {
            EXPECT_FALSE(got.ok);
            EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
            EXPECT_TRUE(v.nodes.empty());
            continue;
        }
        ASSERT_TRUE(got.ok) << got.error;
        std::size_t damaged = 0;
        for (const disc_format::node& n : v.nodes) {
            if (n.damaged.empty()) continue;
            ++damaged;
            EXPECT_EQ(n.name, c.damaged);
            EXPECT_NE(n.damaged.find(c.error), std::string::npos) << n.damaged;
            EXPECT_TRUE(n.pieces.empty() && n.children.empty());
        }
        EXPECT_EQ(damaged, 1u);
    }
}

// A file whose extents run past the end of the image is listed as damaged, at its size and with
// its pieces (a whole image is the same file), never read as zeros.
TEST_F(hostile_images, a_cut_image_lists_its_files_and_names_what_it_lacks) {
    std::string b = testing_support::read_whole(udf({{udf_entry::file, "whole", udf_content::of("a")}, {udf_entry::file, "cut", udf_content::of(std::string(100000, 'x'))}}));
    disc_format::volume v;
    disc_format::memory_source whole(b);
    ASSERT_TRUE(disc_format::read_volume(whole, v).ok);
    const disc_format::node& cut = v.nodes[v.nodes[0].children[1]];
    ASSERT_EQ(cut.name, "cut");
    ASSERT_FALSE(cut.pieces.empty());
    const auto whole_identity = disc_format::identity_of(cut);
    b.resize(cut.pieces[0].at + 1000);
    disc_format::memory_source source(b);
    // Its anchor at the end is gone with the cut; the one at sector 256 still leads in.
    ASSERT_TRUE(disc_format::read_volume(source, v).ok);
    const disc_format::node& now = v.nodes[v.nodes[0].children[1]];
    EXPECT_EQ(now.size, 100000u);
    EXPECT_NE(now.damaged.find("lies past the image's end"), std::string::npos) << now.damaged;
    EXPECT_EQ(disc_format::identity_of(now), whole_identity);
    EXPECT_TRUE(v.nodes[v.nodes[0].children[0]].damaged.empty());
    std::string bytes(now.size, '\0');
    EXPECT_FALSE(source.read(now.pieces[0].at, &bytes[0], bytes.size()));
}

// A continuation area of Rock Ridge that leads to itself ends; the names read so far stand.
TEST_F(hostile_images, a_continuation_area_that_leads_to_itself_ends) {
    const std::string name(240, 'n');  // long enough that the name continues in a CE area
    fs::create_directories(dir + "/tree");
    std::ofstream(dir + "/tree/" + name) << "x";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -o " + quoted(dir + "/ce.iso") + " " + quoted(dir + "/tree") + " 2>/dev/null").c_str()), 0);
    std::string b = testing_support::read_whole(dir + "/ce.iso");
    // Every CE entry is made to name its own area again.
    std::size_t patched = 0;
    for (std::size_t at = 0; (at = b.find("CE\x1C\x01", at)) != std::string::npos; at += 4) {
        const std::uint32_t block = get32(b, at + 4), offset = get32(b, at + 12);
        const std::size_t area = std::size_t(block) * 2048 + offset;
        if (area + 28 > b.size()) continue;
        b.replace(area, 28, b.substr(at, 28));
        ++patched;
    }
    ASSERT_GT(patched, 0u);
    disc_format::volume v;
    disc_format::memory_source source(b);
    ASSERT_TRUE(disc_format::read_volume(source, v).ok);
    EXPECT_EQ(v.nodes.size(), 2u);
}

// Images whose records repeat one costly structure without end in each entry take no more
// memory than the tree's one budget, under an address space of 1 GiB: refused for what they
// are, or read with their names cut where names end and what lies past the image's end one
// piece that cannot be read; and a tree that needs more memory than there is, is refused with
// one line that says so.
TEST_F(hostile_images, memory_bombs_are_refused_or_read_within_the_budget) {
    constexpr std::uint64_t gib = std::uint64_t(1) << 30;
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::uint64_t address_space;
        const char* refusal;  // none: it mounts, with this many entries in its root
        std::size_t entries;
    } cases[] = {
        {"200 UDF entries whose allocation continues into one chain of 999,000 extents",
         [](const std::string& image) { testing_support::write_shared_chain_image(image, 200, 999000); }, gib,
         "need more memory than an image of its size may take", 0},
        {"10,000 Rock Ridge names that continue into one area continued into itself",
         [&](const std::string& image) { testing_support::write_looping_names_image(image, dir, 10000); }, gib, nullptr, 10000},
        {"100 interleaved files of 999,000 units",
         [&](const std::string& image) { testing_support::write_interleaved_image(image, dir, 100, 999000); }, gib, nullptr, 100},
        {"a chain read where less memory is left than its budget",
         [](const std::string& image) { testing_support::write_shared_chain_image(image, 200, 999000); }, 64u << 20,
         "need more memory than there is", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (sanitized && c.address_space < gib) continue;  // a sanitizer's own reserve is larger
        const std::string image = dir + "/bomb" + std::to_string(n++);
        c.make(image);
        const mounted m(image, dir + "/mnt", sanitized ? 0 : c.address_space);
        if (c.refusal) {
            EXPECT_FALSE(m.ok());
            EXPECT_NE(m.error().find(c.refusal), std::string::npos) << m.error();
            continue;
        }
        ASSERT_TRUE(m.ok()) << m.error();
        std::size_t names = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(m.root())) {
            EXPECT_LE(e.path().filename().string().size(), disc_format::longest_name);
            ++names;
        }
        EXPECT_EQ(names, c.entries);
    }
}

// A name longer than a name may be is cut where a character ends: a well-formed sequence stays
// whole, and every stray byte of a name that is not UTF-8 is a character of its own.
TEST(long_names, are_cut_between_characters_whatever_their_bytes) {
    const struct {
        std::string recorded, cut;
    } cases[] = {
        {std::string(254, 'a') + "\xC3\xA9", std::string(254, 'a')},
        {std::string(253, 'b') + "\xE2\x98\x83", std::string(253, 'b')},
        {std::string(300, '\x80'), std::string(255, '\x80')},  // continuation bytes alone
        {std::string(254, 'c') + "\xE2\x98", std::string(254, 'c') + "\xE2"},
        {std::string(250, 'd') + "\xED\xA0\x80\xED\xA0\x80", std::string(250, 'd') + "\xED\xA0\x80\xED\xA0"},
    };
    disc_format::volume v;
    v.nodes.resize(1);
    v.nodes[0].type = disc_format::kind::directory;
    for (const auto& c : cases) {
        v.nodes[0].children.push_back(static_cast<std::uint32_t>(v.nodes.size()));
        v.nodes.emplace_back();
        v.nodes.back().name = c.recorded;
    }
    ASSERT_TRUE(disc_format::settle_names(v).ok);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(v.nodes[i + 1].name, cases[i].cut) << i;
}

// A directory's hidden entries are told in parts an extended attribute can hold, no name split
// between two; one that hides nothing has no part.
TEST(hidden_names, come_in_whole_names_in_parts_an_attribute_holds) {
    disc_format::volume v;
    v.nodes.resize(2);
    v.nodes[0].type = v.nodes[1].type = disc_format::kind::directory;
    v.nodes[0].children.push_back(1);
    std::string all;
    for (int i = 0; i < 700; ++i) {
        v.nodes[1].children.push_back(static_cast<std::uint32_t>(v.nodes.size()));
        v.nodes.emplace_back();
        v.nodes.back().name = std::to_string(i) + std::string(200, 'h');
        v.nodes.back().hidden = i % 7 != 0;
        if (i % 7 != 0) all += v.nodes.back().name + '\0';
    }
    std::string joined, part;
    std::size_t parts = 0;
    for (; disc_format::hidden_names_part(v, 1, parts, part); ++parts) {
        EXPECT_LE(part.size(), disc_format::hidden_part_size);
        EXPECT_EQ(part.back(), '\0');
        joined += part;
    }
    EXPECT_EQ(parts, 2u);
    EXPECT_EQ(joined, all);
    EXPECT_FALSE(disc_format::hidden_names_part(v, 0, 0, part));
    std::size_t which = 0;
    EXPECT_TRUE(disc_format::is_hidden_attribute(disc_format::hidden_attribute_of_part(2).c_str(), which));
    EXPECT_EQ(which, 2u);
    for (const char* other : {"user.cdroms.hidden.0", "user.cdroms.hidden.", "user.cdroms.hiddenx", "user.cdroms.identity"})
        EXPECT_FALSE(disc_format::is_hidden_attribute(other, which)) << other;
}

// The records that tell volumes apart: ISO 9660's descriptor set up to its terminator, UDF's
// anchor, sequence and integrity sequence; an image of another label records others.
TEST_F(hostile_images, the_volume_records_are_the_descriptor_sets_up_to_their_ends) {
    const auto records_of = [](const std::string& image) {
        disc_format::memory_source source(testing_support::read_whole(image));
        return disc_format::volume_records(source);
    };
    const std::vector<std::string> iso_records = records_of(iso());
    ASSERT_GE(iso_records.size(), 2u);
    EXPECT_EQ(iso_records.front().substr(0, 6), "\x01" "CD001");
    EXPECT_EQ(iso_records.back().substr(0, 6), "\xFF" "CD001");

    udf_layout layout;
    const std::string a = dir + "/a.udf", b = dir + "/b.udf";
    testing_support::write_udf_image(a, layout, {{udf_entry::file, "f", udf_content::of("x")}});
    layout.label = "OTHER";
    testing_support::write_udf_image(b, layout, {{udf_entry::file, "f", udf_content::of("x")}});
    const std::vector<std::string> udf_records = records_of(a);
    // The recognition sequence (3), the anchor, the sequence's six with its terminator, and the
    // integrity descriptor with its terminator.
    ASSERT_EQ(udf_records.size(), 3u + 1u + 6u + 2u);
    EXPECT_EQ(udf_records[0].substr(1, 5), "BEA01");
    EXPECT_EQ(udf_records[3][0], 2);   // the anchor
    EXPECT_EQ(udf_records[10][0], 9);  // the integrity descriptor
    EXPECT_NE(records_of(b), udf_records);

    // A device that reads nothing records nothing.
    disc_format::memory_source nothing(std::string(4096, '\0'));
    EXPECT_TRUE(disc_format::volume_records(nothing).empty());
}

// UDF structures that meet or go on in themselves are recorded once each, in the order first
// reached: 64 logical volumes naming one integrity extent of 64 blocks that goes on in itself
// (followed hop by hop, 32,768 blocks: 128 MiB at 4096 bytes), and 64 naming extents each a
// block further on, which overlap, give the anchor, the volumes and each integrity block once.
TEST(volume_records, hold_each_descriptor_once_however_the_structures_chain) {
    using testing_support::udf_descriptor;
    const auto records_of = [](const std::string& image) {
        disc_format::memory_source source(image);
        return disc_format::volume_records(source);
    };
    for (const std::uint32_t block : {512u, 4096u}) {
        testing_support::udf_chain chain;
        chain.block = block;
        std::string image;
        testing_support::add_looping_udf(image, chain);
        const std::vector<std::string> records = records_of(image);
        ASSERT_EQ(records.size(), 1u + 64u + 64u) << block;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::uint32_t at = i == 0 ? 256 : i <= 64 ? chain.sequence_at + std::uint32_t(i - 1) : chain.integrity_at + std::uint32_t(i - 65);
            EXPECT_EQ(records[i], image.substr(std::size_t(at) * block, block)) << block << " " << i;
        }

        // Volume n names the 64 blocks from integrity_at + n on, each going on in its own extent.
        for (std::uint32_t n = 0; n < 64; ++n) {
            std::string lvd = records[1 + n];
            testing_support::put_extent(lvd, 432, 64 * block, chain.integrity_at + n);
            testing_support::put_block(image, chain.sequence_at + n, block, lvd);
        }
        for (std::uint32_t n = 0; n < 128; ++n) {
            std::string lvid = udf_descriptor(9, chain.integrity_at + n, block);
            testing_support::put_extent(lvid, 32, 64 * block, chain.integrity_at + n);
            testing_support::put_block(image, chain.integrity_at + n, block, lvid);
        }
        const std::vector<std::string> overlapping = records_of(image);
        ASSERT_EQ(overlapping.size(), 1u + 64u + 128u) << block;
        for (std::uint32_t n = 0; n < 128; ++n)
            EXPECT_EQ(overlapping[65 + n], image.substr(std::size_t(chain.integrity_at + n) * block, block)) << block << " " << n;
    }
}

}  // namespace
}  // namespace image_testing
