// Listings on the stand-in: what Linux holds that the system does not (links, FIFOs, names that
// are not UTF-8), directories whose reading fails part way, and handles that are none.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"
#include "testing/text.h"

namespace {

using namespace platform;
using testing_support::machine_world;
using testing_support::w;

struct entry {
    std::string name;
    DWORD attributes;
    DWORD tag;
};

// Every entry of `pattern` but "." and "..", in the order given, and the code the listing ended
// with.
std::vector<entry> list(const char16_t* pattern, DWORD& ended) {
    std::vector<entry> out;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(w(pattern), &found);
    if (h == INVALID_HANDLE_VALUE) {
        ended = GetLastError();
        return out;
    }
    do {
        const std::string name = testing_support::utf8_of(reinterpret_cast<const char16_t*>(found.cFileName));
        if (name != "." && name != "..") out.push_back({name, found.dwFileAttributes, found.dwReserved0});
    } while (FindNextFileW(h, &found));
    ended = GetLastError();
    EXPECT_TRUE(FindClose(h));
    return out;
}

// Fails readdir with EIO once `good` entries came through it.
int entries_before_failing = 0;
dirent* failing_readdir(DIR* d) {
    if (entries_before_failing-- <= 0) {
        errno = EIO;
        return nullptr;
    }
    return linux_calls::real().readdir(d);
}

// The kernel of a machine without openat2.
int no_openat2(int, const char*, open_how*, size_t) {
    errno = ENOSYS;
    return -1;
}

class listing_test : public ::testing::Test {
protected:
    void SetUp() override {
        disc = world.disc("data");
        for (const char* name : {"a", "b", "c", "d"}) machine_world::write_file(disc + "/docs/" + name, name);
        world.cdrom('D', disc, std::string("DATA_01"));
    }
    void TearDown() override { linux_calls::reset(); }

