// Listing drives and directories: order, what is left out, and each way a listing fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/item_impl.h"
#include "testing/fault_allocator.h"
#include "testing/machine_world.h"
#include "testing/races.h"
#include "testing/test_host.h"

namespace {

using cdroms::item;
using cdroms::item_enum;
using cdroms::item_impl;
using testing_support::fail_allocation_after;
using testing_support::machine_world;
using testing_support::stop_failing_allocations;
using testing_support::test_host;

// Name and kind of every entry an enumerator hands out, "b/" for a directory.
std::vector<std::string> listing(item_enum* e) {
    std::vector<std::string> out;
    while (item* i = e->next()) {
        out.push_back(std::string(i->name()) + (i->is_container() ? "/" : ""));
        i->release();
    }
    return out;
}

bool reported_from(const std::string& line, const std::string& file) {
    return line.rfind("Exception in " + file + "(", 0) == 0 && line.back() == '\n';
}

// A CD-ROM drive D: whose disc the test fills.
class browsing_test : public ::testing::Test {
protected:
    void SetUp() override {
        disc = world.disc("data");
        world.cdrom('D', disc);
    }
    void TearDown() override {
        stop_failing_allocations();
        platform::linux_calls::reset();
    }

    item* at(const char* path) { return new item_impl(QFileInfo(QString::fromUtf8(path)), &host); }
    item* drive() { return new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host); }

    std::vector<std::string> list(item* it) {
        item_enum* e = it->children();
        if (!e) return {"<null>"};
        std::vector<std::string> out = listing(e);
        e->release();
        return out;
    }

    machine_world world;
    test_host host;
    std::string disc;
};

TEST_F(browsing_test, entries_come_in_one_name_order_that_ignores_case) {
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> dirs;
        std::vector<std::string> expected;
    } cases[] = {
        {{"b", "A", "c"}, {}, {"A", "b", "c"}},
        {{"a", "c"}, {"b"}, {"a", "b/", "c"}},
        {{"Zeta", "alpha"}, {"Beta", "gamma"}, {"alpha", "Beta/", "gamma/", "Zeta"}},
        {{".hidden", "shown"}, {".hidden-dir"}, {"shown"}},
        {{}, {}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string dir = disc + "/case" + std::to_string(n);
        machine_world::make_directory(dir);
        for (const auto& f : c.files) machine_world::write_file(dir + "/" + f, "x");
        for (const auto& d : c.dirs) machine_world::make_directory(dir + "/" + d);
        const std::string path = "D:/case" + std::to_string(n++);
        item* it = at(path.c_str());
        EXPECT_EQ(list(it), c.expected) << path;
        it->release();
    }
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(browsing_test, a_drive_lists_the_root_of_its_disc) {
    machine_world::write_file(disc + "/readme.txt", "x");
    machine_world::make_directory(disc + "/docs");
    item* d = drive();
    EXPECT_EQ(list(d), (std::vector<std::string>{"docs/", "readme.txt"}));
    d->release();
}

TEST_F(browsing_test, names_outside_ascii_are_listed_as_utf8) {
    machine_world::write_file(disc + "/\xC3\xA9t\xC3\xA9.txt", "x");
    machine_world::write_file(disc + "/\xE6\x97\xA5\xE6\x9C\xAC", "x");
    item* d = drive();
    EXPECT_EQ(list(d), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC"}));
    d->release();
}

// A link on a disc that leads out of the volume would show the machine's own files as the disc's:
// it is neither listed nor found. Links that stay inside the volume are entries as any other.
TEST_F(browsing_test, links_out_of_the_volume_are_neither_listed_nor_found) {
    machine_world::write_file(disc + "/docs/a.txt", "a");
    machine_world::write_file(world.root() + "/secret.txt", "the machine's");
    const struct {
        const char* link;
        std::string target;
    } links[] = {
        {"etc", "/etc"},
        {"passwd", "../../../../etc/passwd"},
        {"secret", "../../secret.txt"},
        {"world", "../.."},
        {"absolute", world.root() + "/secret.txt"},
        {"same", "docs/a.txt"},
        {"alias", "docs"},
        {"itself", disc},
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), (disc + "/" + l.link).c_str()), 0) << l.link;
    item* d = drive();
    EXPECT_EQ(list(d), (std::vector<std::string>{"alias/", "docs/", "itself/", "same"}));
    for (const auto& l : links) {
        item* found = d->find(l.link);
        const std::string name = l.link;
        EXPECT_EQ(found != nullptr, name == "same" || name == "alias" || name == "itself") << name;
        if (found) found->release();
    }
    d->release();
    EXPECT_TRUE(host.log_lines.empty());
}

