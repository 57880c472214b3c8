// Names that Linux allows on a disc and the system the module was written for does not: every
// entry listed leads to itself, never to another file, and listing never fails on them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "plugins/cdroms/item_impl.h"
#include "platform/machine.h"
#include "testing/disc_images.h"
#include "testing/machine_world.h"
#include "testing/requirements.h"
#include "testing/test_host.h"
#include "testing/udf_writer.h"

namespace {

using cdroms::item;
using cdroms::item_enum;
using cdroms::item_impl;
using testing_support::machine_world;
using testing_support::test_host;

// The content of the file an item opens, or "<no stream>" when it opens none.
std::string content_of(item* file) {
    cdroms::stream_source* source = file->open();
    if (!source) return "<no source>";
    cdroms::block_stream* s = nullptr;
    try {
        s = source->open();
    } catch (const std::exception&) {
    }
    source->release();
    if (!s) return "<no stream>";
    std::string out(static_cast<std::size_t>(s->size()), '\0');
    const bool ok = s->read(0, &out[0], static_cast<std::uint32_t>(out.size()));
    s->release();
    return ok ? out : "<read failed>";
}

// Every file below `dir`, by path relative to it, with what opening it gives. Each name the
// listing hands out is looked up again with find(), which must lead to the same entry.
void walk(item* dir, const std::string& prefix, std::map<std::string, std::string>& seen) {
    item_enum* e = dir->children();
    ASSERT_NE(e, nullptr) << prefix;
    while (item* i = e->next()) {
        const std::string name = prefix + i->name();
        // A backslash is a separator to the system, so that one name cannot be looked up.
        const bool findable = std::string(i->name()).find('\\') == std::string::npos;
        item* found = findable ? dir->find(i->name()) : nullptr;
        EXPECT_EQ(found != nullptr, findable) << "find(\"" << name << "\")";
        if (i->is_container()) {
            walk(i, name + "/", seen);
        } else {
            seen[name] = content_of(i);
            if (found) {
                EXPECT_EQ(content_of(found), seen[name]) << "find(\"" << name << "\")";
            }
        }
        if (found) found->release();
        i->release();
    }
    e->release();
}

class odd_names : public ::testing::Test {
protected:
    void SetUp() override {
        disc = world.disc("odd");
        world.cdrom('D', disc);
    }

    void file(const std::string& relative, const std::string& content) {
        machine_world::write_file(disc + "/" + relative, content);
    }

    machine_world world;
    test_host host;
    std::string disc;
};

TEST_F(odd_names, every_listed_file_opens_as_itself) {
    // Each file holds its own name, so a file opened in its place shows at once.
    const std::string names[] = {
        "plain.txt",
        "trailing space ",
        "trailing dot.",
        "dots...",
        " leading space",
        "what? <this> \"is\" | * : no",
        "tab\there",
        "line\nfeed",
        "bell\x07",
        "escape\x1b[31m",
        "del\x7f",
        "percent %1 %s %n",
        "caf\xC3\xA9",
        "\xEF\xBB\xBF" "bom.txt",  // U+FEFF first: a character of the name, not a byte-order mark
        "\xEF\xBB\xBF\xEF\xBB\xBF" "bom.txt",
        "bom.txt",
        "inner\xEF\xBB\xBF" "bom.txt",
        std::string(255, 'n'),                                        // the longest name Linux takes
        std::string("\xF0\x9F\x98\x80") + std::string(251, 'e'),     // 255 bytes, 252 characters
    };
    for (const std::string& n : names) file(n, n);
    // A name that holds a backslash, beside the files that the system would take it for.
    file("dir\\file", "dir\\file");
    file("dir/file", "dir/file");

    item* d = new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host);
    std::map<std::string, std::string> seen;
    walk(d, "", seen);
    d->release();

    for (const std::string& n : names) EXPECT_EQ(seen[n], n) << "file \"" << n << '"';
    EXPECT_EQ(seen["dir/file"], "dir/file");
    EXPECT_EQ(seen["dir\\file"], "<no stream>");  // listed, but not opened as another file
    EXPECT_EQ(seen.size(), std::size(names) + 2);
    EXPECT_TRUE(host.log_lines.empty());
}

