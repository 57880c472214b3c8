// The digest a disc's records and a file's identity are kept as, against the standard's own
// answers, and what tells one file of an image from another.

#include <string>

#include <gtest/gtest.h>

#include "disc_format/disc_format.h"

namespace {

std::string hex(const std::array<unsigned char, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The messages of FIPS 180-4's examples and of the common test vectors, some across the
// padding's edge (55, 56 and 64 bytes), given whole and a few bytes at a time.
TEST(sha256, gives_the_standards_answers_however_the_bytes_come) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60) + " (" + std::to_string(c.message.size()) + " bytes)");
        disc_format::sha256 whole;
        whole.add(c.message.data(), c.message.size());
        EXPECT_EQ(hex(whole.finish()), c.digest);
        disc_format::sha256 pieces;
        for (std::size_t at = 0; at < c.message.size(); at += 7) pieces.add(c.message.data() + at, std::min<std::size_t>(7, c.message.size() - at));
        EXPECT_EQ(hex(pieces.finish()), c.digest);
    }
}

// A file's identity follows its record's place, its pieces, its size and its time, and nothing
// else of the tree: its name is no part of it.
TEST(file_identity, follows_the_record_and_its_extents_but_not_the_name) {
    disc_format::node file;
    file.name = "a.bin";
    file.record = 40960;
    file.size = 4096;
    file.mtime = 1766000000;
    file.pieces.edit().push_back({2048 * 30, 4096, 0});
    const auto identity = disc_format::identity_of(file);
    const struct {
        const char* what;
        void (*change)(disc_format::node&);
        bool same;
    } cases[] = {
        {"another name", [](disc_format::node& n) { n.name = "b.bin"; }, true},
        {"its bytes elsewhere", [](disc_format::node& n) { n.pieces.edit()[0].at += 4096; }, false},
        {"its record elsewhere", [](disc_format::node& n) { n.record += 64; }, false},
        {"another time", [](disc_format::node& n) { n.mtime_ns = 1; }, false},
        {"in two pieces", [](disc_format::node& n) {
             n.pieces.edit()[0].length = 2048;
             n.pieces.edit().push_back({2048 * 40, 2048, 2048});
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc_format::node other = file;
        c.change(other);
        EXPECT_EQ(disc_format::identity_of(other) == identity, c.same);
    }
}

// A tree's identity is its nodes' identities in their order: any change that changes one file's
// identity changes it, and what changes none (a name) leaves it.
TEST(tree_identity, changes_with_any_files_identity_and_only_so) {
    disc_format::volume tree;
    tree.nodes.resize(3);
    tree.nodes[0].type = disc_format::kind::directory;
    for (std::uint32_t i = 1; i < 3; ++i) {
        disc_format::node& n = tree.nodes[i];
        n.name = "file" + std::to_string(i);
        n.record = 40960 + 64 * i;
        n.size = 4096;
        n.pieces.edit().push_back({2048 * (30 + 2 * i), 4096, 0});
    }
    const auto identity = disc_format::tree_identity_of(tree);
    const struct {
        const char* what;
        void (*change)(disc_format::volume&);
        bool same;
    } cases[] = {
        {"a file named anew", [](disc_format::volume& v) { v.nodes[2].name = "other"; }, true},
        {"two files' extents exchanged", [](disc_format::volume& v) {
             std::swap(v.nodes[1].pieces.edit()[0].at, v.nodes[2].pieces.edit()[0].at);
         }, false},
        {"one file's time", [](disc_format::volume& v) { v.nodes[1].mtime = 1; }, false},
        {"a file more", [](disc_format::volume& v) { v.nodes.push_back(disc_format::node()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc_format::volume other = tree;
        c.change(other);
        EXPECT_EQ(disc_format::tree_identity_of(other) == identity, c.same);
    }
}

}  // namespace
