// Drives, directories and files as items: what each kind answers, and find().

#include <string>

#include <gtest/gtest.h>

#include "plugins/cdroms/item_impl.h"
#include "testing/machine_world.h"
#include "testing/test_host.h"

namespace {

using cdroms::item;
using cdroms::item_impl;
using testing_support::machine_world;
using testing_support::test_host;

// Releases an item at the end of a scope.
struct held {
    // The one reference this holder owns, or null when a lookup found nothing. A copied holder
    // would release it a second time, so the tests build each one in place.
    item* p;
    explicit held(item* i) : p(i) {}
    ~held() {
        if (p) p->release();
    }
    // Does not check for null: test the holder with ASSERT_TRUE first when the item comes from
    // find().
    item* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A CD-ROM drive D: with a disc holding docs/a.txt and a file whose name is not ASCII.
class disc_tree_test : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string disc = world.disc("data");
        machine_world::write_file(disc + "/docs/a.txt", "hello");
        // The name mixes a two-byte and a four-byte UTF-8 sequence. The four-byte one lies beyond
        // U+FFFF, so a QString holds it as a surrogate pair and the conversion back has to join
        // the two halves.
        machine_world::write_file(disc + "/caf\xC3\xA9 \xF0\x9F\x98\x80.txt", "x");
        world.cdrom('D', disc);
    }

    // Each call makes a new item that the caller must release. The display name is passed in
    // separately, as the path "D:/" has no last part to take it from.
    item* drive() { return new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host); }

    machine_world world;
    // Items are given a pointer to this host. Holders local to a test are destroyed before the
    // fixture's members, so the host is still there when they release.
    test_host host;
};

TEST_F(disc_tree_test, each_kind_answers_its_slots) {
    held d(drive());
    held dir(new item_impl(QFileInfo(QStringLiteral("D:/docs")), &host));
    held file(new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host));

    // The table borrows the pointers; the three holders above keep ownership.
    const struct {
        item* it;
        const char* name;
        const char* path;
        item_impl::kind_t kind;
        bool container;
        int flags;
        const char* icon;
    } cases[] = {
        {d.p, "CD/DVD Drive D:", "D:/", item_impl::drive, true, 4, "cddrive.png"},
        {dir.p, "docs", "D:/docs", item_impl::directory, true, 5, "dir.png"},
        {file.p, "a.txt", "D:/docs/a.txt", item_impl::file, false, 5, "file.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* impl = static_cast<item_impl*>(c.it);
        EXPECT_STREQ(c.it->name(), c.name);
        EXPECT_EQ(impl->path().toStdString(), c.path);
        EXPECT_EQ(impl->kind(), c.kind);
        EXPECT_EQ(c.it->is_container(), c.container);
        EXPECT_EQ(c.it->flags(), c.flags);
        EXPECT_STREQ(c.it->icon()->name(), c.icon);
        EXPECT_STREQ(c.it->tag(), "cdrom");
        EXPECT_EQ(c.it->reserved_5(), 0u);
        EXPECT_EQ(c.it->reserved_7(), -1);
        EXPECT_EQ(c.it->reserved_8(), 0u);
        EXPECT_EQ(c.it->reserved_9(), 0u);
        // Returns nothing to compare; the empty log checked after the loop covers it too.
        c.it->reserved_12();
    }
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(disc_tree_test, icons_are_shared_and_survive_their_release) {
    held file(new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host));
    cdroms::icon* first = file->icon();
    // The same pointer is used after this release, so releasing an icon must leave the shared
    // object alive.
    first->release();
    EXPECT_EQ(first->reserved_2(), 0u);
    EXPECT_EQ(first->reserved_3(), 0u);
    held other(new item_impl(QFileInfo(QStringLiteral("D:/docs")), &host));
    held again(new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host));
    // Compares addresses, not names: a second item of the same kind gets the very same icon, even
    // with a directory item made in between.
    EXPECT_EQ(again->icon(), first);
    EXPECT_STREQ(first->name(), "file.png");
    held d(drive());
    EXPECT_STREQ(d->icon()->name(), "cddrive.png");
    EXPECT_EQ(d->icon(), d->icon());
}

TEST_F(disc_tree_test, names_outside_ascii_come_out_as_their_utf8_bytes) {
    held d(drive());
    held found(d->find("caf\xC3\xA9 \xF0\x9F\x98\x80.txt"));
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->name(), "caf\xC3\xA9 \xF0\x9F\x98\x80.txt");
}

TEST_F(disc_tree_test, find_names_exactly_one_entry_of_the_item) {
    held d(drive());
    held docs(d->find("docs"));
    ASSERT_TRUE(docs);
    // In rows where found is false, kind is only a filler and is not compared.
    const struct {
        item* from;
        const char* name;
        bool found;
        item_impl::kind_t kind;
    } cases[] = {
        {d.p, "docs", true, item_impl::directory},
        {docs.p, "a.txt", true, item_impl::file},
        {d.p, "missing", false, {}},
        {docs.p, "A.TXT", false, {}},  // names on the disc are exact
        // Names that are no entry of this item.
        {d.p, "", false, {}},
        {d.p, ".", false, {}},
        {d.p, "..", false, {}},
        {docs.p, "..", false, {}},
        {d.p, "docs/a.txt", false, {}},
        {d.p, "docs\\a.txt", false, {}},
        {d.p, "/etc", false, {}},
        {d.p, "docs\n", false, {}},
        {d.p, "do\x7F" "cs", false, {}},
        {d.p, "caf\xC3", false, {}},          // cut short
        {d.p, "caf\xE9 \xF0\x9F\x98\x80.txt", false, {}},  // Latin-1, not UTF-8
        {d.p, "\xC2\x85", false, {}},          // a control character past ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        held found(c.from->find(c.name));
        // Must be an ASSERT: if an expected entry were missing, the checks below would go through
        // a null pointer.
        ASSERT_EQ(static_cast<bool>(found), c.found);
        if (c.found) {
            EXPECT_STREQ(found->name(), c.name);
            EXPECT_EQ(static_cast<item_impl*>(found.p)->kind(), c.kind);
        }
    }
    EXPECT_EQ(d->find(nullptr), nullptr);
}

TEST_F(disc_tree_test, find_on_a_file_finds_nothing_below_it) {
    held file(new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host));
    // Not even the file's own name matches, since find() looks for entries below the item, not the
    // item itself.
    EXPECT_EQ(file->find("a.txt"), nullptr);
    EXPECT_EQ(file->find("x"), nullptr);
}

TEST_F(disc_tree_test, an_item_outlives_the_item_that_found_it) {
    // Raw pointers instead of holders, because each parent has to be released before its child is
    // used.
    item* d = drive();
    item* docs = d->find("docs");
    d->release();
    ASSERT_NE(docs, nullptr);
    held file(docs->find("a.txt"));
    // Released ahead of the assertion, so that a failed lookup, which leaves the test early, does
    // not leak the directory item.
    docs->release();
    ASSERT_TRUE(file);
    EXPECT_EQ(static_cast<item_impl*>(file.p)->path().toStdString(), "D:/docs/a.txt");
}

}  // namespace