// The UTF-8 of the code point a stray byte is listed as: U+E700 + the byte.
std::string stray(unsigned char byte) {
    const unsigned cp = 0xE700u + byte;
    return {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

// A name that is not UTF-8 is listed, each stray byte as one code point of a private-use block,
// and opens as itself; a name that holds a code point of that block already is listed with its
// bytes so too, so no two names are listed alike. A spelling no listing gives names nothing.
TEST_F(odd_names, names_that_are_not_utf8_are_listed_each_stray_byte_as_one_code_point) {
    const struct {
        std::string bytes;  // on the disc
        std::string listed;
    } cases[] = {
        {"good.txt", "good.txt"},
        {"bad\xff.txt", "bad" + stray(0xFF) + ".txt"},
        {"cut\xC3", "cut" + stray(0xC3)},
        {"over\xC0\xAF", "over" + stray(0xC0) + stray(0xAF)},
        {"latin-1 caf\xE9", "latin-1 caf" + stray(0xE9)},
        // A unit of UTF-16 without its partner, as an image's Joliet or UDF name reaches Linux.
        {"surrogate\xED\xA0\x80", "surrogate" + stray(0xED) + stray(0xA0) + stray(0x80)},
        // The block's own code points, U+E7E9 and U+E7FF, spelt out byte by byte.
        {"block \xEE\x9F\xA9", "block " + stray(0xEE) + stray(0x9F) + stray(0xA9)},
        {"\xEE\x9F\xBF", stray(0xEE) + stray(0x9F) + stray(0xBF)},
        {"beside the block \xEE\x9D\xBF", "beside the block \xEE\x9D\xBF"},  // U+E77F, just below it
        {"dir\xFE/inside", "dir" + stray(0xFE) + "/inside"},
    };
    for (const auto& c : cases) file(c.bytes, c.bytes);
    item* d = new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host);
    std::map<std::string, std::string> seen;
    walk(d, "", seen);
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) expected[c.listed] = c.bytes;
    EXPECT_EQ(seen, expected);
    // "é" spelt as its two bytes, each as the block's code point: no file of the disc.
    file("caf\xC3\xA9", "the real one");
    const std::string alias = "caf" + stray(0xC3) + stray(0xA9);
    item* none = d->find(alias.c_str());
    EXPECT_EQ(none, nullptr);
    if (none) none->release();
    d->release();
    EXPECT_TRUE(host.log_lines.empty());
}

// An image mounted by the image file system shows each name as the same disc does through
// Linux: a Rock Ridge name as the bytes recorded, a UDF (or Joliet) name's unit without its
// partner as its three bytes, which no UTF-8 holds. Listed, found and opened alike, and copied
// under the disc's own bytes.
TEST_F(odd_names, an_image_shows_names_that_are_not_utf8_as_a_directory_disc_does) {
    CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
    for (const char* n : {"latin-1 caf\xE9", "bad\xff.txt", "block \xEE\x9F\xA9", "surrogate\xED\xA0\x80", "dir\xFE/inside"})
        file(n, n);
    const std::string iso = world.root() + "/odd.iso";
    testing_support::make_iso(disc, iso, "ODD");
    platform::machine::attach_image_drive('E', iso);
    const auto walked = [&](const char* label, const char* root) {
        item* d = new item_impl(QString::fromLatin1(label), QFileInfo(QString::fromLatin1(root)), &host);
        std::map<std::string, std::string> seen;
        walk(d, "", seen);
        d->release();
        return seen;
    };
    const std::map<std::string, std::string> directory_disc = walked("CD/DVD Drive D:", "D:/");
    ASSERT_EQ(directory_disc.size(), 5u);
    EXPECT_EQ(walked("CD/DVD Drive E:", "E:/"), directory_disc);

    const struct {
        std::string recorded;  // CS0 of 16-bit units
        std::string bytes;     // the name Linux is given
        std::string listed;
    } lone_units[] = {
        {std::string("\x10\0s\xD8\x00\0x", 7), "s\xED\xA0\x80x", "s" + stray(0xED) + stray(0xA0) + stray(0x80) + "x"},
        {std::string("\x10\xDE\x00\xD8\x3D", 5), "\xED\xB8\x80\xED\xA0\xBD",  // a reversed pair
         stray(0xED) + stray(0xB8) + stray(0x80) + stray(0xED) + stray(0xA0) + stray(0xBD)},
        {std::string("\x10\xD8\x3D\xDE\x00", 5), "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a pair
    };
    std::vector<testing_support::udf_entry> entries;
    std::map<std::string, std::string> expected;
    for (const auto& c : lone_units) {
        entries.push_back({testing_support::udf_entry::file, "name" + std::to_string(entries.size()), testing_support::udf_content::of(c.bytes)});
        entries.back().recorded_name = c.recorded;
        expected[c.listed] = c.bytes;
    }
    const std::string udf = world.root() + "/lone.udf";
    testing_support::write_udf_image(udf, testing_support::udf_layout(), entries);
    platform::machine::attach_image_drive('F', udf);
    const std::map<std::string, std::string> seen = walked("CD/DVD Drive F:", "F:/");
    EXPECT_EQ(seen, expected);
    for (const auto& [listed, bytes] : seen) EXPECT_EQ(platform::machine::linux_name(listed), bytes) << listed;
}

TEST_F(odd_names, a_deep_tree_lists_and_opens_to_its_bottom) {
    // 30 levels of 100-byte names: 3 KB of path, past the ordinary limit of the system.
    std::string relative;
    for (int level = 0; level < 30; ++level) relative += std::string(100, static_cast<char>('a' + level % 26)) + "/";
    file(relative + "bottom.txt", "the bottom");
    item* d = new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host);
    std::map<std::string, std::string> seen;
    walk(d, "", seen);
    d->release();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.begin()->first, relative + "bottom.txt");
    EXPECT_EQ(seen.begin()->second, "the bottom");
}

}  // namespace
