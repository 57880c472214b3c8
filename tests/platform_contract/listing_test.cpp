// Listing directories: each entry with what the system tells of it, the end of a listing, and the
// listings that cannot be made.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform_contract/contract.h"

namespace contract {
namespace {

using platform::DWORD;
using platform::FindClose;
using platform::FindFirstFileW;
using platform::FindNextFileW;
using platform::GetLastError;
using platform::WIN32_FIND_DATAW;

constexpr std::int64_t gib = std::int64_t(1) << 30;

struct entry {
    std::string name;
    DWORD attributes;
    std::uint64_t size;
};

// A whole listing, in name order: its entries and the code it ended with (ERROR_NO_MORE_FILES
// when read to its end, or what the first call or a later one failed with).
struct listing {
    std::vector<entry> entries;
    DWORD ended;
};

listing list(const std::u16string& pattern) {
    listing out{{}, 0};
    WIN32_FIND_DATAW found;
    const platform::HANDLE h = FindFirstFileW(w(pattern), &found);
    if (h == platform::INVALID_HANDLE_VALUE) {
        out.ended = GetLastError();
        return out;
    }
    do {
        out.entries.push_back({testing_support::utf8_of(text_of(found.cFileName)), found.dwFileAttributes,
                               std::uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow});
    } while (FindNextFileW(h, &found));
    out.ended = GetLastError();
    // Once at its end, a listing stays there.
    EXPECT_FALSE(FindNextFileW(h, &found));
    EXPECT_TRUE(FindClose(h));
    std::sort(out.entries.begin(), out.entries.end(),
              [](const entry& a, const entry& b) { return a.name < b.name; });
    return out;
}

std::vector<std::string> names(const listing& l) {
    std::vector<std::string> out;
    for (const entry& e : l.entries) out.push_back(e.name);
    return out;
}

class listings : public machine_test {
protected:
    void SetUp() override {
        machine.make_directory(dir);
        machine.make_directory(dir + u"\\sub");
        machine.write_file(dir + u"\\a.txt", "hello");
        machine.write_file(dir + u"\\big.bin", "end", 5 * gib + 120);
    }
    const std::u16string dir = machine.disc_dir() + u"\\docs";
};

TEST_F(listings, a_directory_lists_its_entries_with_their_kind_and_size_then_ends) {
    const listing l = list(dir + u"\\*");
    EXPECT_EQ(l.ended, platform::ERROR_NO_MORE_FILES);
    ASSERT_EQ(names(l), (std::vector<std::string>{".", "..", "a.txt", "big.bin", "sub"}));
    for (const entry& e : l.entries) {
        const bool directory = e.name == "." || e.name == ".." || e.name == "sub";
        EXPECT_EQ((e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0, directory) << e.name;
        EXPECT_EQ(e.attributes & platform::FILE_ATTRIBUTE_HIDDEN, 0u) << e.name;
    }
    EXPECT_EQ(l.entries[2].size, 5u);
    EXPECT_EQ(l.entries[3].size, std::uint64_t(5 * gib + 123));
}

TEST_F(listings, the_last_component_is_a_pattern_whatever_the_case) {
    const struct {
        std::u16string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {dir + u"\\*.*", {".", "..", "a.txt", "big.bin", "sub"}},
        {dir + u"\\a.*", {"a.txt"}},
        {dir + u"\\?.TXT", {"a.txt"}},
        {dir + u"\\B*", {"big.bin"}},
        {dir + u"/sub", {"sub"}},
    };
    for (const auto& c : cases) {
        const listing l = list(c.pattern);
        EXPECT_EQ(l.ended, platform::ERROR_NO_MORE_FILES) << printable(c.pattern);
        EXPECT_EQ(names(l), c.names) << printable(c.pattern);
    }
    EXPECT_EQ(list(dir + u"\\none*").ended, platform::ERROR_FILE_NOT_FOUND);
}

// A drive's root lists neither "." nor "..": an empty disc lists nothing, which is no failure.
TEST_F(listings, a_root_lists_only_its_entries_hidden_ones_marked) {
    EXPECT_EQ(list(u"M:\\*").ended, platform::ERROR_FILE_NOT_FOUND);
    // (The machine under Wine keeps the disc's label in a hidden file beside it.)
    const listing hidden = list(u"N:\\*");
    EXPECT_EQ(hidden.ended, platform::ERROR_NO_MORE_FILES);
    const std::vector<std::string> listed = names(hidden);
    EXPECT_NE(std::find(listed.begin(), listed.end(), ".unreadable"), listed.end());
    for (const entry& e : hidden.entries) EXPECT_NE(e.attributes & platform::FILE_ATTRIBUTE_HIDDEN, 0u) << e.name;
}

TEST_F(listings, what_is_no_directory_is_not_listed) {
    const struct {
        std::u16string pattern;
        DWORD error;
    } cases[] = {
        {dir + u"\\missing\\*", platform::ERROR_PATH_NOT_FOUND},
        {u"Q:\\*", platform::ERROR_PATH_NOT_FOUND},
        {dir + u"\\", platform::ERROR_FILE_NOT_FOUND},  // no pattern matches nothing
    };
    for (const auto& c : cases) EXPECT_EQ(list(c.pattern).ended, c.error) << printable(c.pattern);
    // A file named as a directory: the system says that the path or the name is wrong (which
    // differs between its versions), never that an empty directory holds no match.
    const listing file_as_directory = list(dir + u"\\a.txt\\*");
    EXPECT_TRUE(file_as_directory.entries.empty());
    EXPECT_NE(file_as_directory.ended, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_NE(file_as_directory.ended, platform::ERROR_NO_MORE_FILES);
}

}  // namespace
}  // namespace contract
