// Full paths by the system's rules.

#include <vector>

#include "tests/platform_contract/contract.h"

namespace contract {
namespace {

using namespace platform;

// The full path of `name` as a caller is meant to ask for it: the room first, then the path
// into a buffer of exactly that room. `file_part` is the offset of the last component, or -1.
struct answer {
    bool ok = false;
    std::u16string path;
    long file_part = -1;
};

answer full_path(const std::u16string& name) {
    answer a;
    const DWORD room = GetFullPathNameW(w(name), 0, nullptr, nullptr);
    // Zero is the call's failure answer, so `ok` stays false and check() reports the error.
    if (room == 0) return a;
    // One unit beyond the stated room is allocated and every unit starts as 0xFFFF. The second
    // call is told only `room`, so a changed last unit shows a write past it.
    std::vector<WCHAR> buffer(room + 1, 0xFFFF);
    LPWSTR part = nullptr;
    const DWORD length = GetFullPathNameW(w(name), room, buffer.data(), &part);
    // The first call counts the terminating null and the second does not: K:\a asks for 5 and then
    // returns 4.
    EXPECT_EQ(length + 1, room) << printable(name);
    EXPECT_EQ(buffer[room], 0xFFFF) << printable(name) << ": written beyond the room it asked for";
    if (length == 0 || length >= room) return a;
    a.ok = true;
    a.path = text_of(buffer.data());
    // The pointer becomes an offset into the buffer, 5 for the b of K:\a\b. It stays null when the
    // path ends in a separator, which gives -1.
    a.file_part = part ? static_cast<long>(part - buffer.data()) : -1;
    return a;
}

class full_paths : public machine_test {
protected:
    void SetUp() override {
        machine.make_directory(cwd);
        machine.enter(cwd);
    }
    // Declared before `cwd` because members are initialised in order of declaration and `cwd` is
    // built from it.
    const std::u16string parent = machine.disc_dir();  // K:\...
    const std::u16string cwd = parent + u"\\docs";
};

struct path_case {
    std::u16string name;
    std::u16string full;
    // Counted in the units of `full`, not of `name`.
    long file_part;  // offset of the last component, -1 for none
};

// The ASSERT leaves this function at the first name that gets no path, so the cases after it are
// not run; a wrong path or offset lets the loop go on.
void check(const std::vector<path_case>& cases) {
    for (const path_case& c : cases) {
        const answer a = full_path(c.name);
        ASSERT_TRUE(a.ok) << printable(c.name) << ": error " << GetLastError();
        EXPECT_EQ(a.path, c.full) << printable(c.name) << " gave " << printable(a.path);
        EXPECT_EQ(a.file_part, c.file_part) << printable(c.name) << " gave " << printable(a.path);
    }
}

// For K:\docs the last separator is at 2, so the answer is 3.
long after_last_separator(const std::u16string& path) { return static_cast<long>(path.rfind(u'\\') + 1); }

TEST_F(full_paths, relative_names_are_completed_from_the_current_directory) {
    const long in_cwd = static_cast<long>(cwd.size() + 1);
    // Offsets of `in_cwd + 2` step over "x\". The run of ".." is longer than the current directory
    // is deep and stops at K:\. Both K:a and k:a take the current directory's own spelling of the
    // letter, while C:a, on another drive, is completed from that drive's root.
    check({
        {u"a.txt", cwd + u"\\a.txt", in_cwd},
        {u".\\x\\.\\y", cwd + u"\\x\\y", in_cwd + 2},
        {u"x/y/../z", cwd + u"\\x\\z", in_cwd + 2},
        {u"x\\\\y", cwd + u"\\x\\y", in_cwd + 2},
        {u"x\\..\\", cwd + u"\\", -1},
        {u".", cwd, after_last_separator(cwd)},
        {u"..", parent, after_last_separator(parent)},
        {u"..\\a.txt", parent + u"\\a.txt", static_cast<long>(parent.size() + 1)},
        {u"..\\..\\..\\..\\..\\a.txt", u"K:\\a.txt", 3},
        {u"\\a", u"K:\\a", 3},
        {u"\\a/b", u"K:\\a\\b", 5},
        {u"K:a", cwd + u"\\a", in_cwd},
        {u"k:a", cwd + u"\\a", in_cwd},
        {u"C:a", u"C:\\a", 3},
    });
}

TEST_F(full_paths, full_names_are_folded_as_they_are_written) {
    // Nothing here creates these directories: folding works on the text alone. A trailing
    // separator is kept and leaves no last component, and a ".." at the root is dropped, so
    // C:\x\..\..\y ends as C:\y.
    check({
        {u"K:\\a\\b", u"K:\\a\\b", 5},
        {u"k:\\a\\b", u"k:\\a\\b", 5},  // the letter keeps its case
        {u"K:/a/b", u"K:\\a\\b", 5},
        {u"K:\\a\\\\b", u"K:\\a\\b", 5},
        {u"K:\\a\\b\\..", u"K:\\a", 3},
        {u"K:\\a\\.", u"K:\\a", 3},
        {u"K:\\a\\b\\", u"K:\\a\\b\\", -1},
        {u"K:\\..", u"K:\\", -1},
        {u"K:\\", u"K:\\", -1},
        {u"C:\\x\\..\\..\\y", u"C:\\y", 3},
    });
}

TEST_F(full_paths, network_names_never_climb_above_their_share) {
    check({
        {u"\\\\server\\share\\a\\b", u"\\\\server\\share\\a\\b", 17},
        {u"//server/share/x", u"\\\\server\\share\\x", 15},
        {u"\\\\server\\share\\a\\..\\..\\b", u"\\\\server\\share\\b", 15},
        {u"\\\\server\\share\\..", u"\\\\server\\share\\", -1},
        {u"\\\\server\\share", u"\\\\server\\share", 9},
    });
}

TEST_F(full_paths, prefixed_names_are_folded_behind_their_prefix) {
    check({
        {u"\\\\?\\K:\\a\\..\\b", u"\\\\?\\K:\\b", 7},
        {u"\\\\?\\k:/a/./b", u"\\\\?\\k:\\a\\b", 9},
        {u"\\\\?\\K:\\", u"\\\\?\\K:\\", -1},
        {u"\\\\?\\UNC\\server\\share\\a\\..\\b", u"\\\\?\\UNC\\server\\share\\b", 21},
        {u"\\\\.\\K:\\a\\..\\b", u"\\\\.\\K:\\b", 7},
    });
}

TEST_F(full_paths, names_longer_than_the_ordinary_limit) {
    const std::u16string name(300, u'x');
    // 3 + 200 + 1 + 200 makes 404 units. The second component starts at 204, or at 208 behind the
    // four units of the prefix.
    const std::u16string deep = u"K:\\" + std::u16string(200, u'a') + u"\\" + std::u16string(200, u'b');
    check({
        {name, cwd + u"\\" + name, static_cast<long>(cwd.size() + 1)},
        {deep + u"\\..\\c", u"K:\\" + std::u16string(200, u'a') + u"\\c", 204},
        {u"\\\\?\\" + deep, u"\\\\?\\" + deep, 208},
    });
}

TEST_F(full_paths, too_little_room_asks_for_more_and_writes_nothing) {
    const std::u16string full = cwd + u"\\a.txt";
    const DWORD room = static_cast<DWORD>(full.size() + 1);
    std::vector<WCHAR> buffer(room, 0x7777);
    // The largest of these, `room - 1`, would hold the path but not its terminating null, so it
    // must be refused as well.
    for (DWORD given : {DWORD(0), DWORD(1), room - 1}) {
        EXPECT_EQ(GetFullPathNameW(w(u"a.txt"), given, buffer.data(), nullptr), room) << "room " << given;
        // Checking every unit also catches a lone null written at the start.
        for (WCHAR unit : buffer) ASSERT_EQ(unit, 0x7777) << "room " << given;
    }
    EXPECT_EQ(GetFullPathNameW(w(u"a.txt"), 0, nullptr, nullptr), room);
    EXPECT_EQ(GetFullPathNameW(w(u"a.txt"), room, buffer.data(), nullptr), room - 1);
    EXPECT_EQ(text_of(buffer.data()), full);
}

TEST_F(full_paths, names_that_are_no_path_fail) {
    for (const std::u16string name : {u"", u" ", u"   "}) {
        WCHAR buffer[64];
        EXPECT_EQ(GetFullPathNameW(w(name), 64, buffer, nullptr), 0u) << '"' << printable(name) << '"';
    }
    WCHAR buffer[64];
    // A null name has to be answered with 0 like the blank ones.
    EXPECT_EQ(GetFullPathNameW(nullptr, 64, buffer, nullptr), 0u);
}

}  // namespace
}  // namespace contract