// The toolkit hands a directory's whole path to the system, which takes no more than 4096 bytes:
// a directory deeper than that cannot be listed, and the report says why.
TEST_F(browsing_test, a_directory_beyond_the_systems_path_length_is_reported_as_too_long) {
    // Made a directory at a time: no single Linux call takes the whole path either.
    int dir = ::open(disc.c_str(), O_DIRECTORY | O_RDONLY);
    for (int level = 0; level < 45; ++level) {
        const std::string part(100, static_cast<char>('a' + level % 26));
        ASSERT_EQ(::mkdirat(dir, part.c_str(), 0755), 0);
        const int below = ::openat(dir, part.c_str(), O_DIRECTORY | O_RDONLY);
        ::close(dir);
        dir = below;
    }
    ::close(dir);
    // Walked down from the drive, as a host walks.
    item* at = drive();
    std::string path = "D:/";
    for (;;) {
        item_enum* e = at->children();
        if (!e) break;
        item* below = e->next();
        e->release();
        at->release();
        ASSERT_NE(below, nullptr) << path;
        at = below;
        path += std::string(below->name()) + "/";
        ASSERT_TRUE(below->is_container()) << path;
    }
    at->release();
    EXPECT_GT(path.size(), 4096u);
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_NE(host.log_lines[0].find("): path too long\n"), std::string::npos) << host.log_lines[0];
}

// A directory whose reading fails part way (EIO from the system's directory read, as for a name
// the disc's file system cannot give) is no shorter directory: one report and null, wherever
// the failure comes; a directory that holds nothing is still an empty one.
TEST_F(browsing_test, a_directory_whose_reading_fails_part_way_is_one_report_and_null) {
    for (int i = 0; i < 21; ++i) machine_world::write_file(disc + "/many/f" + std::to_string(i), "x");
    machine_world::make_directory(disc + "/nothing");
    static int entries_left;
    for (const int good : {0, 1, 2, 10, 22}) {
        SCOPED_TRACE(good);
        host.log_lines.clear();
        entries_left = good;
        platform::linux_calls::calls().readdir = [](DIR* d) -> dirent* {
            if (entries_left-- <= 0) {
                errno = EIO;
                return nullptr;
            }
            return platform::linux_calls::real().readdir(d);
        };
        item* it = at("D:/many");
        EXPECT_EQ(it->children(), nullptr);
        platform::linux_calls::reset();
        ASSERT_EQ(host.log_lines.size(), 1u);
        EXPECT_TRUE(reported_from(host.log_lines[0], "plugins/cdroms/item_impl.cpp")) << host.log_lines[0];
        it->release();
    }
    host.log_lines.clear();
    item* empty = at("D:/nothing");
    item_enum* e = empty->children();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->next(), nullptr);
    e->release();
    empty->release();
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(browsing_test, what_cannot_be_listed_is_one_report_and_null) {
    machine_world::write_file(disc + "/a.txt", "x");
    machine_world::make_directory(disc + "/locked");
    ::chmod((disc + "/locked").c_str(), 0);
    world.cdrom('E', world.disc("e"));
    platform::machine::take_disc_out('E');

    const char* paths[] = {"D:/a.txt", "D:/missing", "E:/", "D:/locked"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        if (std::string(path) == "D:/locked" && ::geteuid() == 0) continue;  // root reads anything
        host.log_lines.clear();
        item* it = at(path);
        EXPECT_EQ(it->children(), nullptr);
        ASSERT_EQ(host.log_lines.size(), 1u);
        EXPECT_TRUE(reported_from(host.log_lines[0], "plugins/cdroms/item_impl.cpp")) << host.log_lines[0];
        // The item is still whole.
        EXPECT_STREQ(it->tag(), "cdrom");
        it->release();
    }
}

