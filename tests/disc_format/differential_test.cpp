// Images made here, each listed and read through the image file system and compared with what
// they were made of (the source directory, or the writer's manifest) and with what 7-Zip and
// xorriso read of them: names, kinds, sizes, link targets, and every file's digest.
//
// xorriso reads ISO 9660 with Rock Ridge alone; 7-Zip reads UDF, and of ISO 9660 only the
// Joliet names (links there are empty files, so its listing is compared with the reader's own
// Joliet side). 7-Zip refuses UDF images that hold a symbolic link ("unsupported feature"), UDF
// of 1024- or 4096-byte blocks, and sparable and virtual partitions (mkudffs's CD-RW and CD-R
// images alike): those images are checked against the manifest, or the maker's known content,
// alone.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/requirements.h"
#include "testing/udf_writer.h"
#include "tests/disc_format/images.h"

namespace image_testing {
namespace {

namespace fs = std::filesystem;
using testing_support::udf_content;
using testing_support::udf_entry;
using testing_support::udf_layout;

constexpr std::uint64_t over_4gib = (std::uint64_t(9) << 29) + 12345;  // 4.5 GiB and some

std::string noise(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::mt19937 r(seed);
    for (char& c : out) c = static_cast<char>(r());
    return out;
}

void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class image_world : public ::testing::Test {
protected:
    void SetUp() override {
        CDROMS_REQUIRE(::access("/dev/fuse", R_OK | W_OK) == 0, "FUSE cannot be used on this machine");
        for (const char* tool : {"7zz", "xorriso", "genisoimage", "mkudffs"})
            CDROMS_REQUIRE(std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0,
                           std::string(tool) + " is not installed");
        std::string pattern = (fs::temp_directory_path() / "cdroms-images-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The tree the ISO 9660 images are made of: names outside ASCII, a name past Joliet's 64
    // characters, a tree deeper than ISO 9660's eight levels, links relative, absolute and
    // leading nowhere, a file of modes that keep others out, files of noise.
    std::string make_tree() {
        const std::string t = dir + "/tree";
        write(t + "/\xC3\x89t\xC3\xA9 2026/chanson \xE2\x98\x83.txt", "la chanson\n");
        write(t + "/" + std::string(40, 'n') + " \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E " + std::string(40, 'n') + ".txt", "long\n");
        std::string deep = t;
        for (int i = 1; i <= 12; ++i) deep += "/niveau " + std::to_string(i);
        write(deep + "/fond.txt", "deep\n");
        write(t + "/data/noise.bin", noise(3 * 1024 * 1024 + 17, 1));
        write(t + "/data/empty", "");
        write(t + "/secret", "only its owner\n");
        ::chmod((t + "/secret").c_str(), 0400);
        (void)::chown((t + "/secret").c_str(), 4242, 4242);
        fs::create_symlink("\xC3\x89t\xC3\xA9 2026/chanson \xE2\x98\x83.txt", t + "/link");
        fs::create_symlink("/etc/passwd", t + "/absolute");
        fs::create_symlink("../nowhere", t + "/data/dangling");
        return t;
    }

    // What the image file system shows of `image`.
    listing through_the_file_system(const std::string& image, std::string* error = nullptr) {
        mounted m(image, dir + "/mnt");
        if (!m.ok()) {
            if (error) *error = m.error();
            ADD_FAILURE() << image << ": " << m.error();
            return listing();
        }
        return walk(m.root());
    }

    std::string scratch(const std::string& name) {
        const std::string s = dir + "/" + name;
        fs::create_directories(s);
        return s;
    }

    std::string dir;
};

TEST_F(image_world, rock_ridge_and_joliet_read_as_the_tree_they_were_made_of) {
    const std::string tree = make_tree();
    const struct {
        const char* maker;
        std::string command;
        bool relocates;  // a maker that moves deep directories to rr_moved, shown there empty
    } cases[] = {
        {"xorriso", "xorriso -as mkisofs -quiet -R -J -joliet-long", false},
        {"genisoimage", "genisoimage -quiet -R -J -joliet-long", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        const std::string image = dir + "/" + c.maker + ".iso";
        ASSERT_EQ(std::system((c.command + " -o " + quoted(image) + " " + quoted(tree) + " 2>/dev/null").c_str()), 0);
        listing expected = walk(tree);
        if (c.relocates) expected["rr_moved"].kind = 'd';
        const listing shown = through_the_file_system(image);
        EXPECT_EQ(shown, expected);

        std::string error;
        EXPECT_EQ(xorriso(image, scratch(std::string(c.maker) + "-xorriso"), error), expected) << error;
        EXPECT_EQ(error, "");
        // 7-Zip reads the Joliet names; so does the reader's Joliet side.
        const listing joliet = read_side(image, disc_format::side::joliet, &error);
        EXPECT_FALSE(joliet.empty()) << error;
        EXPECT_EQ(seven_zip(image, scratch(std::string(c.maker) + "-7z"), error), joliet) << error;
    }
}

// The modes and owners recorded are shown, and never keep the user from reading their image.
TEST_F(image_world, a_file_recorded_for_another_owner_alone_reads) {
    const std::string tree = make_tree();
    const std::string image = dir + "/modes.iso";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -o " + quoted(image) + " " + quoted(tree) + " 2>/dev/null").c_str()), 0);
    mounted m(image, dir + "/mnt");
    ASSERT_TRUE(m.ok()) << m.error();
    struct stat st;
    ASSERT_EQ(::stat((m.root() + "/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(bytes_at(m.root() + "/secret", 0, 100), "only its owner\n");
    // The kernel leaves every check to the file system, which makes none.
    EXPECT_EQ(output_of("grep -c " + quoted(m.root()) + " /proc/self/mountinfo"), "1\n");
    EXPECT_EQ(output_of("grep " + quoted(m.root()) + " /proc/self/mountinfo | grep -c default_permissions"), "0\n");
}

// A file of 4.5 GiB is recorded in several extents (ISO 9660 level 3), in several UDF extents,
// or compressed in zisofs version 2 (whose offsets and size are 64-bit): one file of its whole
// size, its bytes where they were written, across the 4 GiB mark.
TEST_F(image_world, a_file_over_4_gib_is_one_file_of_its_whole_size) {
    const std::string src = dir + "/big";
    fs::create_directories(src);
    const std::string huge = src + "/huge.bin";
    {
        std::ofstream(huge, std::ios::binary).flush();
        ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(over_4gib)), 0);
        std::fstream f(huge, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto& [at, text] : std::vector<std::pair<std::uint64_t, std::string>>{
                 {0, "start"}, {(std::uint64_t(1) << 32) - 3, "across 4G"}, {over_4gib - 3, "end"}}) {
            f.seekp(static_cast<std::streamoff>(at));
            f << text;
        }
    }
    write(src + "/small.txt", "small\n");
    const std::string iso = dir + "/level3.iso";
    // Written through a pipe so that the image is sparse too.
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -J -iso-level 3 -o - " + quoted(src) + " 2>/dev/null | cp --sparse=always /dev/stdin " +
                           quoted(iso)).c_str()), 0);

    udf_content content;
    content.size = over_4gib;
    content.islands = {{0, "start"}, {(std::uint64_t(1) << 32) - 3, "across 4G"}, {over_4gib - 3, "end"}};
    const std::string udf = dir + "/big.udf";
    udf_layout layout;
    layout.revision = 0x0250;
    layout.metadata = true;
    layout.ads_in_entry = 3;  // the rest of its five extents in an allocation extent
    layout.holes = true;      // the two that hold nothing written are holes
    testing_support::write_udf_image(udf, layout, {{udf_entry::file, "huge.bin", content}, {udf_entry::file, "small.txt", udf_content::of("small\n")}});

    // Version 2 where version 1 cannot hold the file.
    const std::string zisofs = dir + "/zisofs2.iso";
    ASSERT_EQ(std::system(("xorriso -report_about SORRY -zisofs version_2=as_needed -outdev stdio:" + quoted(zisofs) + " -map " + quoted(src) +
                           " / -set_filter_r --zisofs / -- -commit >/dev/null 2>&1").c_str()), 0);
    disc_format::volume compressed;
    ASSERT_TRUE(read_image(zisofs, compressed).ok);
    for (const disc_format::node& file : compressed.nodes) {
        if (file.name == "huge.bin") {
            EXPECT_EQ(file.zisofs.offset, 8);
        }
    }

    for (const std::string& image : {iso, udf, zisofs}) {
        SCOPED_TRACE(image);
        const listing expected = walk(src);
        EXPECT_EQ(through_the_file_system(image), expected);
        std::string error;
        if (image != zisofs) {  // 7-Zip lists a compressed file's stream
            listing seen = seven_zip(image, scratch(fs::path(image).filename().string() + "-7z"), error);
            EXPECT_EQ(seen, expected) << error;
        }
        mounted m(image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        for (const std::uint64_t at : {std::uint64_t(0), std::uint64_t(3) << 29, (std::uint64_t(1) << 32) - 8, over_4gib - 8})
            EXPECT_EQ(bytes_at(m.root() + "/huge.bin", at, 16), bytes_at(huge, at, 16)) << at;
        if (image != udf) {
            EXPECT_EQ(xorriso(image, scratch(fs::path(image).filename().string() + "-xorriso"), error), expected) << error;
        }
    }
}

// An image cut short (a download that stopped) mounts; what it lacks fails to read with EIO, never
// as zeros or a short count, and what it holds reads.
TEST_F(image_world, a_read_past_the_end_of_a_cut_image_fails) {
    const std::string tree = dir + "/cut-tree";
    write(tree + "/a.txt", "whole\n");
    write(tree + "/z.bin", noise(1 << 20, 4));
    const std::string iso = dir + "/cut.iso";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -o " + quoted(iso) + " " + quoted(tree) + " 2>/dev/null").c_str()), 0);
    const std::string udf = dir + "/cut.udf";
    testing_support::write_udf_image(udf, udf_layout(), {{udf_entry::file, "a.txt", udf_content::of("whole\n")},
                                                        {udf_entry::file, "z.bin", udf_content::of(noise(1 << 20, 4))}});
    for (const std::string& image : {iso, udf}) {
        SCOPED_TRACE(image);
        // Cut in the middle of the last file's bytes.
        disc_format::volume v;
        ASSERT_TRUE(read_image(image, v).ok);
        std::uint64_t at = 0;
        for (const auto& n : v.nodes)
            if (n.name == "z.bin") at = n.pieces.at(0).at + (1 << 19);
        ASSERT_GT(at, 0u);
        ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(at)), 0);
        mounted m(image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(bytes_at(m.root() + "/a.txt", 0, 100), "whole\n");
        // The cut file is damaged: listed at its size, and no read of it gives bytes, not even
        // of the part the image still holds.
        EXPECT_EQ(fs::file_size(m.root() + "/z.bin"), 1u << 20);
        EXPECT_EQ(bytes_at(m.root() + "/z.bin", 0, 1 << 20), "<failed: Input/output error>");
        EXPECT_EQ(bytes_at(m.root() + "/z.bin", 0, 4096), "<failed: Input/output error>");
    }
}

// Files recorded compressed (zisofs, versions 1 and 2) read as the files they were made of, their
// own sizes listed, whatever the block size and whichever maker compressed them; a damaged block
// fails its read, and the blocks around it read on.
TEST_F(image_world, zisofs_files_read_as_the_files_they_were_made_of) {
    CDROMS_REQUIRE(std::system("command -v mkzftree >/dev/null") == 0, "mkzftree is not installed");
    const std::string tree = dir + "/zisofs-tree";
    std::string text;
    for (int i = 0; text.size() < 3000000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    text.resize(3000000);
    write(tree + "/text.txt", text);
    write(tree + "/holes.bin", noise(70000, 5) + std::string(400000, '\0') + noise(5000, 6));
    write(tree + "/small.txt", std::string(100, 's'));
    write(tree + "/exact.bin", std::string(128 * 1024, 'e'));
    write(tree + "/noise.bin", noise(200000, 7));
    const listing expected = walk(tree);
    const std::string compressed = dir + "/mkzftree-out";
    ASSERT_EQ(std::system(("mkzftree " + quoted(tree) + " " + quoted(compressed)).c_str()), 0);
    const auto xorriso_with = [&](const std::string& settings) {
        return "xorriso -outdev stdio:IMAGE " + settings + " -map " + quoted(tree) + " / -set_filter_r --zisofs / -- -commit";
    };
    const struct {
        const char* maker;
        std::string command;  // writes IMAGE
        int block_log2;       // of the text's blocks
        int offset;           // bytes of each offset in its table
    } cases[] = {
        {"xorriso, 32 KiB blocks", xorriso_with(""), 15, 4},
        {"xorriso, 64 KiB blocks", xorriso_with("-zisofs block_size=64k"), 16, 4},
        {"xorriso, 128 KiB blocks", xorriso_with("-zisofs block_size=128k"), 17, 4},
        {"mkzftree", "genisoimage -quiet -R -z -o IMAGE " + quoted(compressed), 15, 4},
        {"xorriso version 2, 128 KiB blocks", xorriso_with("-zisofs version_2=on"), 17, 8},
        {"xorriso version 2 marked Z2, 32 KiB blocks", xorriso_with("-zisofs version_2=on:susp_z2=on:block_size_v2=32k"), 15, 8},
        {"xorriso version 2, 1 MiB blocks", xorriso_with("-zisofs version_2=on:block_size_v2=1m"), 20, 8},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        const std::string image = dir + "/zisofs" + std::to_string(n++) + ".iso";
        std::string command = c.command;
        for (std::size_t at; (at = command.find("IMAGE")) != std::string::npos;) command.replace(at, 5, quoted(image));
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        disc_format::volume v;
        ASSERT_TRUE(read_image(image, v).ok);
        for (const disc_format::node& file : v.nodes) {
            if (file.name == "text.txt") {
                EXPECT_EQ(std::pair(int(file.zisofs.block_log2), int(file.zisofs.offset)), std::pair(c.block_log2, c.offset));
            }
        }
        EXPECT_EQ(through_the_file_system(image), expected);
    }

    // A byte of the text's second compressed block changed: that block fails, the first reads.
    for (const std::string& image : {dir + "/zisofs0.iso", dir + "/zisofs5.iso"}) {  // 32 KiB blocks of each version
        SCOPED_TRACE(image);
        disc_format::volume v;
        ASSERT_TRUE(read_image(image, v).ok);
        for (const disc_format::node& file : v.nodes) {
            if (file.name != "text.txt") continue;
            ASSERT_EQ(file.zisofs.block_log2, 15);
            const unsigned w = file.zisofs.offset;
            const std::string table = bytes_at(image, file.pieces.at(0).at + file.zisofs.header, 3 * w);
            const auto offset = [&](unsigned i) {
                std::uint64_t v64 = 0;
                for (unsigned k = w; k-- > 0;) v64 = v64 << 8 | static_cast<unsigned char>(table[w * i + k]);
                return v64;
            };
            std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(file.pieces.at(0).at + (offset(1) + offset(2)) / 2));
            f.put('\xFF');
        }
        mounted m(image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(bytes_at(m.root() + "/text.txt", 0, 32768), text.substr(0, 32768));
        EXPECT_EQ(bytes_at(m.root() + "/text.txt", 32768, 100), "<failed: Input/output error>");
        EXPECT_EQ(bytes_at(m.root() + "/text.txt", 65536, 100), text.substr(65536, 100));
    }

    // A method of no name known makes the file damaged, with no size to list: its open fails,
    // where a read would have ended at once and passed for an empty file.
    {
        const std::string image = dir + "/zisofs0.iso";
        std::string bytes = testing_support::read_whole(image);
        std::size_t patched = 0;
        for (std::size_t at = 0; (at = bytes.find("ZF", at)) != std::string::npos; at += 2)
            if (at + 6 <= bytes.size() && bytes.compare(at + 4, 2, "pz") == 0) bytes.replace(at + 4, 2, "QQ"), ++patched;
        ASSERT_GT(patched, 0u);
        testing_support::write_whole(image, bytes);
        mounted m(image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_TRUE(fs::exists(m.root() + "/text.txt"));
        EXPECT_EQ(bytes_at(m.root() + "/text.txt", 0, 100), "<failed: Input/output error>");
    }
}

// UDF alone, of every revision: what the writer put in, read back; 7-Zip where it reads them.
TEST_F(image_world, udf_images_of_every_revision_read_as_written) {
    std::vector<udf_entry> entries = {
        {udf_entry::file, "a.txt", udf_content::of("hello\n")},
        {udf_entry::file, "\xC3\x89t\xC3\xA9/chanson \xE2\x98\x83.txt", udf_content::of("la chanson\n")},  // 16-bit CS0
        {udf_entry::file, "caf\xC3\xA9.txt", udf_content::of("8-bit CS0\n")},
        {udf_entry::directory, "empty"},
        {udf_entry::file, "data/noise.bin", udf_content::of(noise(200000, 2))},
        {udf_entry::file, "data/zero", udf_content::of("")},
    };
    udf_entry embedded{udf_entry::file, "small", udf_content::of("recorded in its entry")};
    embedded.embedded = true;
    entries.push_back(embedded);
    for (int i = 0; i < 300; ++i) entries.push_back({udf_entry::file, "many/file " + std::to_string(i), udf_content::of(std::to_string(i))});
    udf_entry locked{udf_entry::file, "locked", udf_content::of("mode 000, another owner\n")};
    locked.mode = 0;
    locked.uid = locked.gid = 4242;
    entries.push_back(locked);
    const std::vector<udf_entry> links = {{udf_entry::symlink, "link", {}, "\xC3\x89t\xC3\xA9/chanson \xE2\x98\x83.txt"},
                                          {udf_entry::symlink, "up", {}, "../x/./y"},
                                          {udf_entry::symlink, "absolute", {}, "/etc/passwd"}};
    const struct {
        unsigned revision;
        std::uint32_t block;
        bool metadata;
        bool with_links;  // 7-Zip reads neither these nor blocks of 1024 and 4096 bytes
        bool sparable = false;
        bool vat = false;  // 7-Zip reads neither sparable nor virtual partitions
        bool rewritten = false;
    } cases[] = {
        {0x0102, 2048, false, false}, {0x0150, 512, false, false}, {0x0201, 2048, false, false},
        {0x0201, 1024, false, true},  {0x0250, 2048, true, false}, {0x0250, 512, true, true},
        {0x0260, 2048, true, false},  {0x0260, 4096, true, true},  {0x0150, 2048, false, false, true},
        {0x0201, 2048, false, true, true},   {0x0150, 2048, false, false, false, true},
        {0x0250, 2048, false, true, false, true},  // a BD-R's layout
        {0x0201, 2048, false, false, false, true, true},  // entries rewritten, as on write-once media
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.revision << std::dec << ", blocks of " << c.block
                                        << (c.metadata ? ", metadata partition" : "") << (c.sparable ? ", sparable" : "") << (c.vat ? ", virtual" : "") << (c.rewritten ? ", rewritten" : ""));
        udf_layout layout;
        layout.revision = c.revision;
        layout.block = c.block;
        layout.metadata = c.metadata;
        layout.sparable = c.sparable;
        layout.vat = c.vat;
        layout.rewritten = c.rewritten;
        layout.ads_in_entry = 4;
        std::vector<udf_entry> all = entries;
        if (c.with_links) all.insert(all.end(), links.begin(), links.end());
        const std::string image = dir + "/udf-" + std::to_string(c.revision) + "-" + std::to_string(c.block) + (c.sparable ? "-sparable" : "") + (c.vat ? "-vat" : "") + (c.rewritten ? "-rewritten" : "") + ".img";
        testing_support::write_udf_image(image, layout, all);
        const listing expected = manifest(all);
        EXPECT_EQ(through_the_file_system(image), expected);
        if (!c.with_links && !c.sparable && !c.vat && (c.block == 2048 || c.block == 512)) {
            std::string error;
            EXPECT_EQ(seven_zip(image, scratch(fs::path(image).stem().string() + "-7z"), error), expected) << error;
            EXPECT_EQ(error, "");
        }
        mounted m(image, dir + "/mnt");
        ASSERT_TRUE(m.ok()) << m.error();
        struct stat st;
        ASSERT_EQ(::stat((m.root() + "/locked").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0u);
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(bytes_at(m.root() + "/locked", 0, 100), "mode 000, another owner\n");
    }
}

// Images of the packaged makers: genisoimage's bridge of ISO 9660 and UDF (read from its UDF side,
// which names files better than plain ISO 9660), and mkudffs's empty file systems of every kind
// of medium: virtual allocation tables (CD-R, BD-R 2.50), sparing tables (CD-RW, DVD-RW).
TEST_F(image_world, images_of_the_packaged_makers_read_as_made) {
    const std::string tree = dir + "/bridge-tree";
    write(tree + "/docs/readme.txt", "read me\n");
    write(tree + "/Mixed Case Name.txt", "mixed\n");
    write(tree + "/data/noise.bin", noise(100000, 3));
    const std::string bridge = dir + "/bridge.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -udf -V BRIDGE -o " + quoted(bridge) + " " + quoted(tree) + " 2>/dev/null").c_str()), 0);
    std::string error;
    const listing expected = walk(tree);
    EXPECT_EQ(through_the_file_system(bridge), expected);
    EXPECT_EQ(seven_zip(bridge, scratch("bridge-7z"), error), expected) << error;
    EXPECT_EQ(error, "");

    const struct {
        const char* media;
        bool seven_zip_reads;  // neither a virtual allocation table nor a sparing table
        const char* size = "16M";
    } media[] = {{"hd", true}, {"dvd", true}, {"cdr", false}, {"cdrw", false}, {"dvdrw", false}, {"bdr", false},
                 {"bdr", false, "25G"}};  // sparse: its VAT far before the image's end
    for (const auto& m : media) {
        SCOPED_TRACE(std::string(m.media) + " of " + m.size);
        const std::string image = dir + "/" + m.media + "-" + m.size + ".udf";
        ASSERT_EQ(std::system(("truncate -s " + std::string(m.size) + " " + quoted(image) + " && mkudffs --media-type=" + m.media + " --label=EMPTY " +
                               quoted(image) + " >/dev/null 2>&1").c_str()), 0);
        mounted fs(image, dir + "/mnt");
        ASSERT_TRUE(fs.ok()) << fs.error();
        EXPECT_EQ(walk(fs.root()), listing());
        disc_format::volume v;
        ASSERT_TRUE(read_image(image, v).ok);
        EXPECT_EQ(v.label, "EMPTY");
        if (m.seven_zip_reads) {
            std::string refused;
            EXPECT_EQ(seven_zip(image, scratch(std::string("7z-") + m.media), refused), listing());
            EXPECT_EQ(refused, "");
        }
    }
}

// Names no directory can hold as recorded: one rule each.
TEST_F(image_world, names_that_cannot_be_shown_as_recorded_follow_their_rules) {
    const auto recorded = [](const std::string& path, const std::string& cs0, const std::string& bytes) {
        udf_entry e{udf_entry::file, path, udf_content::of(bytes)};
        e.recorded_name = cs0;
        return e;
    };
    const std::vector<udf_entry> entries = {
        recorded("slash", std::string("\x08" "a/b", 4), "slash"),
        recorded("nul", std::string("\x08" "a\0b", 4), "nul"),
        recorded("surrogate", std::string("\x10\x00x\xD8\x00\x00y", 7), "lone surrogate"),
        recorded("compression", std::string("\x07" "abc", 4), "unknown compression"),
        recorded("dot", std::string("\x08" "..", 3), "dot dot"),
        {udf_entry::file, "same.txt", udf_content::of("first")},
        {udf_entry::file, "same.txt", udf_content::of("second")},
        recorded("also same", std::string("\x08" "same (2).txt", 13), "third"),
    };
    const std::string image = dir + "/names.udf";
    testing_support::write_udf_image(image, udf_layout(), entries);
    mounted m(image, dir + "/mnt");
    ASSERT_TRUE(m.ok()) << m.error();
    const struct {
        const char* shown;
        const char* bytes;
    } cases[] = {
        {"a\xE2\x88\x95" "b", "slash"},                      // U+2215 for '/'
        {"a\xE2\x90\x80" "b", "nul"},                        // U+2400 for NUL
        {"x\xED\xA0\x80y", "lone surrogate"},                // a unit alone as its three bytes
        {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "unknown compression"},  // U+FFFD for each byte
        {".. (2)", "dot dot"},                                // "." and ".." are taken
        {"same.txt", "first"},
        {"same (2).txt", "second"},                           // a later name of the same spelling
        {"same (2) (2).txt", "third"},
    };
    for (const auto& c : cases) EXPECT_EQ(bytes_at(m.root() + "/" + c.shown, 0, 100), c.bytes) << c.shown;
    EXPECT_EQ(walk(m.root()).size(), std::size(cases));

    // Rock Ridge names are bytes, and so is the name Linux is given.
    const std::string tree = dir + "/latin1";
    write(tree + "/caf\xE9.txt", "latin-1\n");
    const std::string iso = dir + "/latin1.iso";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -R -o " + quoted(iso) + " " + quoted(tree) + " 2>/dev/null").c_str()), 0);
    mounted r(iso, dir + "/mnt-rr");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(bytes_at(r.root() + "/caf\xE9.txt", 0, 100), "latin-1\n");
}

}  // namespace
}  // namespace image_testing