    machine_world world;
    std::string disc;
};

TEST_F(listing_test, a_directory_whose_reading_fails_part_way_fails_the_listing_there) {
    for (int good : {0, 1, 3}) {
        entries_before_failing = good;
        linux_calls::calls().readdir = failing_readdir;
        DWORD ended = 0;
        const std::vector<entry> listed = list(u"D:\\docs\\*", ended);
        linux_calls::reset();
        EXPECT_EQ(ended, ERROR_READ_FAULT) << good << " entries before the failure";
        // "." and ".." are among the entries read before it.
        EXPECT_LE(listed.size(), static_cast<std::size_t>(good)) << good;
    }
    DWORD ended = 0;
    EXPECT_EQ(list(u"D:\\docs\\*", ended).size(), 4u);
    EXPECT_EQ(ended, ERROR_NO_MORE_FILES);
}

TEST_F(listing_test, a_drive_without_its_disc_is_not_ready) {
    machine::take_disc_out('D');
    DWORD ended = 0;
    EXPECT_TRUE(list(u"D:\\docs\\*", ended).empty());
    EXPECT_EQ(ended, ERROR_NOT_READY);
    machine::put_disc_back('D');
    EXPECT_EQ(list(u"D:\\docs\\*", ended).size(), 4u);
}

TEST_F(listing_test, what_linux_holds_beyond_files_and_directories_is_marked) {
    const std::string docs = disc + "/docs";
    ASSERT_EQ(::mkfifo((docs + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("a", (docs + "/to-a").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (docs + "/to-nowhere").c_str()), 0);
    machine_world::write_file(docs + "/\xff-not-utf-8", "x");
    machine_world::write_file(docs + "/.hidden", "x");
    ASSERT_EQ(::chmod((docs + "/d").c_str(), 0444), 0);
    DWORD ended = 0;
    std::vector<entry> listed = list(u"D:\\docs\\*", ended);
    EXPECT_EQ(ended, ERROR_NO_MORE_FILES);
    std::sort(listed.begin(), listed.end(), [](const entry& x, const entry& y) { return x.name < y.name; });
    const struct {
        const char* name;
        DWORD attributes;
        DWORD tag;
    } expected[] = {
        {".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
        {"a", FILE_ATTRIBUTE_NORMAL, 0},
        {"b", FILE_ATTRIBUTE_NORMAL, 0},
        {"c", FILE_ATTRIBUTE_NORMAL, 0},
        {"d", FILE_ATTRIBUTE_READONLY, 0},
        {"fifo", FILE_ATTRIBUTE_SYSTEM, 0},
        {"to-a", FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK},
        {"to-nowhere", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM, IO_REPARSE_TAG_SYMLINK},
        {"\xEE\x9F\xBF-not-utf-8", FILE_ATTRIBUTE_NORMAL, 0},  // the stray byte FF as U+E7FF
    };
    ASSERT_EQ(listed.size(), std::size(expected));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].attributes, expected[i].attributes) << listed[i].name;
        EXPECT_EQ(listed[i].tag, expected[i].tag) << listed[i].name;
    }
}

TEST_F(listing_test, a_handle_that_is_none_is_refused) {
    WIN32_FIND_DATAW found;
    int not_a_listing = 0;
    EXPECT_FALSE(FindNextFileW(&not_a_listing, &found));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE h = FindFirstFileW(w(u"D:\\docs\\*"), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FindFirstFileW(nullptr, &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The record of a walked path, as a host asks it beside the module's listing: the kind, the
// nine permission bits and the date of what the path names, a link inside followed, one that
// leads nowhere or out of the volume absent; the volume says it keeps modes.
TEST_F(listing_test, a_paths_record_gives_its_kind_mode_and_date) {
    const std::string docs = disc + "/docs";
    ASSERT_EQ(::chmod((docs + "/a").c_str(), 0751), 0);
    const struct timespec dated[2] = {{1552555613, 0}, {1552555613, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (docs + "/a").c_str(), dated, 0), 0);
    ASSERT_EQ(::symlink("a", (docs + "/to-a").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (docs + "/to-nowhere").c_str()), 0);
    ASSERT_EQ(::symlink("/etc", (docs + "/to-etc").c_str()), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, docs.c_str(), dated, 0), 0);
    const struct {
        const char16_t* path;
        int result;
        int kind;
        int mode;
    } cases[] = {
        {u"D:\\docs\\a", 0, _S_IFREG, 0751},
        {u"d:/DOCS/A", 0, _S_IFREG, 0751},  // found without regard to case, as opens find it
        {u"D:\\docs\\to-a", 0, _S_IFREG, 0751},
        {u"D:\\docs", 0, _S_IFDIR, -1},
        {u"D:\\docs\\to-nowhere", ENOENT, 0, 0},
        {u"D:\\docs\\to-etc", ENOENT, 0, 0},
        {u"D:\\docs\\missing", ENOENT, 0, 0},
        {u"Q:\\docs", ENOENT, 0, 0},
    };
    // Resolved by the kernel, and walked a name at a time where it cannot resolve below a root.
    for (const bool walked : {false, true}) {
        if (walked) linux_calls::calls().openat2 = no_openat2;
        for (const auto& c : cases) {
            stat_i64 record{};
            errno = 0;
            const int got = _wstati64(w(c.path), &record);
            const std::string shown = testing_support::utf8_of(c.path) + (walked ? " (walked)" : "");
            EXPECT_EQ(got == 0 ? 0 : errno, c.result) << shown;
            if (got != 0) continue;
            EXPECT_EQ(record.st_mode & 0xF000, c.kind) << shown;
            if (c.mode >= 0) {
                EXPECT_EQ(record.st_mode & 0777, c.mode) << shown;
            }
            EXPECT_EQ(record.modification_time, 1552555613) << shown;
        }
    }
    linux_calls::reset();
    stat_i64 record{};
    EXPECT_EQ(_wstati64(nullptr, &record), -1);
    EXPECT_EQ(_wstati64(w(u"D:\\docs\\a"), nullptr), -1);
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(w(u"D:\\"), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
    EXPECT_TRUE(flags & FILE_PERSISTENT_ACLS);  // a directory disc's modes are its own
    machine::take_disc_out('D');
    errno = 0;
    EXPECT_EQ(_wstati64(w(u"D:\\docs\\a"), &record), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The links of a directory, for the host that copies it: the ones the module leaves out too,
// each with its text; none the disc hides.
TEST_F(listing_test, a_directorys_links_are_told_with_their_text) {
    const std::string docs = disc + "/docs";
    ASSERT_EQ(::symlink("a", (docs + "/to-a").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere/at all", (docs + "/to-nowhere").c_str()), 0);
    ASSERT_EQ(::symlink("a", (docs + "/.hidden-link").c_str()), 0);
    std::vector<machine::link_entry> links = machine::links_in("D:/docs");
    std::sort(links.begin(), links.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "to-a");
    EXPECT_EQ(links[0].target, "a");
    EXPECT_EQ(links[1].name, "to-nowhere");
    EXPECT_EQ(links[1].target, "nowhere/at all");
    EXPECT_TRUE(machine::links_in("D:/missing").empty());
}

}  // namespace