TEST_F(browsing_test, a_failed_entry_is_one_report_and_the_listing_goes_on) {
    for (const char* f : {"a", "b", "c"}) machine_world::write_file(disc + "/" + f, "x");
    item* d = drive();
    item_enum* e = d->children();
    ASSERT_NE(e, nullptr);
    item* a = e->next();  // "." and ".." come before and are passed over
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name(), "a");
    a->release();

    fail_allocation_after(0);
    EXPECT_EQ(e->next(), nullptr);
    ASSERT_TRUE(stop_failing_allocations());
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_TRUE(reported_from(host.log_lines[0], "plugins/cdroms/item_enum_impl.cpp")) << host.log_lines[0];
    EXPECT_NE(host.log_lines[0].find("): bad allocation\n"), std::string::npos);

    EXPECT_EQ(listing(e), (std::vector<std::string>{"c"}));
    EXPECT_EQ(e->next(), nullptr);  // and stays at its end
    e->release();
    d->release();
}

TEST_F(browsing_test, running_out_of_memory_in_children_is_one_report) {
    item* d = drive();
    fail_allocation_after(0);
    EXPECT_EQ(d->children(), nullptr);
    ASSERT_TRUE(stop_failing_allocations());
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_TRUE(reported_from(host.log_lines[0], "plugins/cdroms/item_impl.cpp"));
    EXPECT_NE(host.log_lines[0].find("): bad allocation\n"), std::string::npos);
    d->release();
}

TEST_F(browsing_test, an_enumerator_is_a_snapshot_independent_of_its_item) {
    for (const char* f : {"a", "b"}) machine_world::write_file(disc + "/" + f, "x");
    item* d = drive();
    item_enum* e = d->children();
    d->release();
    machine_world::write_file(disc + "/c", "x");
    item* a = e->next();
    e->release();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name(), "a");
    EXPECT_EQ(static_cast<item_impl*>(a)->path().toStdString(), "D:/a");
    a->release();
}

TEST_F(browsing_test, a_directory_holding_only_dot_and_dot_dot_yields_nothing) {
    machine_world::make_directory(disc + "/empty");
    item* it = at("D:/empty");
    item_enum* e = it->children();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->next(), nullptr);
    EXPECT_EQ(e->next(), nullptr);
    e->release();
    it->release();
    EXPECT_TRUE(host.log_lines.empty());
}

// While a directory of the disc is swapped again and again with a link to a directory of the
// machine, listing it gives the disc's entries or nothing, never the machine's names.
TEST_F(browsing_test, a_directory_swapped_for_a_link_out_lists_the_discs_entries_or_nothing) {
    machine_world::write_file(disc + "/sw/on the disc", "disc");
    machine_world::write_file(world.root() + "/outside/the machine's", "outside");
    ASSERT_EQ(::symlink((world.root() + "/outside").c_str(), (disc + "/link").c_str()), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) {
            ::renameat2(AT_FDCWD, (disc + "/sw").c_str(), AT_FDCWD, (disc + "/link").c_str(), RENAME_EXCHANGE);
            std::this_thread::yield();
        }
    });
    long listed = 0, refused = 0, foreign = 0;
    item* sw = at("D:/sw");
    testing_support::race(
        [&] {
            const std::vector<std::string> names = list(sw);
            if (names == std::vector<std::string>{"on the disc"})
                ++listed;
            else if (names == std::vector<std::string>{"<null>"} || names.empty())
                ++refused;
            else
                ++foreign;
        },
        [&] { return listed > 0; });
    done = true;
    swapper.join();
    sw->release();
    EXPECT_EQ(foreign, 0) << "of " << listed + refused + foreign << " listings";
    EXPECT_GT(listed, 0);
    std::printf("[ race     ] %ld listings of the disc's directory, %ld refused\n", listed, refused);
}

}  // namespace
