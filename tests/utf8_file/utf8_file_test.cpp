// Opening by UTF-8 path on the NT family, the path conversions and the descriptor wrappers. The
// system calls that open and complete paths are recorded on their way to the platform
// (recording_platform), and operator new and delete are the fault allocator's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/fault_allocator.h"
#include "testing/text.h"
#include "tests/utf8_file/locales.h"
#include "tests/utf8_file/recording_platform.h"
#include "tests/utf8_file/world.h"
#include "utf8_file/utf8_file.h"

namespace {

// Every array delete scrambles errno and new blocks come filled, so that a clean-up that loses
// errno, or a read of what was never written, shows.
const bool allocator_set = (testing_support::scramble_errno_and_fill(true), true);

using namespace utf8_file;
using platform::_O_BINARY;
using platform::_O_CREAT;
using platform::_O_RDONLY;
using platform::_O_RDWR;
using platform::_O_TEXT;
using platform::_O_WRONLY;

// Widens each char to one unit, which is right for ASCII alone: a byte such as 0xC3 would become a
// unit of its own rather than part of a character.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::u16string repeat16(const std::u16string& s, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

using testing_support::printable;

// The text of a converted wide path; the terminator must be its last unit and its only 0.
std::u16string text_of(const wide_buffer& b) {
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one. The marker text returned next keeps the caller from reading a
    // null block.
    EXPECT_NE(b.data(), nullptr);
    if (!b.data() || b.size() == 0) return u"<empty>";
    const std::u16string all(b.data(), b.data() + b.size());
    // The first 0 must be at the last index. This rejects a 0 inside the path and a block with no
    // 0 at all, for which find gives npos.
    EXPECT_EQ(all.find(u'\0'), all.size() - 1) << "terminator not at the end of the block";
    return all.substr(0, all.size() - 1);
}

std::string text_of(const narrow_buffer& b) {
    EXPECT_NE(b.data(), nullptr);
    if (!b.data()) return "<empty>";
    // Reads up to the first 0 and not up to size(), since a narrow block is sized for the longest
    // possible result and may have unused bytes after the terminator.
    return std::string(b.data());
}

// Components of at most 100 units, as the file system takes them: "D:/" + 3 x 100 = 306 units.
const std::string long_tail = repeat("d", 99) + "/" + repeat("e", 99) + "/" + repeat("f", 95) + ".txt";

// Beyond the 32767 units that the system gives full paths for.
const std::string too_long = "D:/" + repeat(repeat("g", 200) + "/", 170);

// Keeps the compiler from dropping an allocation that nothing reads.
void escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// ---- Start-up, errors, buffers ------------------------------------------------------------

TEST(StartUp, NtFamilyUsesTheWideApi) { EXPECT_TRUE(use_wide_api); }

TEST(CvtError, IsAStandardExceptionWithTheSystemsText) {
    const cvt_error e;
    // Binding to the base proves at compile time that the class derives from std::exception, and
    // the call through it that what() is overridden.
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "convertion error");
}

TEST(PathBuffer, MovesOnlyByExchangeLeavingTheSourceEmpty) {
    wide_buffer empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.data(), nullptr);

    wide_buffer a(5);
    // The address is kept to show that the block itself changes hands: a copy would have equal
    // contents at another address.
    std::uint16_t* const block = a.data();
    wide_buffer b;
    b.swap(a);
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);

    // b is read after the move on purpose. It must be empty, or both destructors would free the
    // same block.
    wide_buffer c(std::move(b));
    EXPECT_EQ(c.data(), block);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
}

TEST(PathBuffer, ReleaseFreesTheBlockAndKeepsErrno) {
    const long live = testing_support::live_allocations();
    const long deletes = testing_support::array_deletes();
    narrow_buffer b(16);
    // The compiler may remove a new and delete pair whose memory is unused, and the counts below
    // would then not move.
    escape(b.data());
    errno = ENOENT;
    b.release();
    EXPECT_EQ(errno, ENOENT) << "the delete scrambled errno to " << testing_support::scrambled_errno;
    EXPECT_EQ(testing_support::array_deletes(), deletes + 1);
    EXPECT_EQ(testing_support::live_allocations(), live);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);

    // A different value from the first half, so a leftover ENOENT cannot pass for a preserved
    // errno.
    errno = EACCES;
    b.release();  // empty: nothing to free
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(testing_support::array_deletes(), deletes + 1);
}

// ---- wide_path ------------------------------------------------------------------------------

struct wide_case {
    std::string what;
    std::string utf8;
    std::u16string expected;
    std::uint32_t size;  // units allocated, terminator included
};
// GoogleTest finds this by argument-dependent lookup and prints the description instead of the
// bytes of the struct.
void PrintTo(const wide_case& c, std::ostream* os) { *os << c.what; }


// The sizes follow from the lengths. "D:/" and 241 letters are 244 units, kept as they are and
// allocated as 245. One letter more makes 245 units, which get the 4-unit prefix: 4 + 245 + 1 =
// 250. The length of the input decides, not that of the result: "D:/x/../" with 240 letters is 248
// units and gets the prefix although it folds to 243.
std::vector<wide_case> wide_cases() {
    const std::string a240(240, 'a'), a241(241, 'a'), a242(242, 'a');
    // "//server/share/" is 15 units, so 229 letters make 244 and 230 make 245. The UNC prefix is 8
    // units and replaces the two leading separators: 245 - 2 + 8 + 1 = 252.
    const std::string x229(229, 'x'), x230(230, 'x'), x241(241, 'x');
    // é is two bytes and one UTF-16 unit; the emoji is four bytes and a surrogate pair, two units.
    // The two tell a count of units from a count of bytes or of characters.
    const std::string e_acute = "\xC3\xA9", grin = "\xF0\x9F\x98\x80";
    return {
        {"slashes become backslashes", "D:/a/b.txt", u"D:\\a\\b.txt", 11},
        {"backslashes stay", "D:\\a/b", u"D:\\a\\b", 7},
        {"empty path", "", u"", 1},
        {"non-ASCII", "D:/" + e_acute + grin, u"D:\\\x00E9\xD83D\xDE00", 7},
        {"local path of 244 units as it is", "D:/" + a241, u"D:\\" + u16(a241), 245},
        {"local path of 245 units gets the literal prefix and its full path", "D:/" + a242, u"\\\\?\\D:\\" + u16(a242), 250},
        {"the full path is the system's: dots folded", "D:/x/../" + a240, u"\\\\?\\D:\\" + u16(a240), 248},
        {"a relative path completed from the current directory", "docs/" + a240,
         u"\\\\?\\C:\\docs\\" + u16(a240), 253},
        {"units counted, not bytes: 244 units in 485 bytes", "D:/" + repeat(e_acute, 241),
         u"D:\\" + repeat16(u"\x00E9", 241), 245},
        {"a pair counts two units: 244", "D:/" + repeat(grin, 120) + "a", u"D:\\" + repeat16(u"\xD83D\xDE00", 120) + u"a",
         245},
        {"a pair counts two units: 245", "D:/" + repeat(grin, 120) + "ab",
         u"\\\\?\\D:\\" + repeat16(u"\xD83D\xDE00", 120) + u"ab", 250},
        {"network path of 244 units as it is", "//server/share/" + x229, u"\\\\server\\share\\" + u16(x229), 245},
        {"network path of 245 units gets the UNC prefix", "//server/share/" + x230,
         u"\\\\?\\UNC\\server\\share\\" + u16(x230), 252},
        {"network path written with backslashes", "\\\\server\\share\\" + x230,
         u"\\\\?\\UNC\\server\\share\\" + u16(x230), 252},
        {"a device path is no network path", "//./" + x241, u"\\\\?\\\\\\.\\" + u16(x241), 250},
    };
}

// Also serves the TEST_F tests below, which have no parameter and so must not call GetParam.
class WidePath : public testing::TestWithParam<wide_case> {
protected:
    void SetUp() override { recording::clear(); }
    void TearDown() override {
        recording::clear();
        platform::machine::reset();
    }
};

TEST_P(WidePath, GivesTheSystemsFormOfThePath) {
    const wide_case& c = GetParam();
    const wide_buffer b = wide_path(c.utf8.c_str());
    EXPECT_EQ(printable(text_of(b)), printable(c.expected));
    // The exact size matters as well as the text, because it shows that the room for the prefix
    // and the terminator was counted once.
    EXPECT_EQ(b.size(), c.size);
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores. The index in front keeps names apart when two descriptions come out alike, as in
// "0_slashes_become_backslashes".
INSTANTIATE_TEST_SUITE_P(Table, WidePath, testing::ValuesIn(wide_cases()), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    // The cast is needed because isalnum is undefined for a negative char other than EOF.
    for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST_F(WidePath, LongLocalPathAsksForTheFullPathTwiceWithTheRoomReported) {
    const wide_buffer b = wide_path(("D:/" + long_tail).c_str());
    // A fatal check, since the lines below index both records.
    ASSERT_EQ(recording::full_paths().size(), 2u);
    // A room of 0 asks only for the size needed, and that answer counts the terminator. The block
    // then takes 4 more units for the prefix: a reported 303 gives a block of 307.
    EXPECT_EQ(recording::full_paths()[0].room, 0u);
    EXPECT_EQ(recording::full_paths()[1].room, recording::full_paths()[0].result);
    EXPECT_EQ(b.size(), recording::full_paths()[0].result + 4);
}

TEST_F(WidePath, ShortAndNetworkPathsDoNotAskForTheFullPath) {
    wide_path("D:/a/b");
    // This network path is long enough for the UNC prefix, yet gets it without a call for the full
    // path.
    wide_path(("//server/share/" + long_tail).c_str());
    EXPECT_TRUE(recording::full_paths().empty());
}

struct refused_case {
    const char* what;
    // Optional because a std::string cannot stand for a null pointer, which is a case of its own
    // beside the empty path.
    std::optional<std::string> utf8;  // nullopt: a null pointer
    // Answers GetFullPathNameW call `number` in place of the system; nullopt: the system answers.
    std::optional<platform::DWORD> (*answer)(int number, platform::DWORD room);
};
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.what; }


// The answer for cases whose input alone must cause the refusal: no call is replaced.
std::optional<platform::DWORD> system_answers(int, platform::DWORD) { return std::nullopt; }

// When GetFullPathNameW succeeds it returns the length without the terminator, so the result is
// below the room: with a room of 303, at most 302. A result of room + 1 means the buffer was too
// small, and one equal to the room is no success either. A result of 0 is failure. Each call is
// made to fail separately, since the second comes when the block for the full path is already
// needed.
const refused_case refused_cases[] = {
    {"invalid UTF-8", "D:/\xC0\x80", system_answers},
    {"U+FFFE", "D:/\xEF\xBF\xBE", system_answers},
    {"invalid UTF-8 in a long path", "D:/" + std::string(300, 'a') + "\xED\xA0\x80", system_answers},
    {"null path", std::nullopt, system_answers},
    {"full path beyond the system's limit", too_long, system_answers},
    {"first GetFullPathNameW fails", "D:/" + long_tail,
     [](int n, platform::DWORD) { return n == 1 ? std::optional<platform::DWORD>(0) : std::nullopt; }},
    {"second GetFullPathNameW fails", "D:/" + long_tail,
     [](int n, platform::DWORD) { return n == 2 ? std::optional<platform::DWORD>(0) : std::nullopt; }},
    {"full path grew between the calls", "D:/" + long_tail,
     [](int n, platform::DWORD room) { return n == 2 ? std::optional<platform::DWORD>(room + 1) : std::nullopt; }},
    {"second call reports exactly the room", "D:/" + long_tail,
     [](int n, platform::DWORD room) { return n == 2 ? std::optional<platform::DWORD>(room) : std::nullopt; }},
};

class WidePathRefuses : public testing::TestWithParam<refused_case> {
protected:
    void TearDown() override { recording::clear(); }
};

TEST_P(WidePathRefuses, WithCvtErrorAndNothingLeftAllocated) {
    const refused_case& c = GetParam();
    recording::clear();
    // Copied so that the lambda holds the function pointer itself and no reference to the case.
    const auto answer = c.answer;
    recording::answer_full_path([answer](int n, platform::LPCWSTR name, platform::DWORD room, platform::LPWSTR buffer,
                                         platform::LPWSTR* part, recording::full_path_function real) {
        // A forced answer returns without calling the system, so nothing is written to the buffer
        // and a caller that ignored the result would use the allocator's fill as a path.
        if (const auto forced = answer(n, room)) return *forced;
        return real(name, room, buffer, part);
    });
    const long live = testing_support::live_allocations();
    EXPECT_THROW(wide_path(c.utf8 ? c.utf8->c_str() : nullptr), cvt_error);
    // Cleared before the count is compared, so that memory held by the recording is not taken for
    // a leak of wide_path.
    recording::clear();
    EXPECT_EQ(testing_support::live_allocations(), live);
}

INSTANTIATE_TEST_SUITE_P(Table, WidePathRefuses, testing::ValuesIn(refused_cases), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// ---- narrow_path and utf8_to_multibyte ----------------------------------------------------

// The process starts in the "C" locale; the user's default locale is the environment's.
class CodePage : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_LOCALE(single_byte_locale);
        // The sizes and the restored locale expected below assume this start, so a locale left
        // behind by another test must stop the test here.
        ASSERT_EQ(current_ctype(), "C");
    }
    // A member, so it is set before SetUp runs and lasts for one test.
    environment_variable user_default{"LC_ALL", single_byte_locale};
};

TEST_F(CodePage, NarrowPathIsInTheUsersCodePageAndTheLocaleComesBack) {
    const narrow_buffer b = narrow_path("D:/\xC3\xA9.txt");
    EXPECT_EQ(text_of(b), "D:/\xE9.txt");
    // é is two bytes in UTF-8, so the path has 3 + 2 + 4 = 9 bytes and the block 10. The converted
    // text needs 8 bytes and its terminator.
    EXPECT_EQ(b.size(), 9u * 1 + 1) << "9 bytes times MB_CUR_MAX of the C locale, and the terminator";
    EXPECT_EQ(current_ctype(), "C");
}

// The same path as above, but MB_CUR_MAX is 6 in C.UTF-8, so the block is 9 * 6 + 1 = 55 bytes.
// The single-byte locale switched to for the conversion would have given 10.
TEST_F(CodePage, NarrowPathSizesByTheLocaleInForceBeforeTheSwitch) {
    const ctype_locale start("C.UTF-8");
    ASSERT_TRUE(start.ok());
    const narrow_buffer b = narrow_path("D:/\xC3\xA9.txt");
    EXPECT_EQ(text_of(b), "D:/\xE9.txt");
    EXPECT_EQ(b.size(), 9u * 6 + 1);
    EXPECT_EQ(current_ctype(), "C.UTF-8");
}

TEST_F(CodePage, NarrowPathRefusesWhatTheCodePageLacksOrInvalidText) {
    // Two characters that the code page lacks, an overlong form of 0, a sequence cut off after its
    // first byte, and a null pointer.
    const char* refused[] = {"D:/\xE2\x82\xAC", "D:/\xC5\x82", "D:/\xC0\x80", "D:/\xC3", nullptr};
    for (const char* path : refused) {
        const long live = testing_support::live_allocations();
        EXPECT_THROW(narrow_path(path), cvt_error) << (path ? path : "null");
        // The exception must free whatever was allocated before the refusal, and the next check
        // shows that it also puts the locale back.
        EXPECT_EQ(testing_support::live_allocations(), live);
        EXPECT_EQ(current_ctype(), "C");
    }
}

TEST_F(CodePage, Utf8ToMultibyteWritesTheTerminatorOnlyWhenItFits) {
    char out[8];
    // The filler shows which bytes were written: a '#' that is still there was not touched.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(utf8_to_multibyte(out, "a\xC3\xA9", 3), 2u);
    // Both strings are built with an explicit length, so that the terminator is compared too
    // instead of ending the text.
    EXPECT_EQ(std::string(out, 3), std::string("a\xE9\0", 3));
    std::memset(out, '#', sizeof out);
    // With room for 2 bytes the result is 2, the same as with room for 3, but no terminator is
    // written. A caller must therefore compare the result with the room before using the text as a
    // string.
    EXPECT_EQ(utf8_to_multibyte(out, "a\xC3\xA9", 2), 2u);
    EXPECT_EQ(std::string(out, 3), "a\xE9#");
    EXPECT_EQ(utf8_to_multibyte(out, "\xE2\x82\xAC", 8), 0xFFFFFFFFu) << "no euro sign in the code page";
    EXPECT_EQ(utf8_to_multibyte(out, "\xC0\x80", 8), 0xFFFFFFFFu);
    EXPECT_EQ(current_ctype(), "C");
}

// A code page that spells á in three bytes where UTF-8 takes two: a buffer sized by the C
// locale before the switch is too small, and must be refused rather than left unterminated.
TEST(WiderCodePage, PathThatDoesNotFitTheBufferIsRefused) {
    REQUIRE_LOCALE(wider_locale);
    const environment_variable user_default("LC_ALL", wider_locale);
    EXPECT_EQ(text_of(narrow_path("D:/a")), "D:/a");
    // The path is 5 bytes, so the block is 5 * 1 + 1 = 6. Converted it is 3 + 3 = 6 bytes, which
    // leaves nothing for the terminator.
    EXPECT_THROW(narrow_path("D:/\xC3\xA1"), cvt_error) << "fills the buffer, no room for the terminator";
    // 7 bytes give a block of 8. After "D:/" and the first á 6 bytes are used, and the 2 left
    // cannot hold the next three-byte character.
    EXPECT_THROW(narrow_path("D:/\xC3\xA1\xC3\xA1"), cvt_error) << "stops before the second character";
    EXPECT_EQ(current_ctype(), "C");
}

// A character-type locale whose name is longer than 63 characters is given back by its whole
// name. The locale is a copy of C.UTF-8 under such a name in a folder of its own.
TEST(LongLocaleName, IsGivenBackWhole) {
    const std::filesystem::path source = "/usr/lib/locale/C.utf8";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is not installed";
    // An array and not a pointer to a literal, because mkdtemp writes the folder's name over the
    // X's.
    char pattern[] = "/tmp/utf8_file_locales.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string name(70, 'l');
    std::filesystem::copy(source, std::filesystem::path(pattern) / name, std::filesystem::copy_options::recursive);
    {
        // The C library looks for locales in LOCPATH, so it must be set before the locale is
        // selected below. The block ends the life of all three objects before the folder is
        // removed.
        const environment_variable path("LOCPATH", pattern);
        const environment_variable user_default("LC_ALL", "C");
        const ctype_locale start(name.c_str());
        ASSERT_TRUE(start.ok());
        ASSERT_EQ(current_ctype(), name);
        EXPECT_EQ(text_of(narrow_path("D:/a")), "D:/a");
        // A name cut to a fixed length would not match any locale, and the process would stay in
        // the one used for the conversion.
        EXPECT_EQ(current_ctype(), name);
    }
    std::filesystem::remove_all(pattern);
}

// ---- open_utf8 ----------------------------------------------------------------------------

class OpenUtf8 : public testing::Test {
protected:
    void SetUp() override { recording::clear(); }
    void TearDown() override { recording::clear(); }

    // The one name the opening code passed to _wopen.
    std::u16string opened_name() const {
        // Not fatal, since this function returns a value; the test for an empty list keeps the
        // index below valid.
        EXPECT_EQ(recording::opens().size(), 1u);
        if (recording::opens().empty()) return u"<not opened>";
        EXPECT_TRUE(recording::opens()[0].wide);
        return recording::opens()[0].wide_name;
    }

    std::string read_all(int fd) const {
        std::string out;
        char block[64];
        // Reads through the wrapper under test, not through the platform's own call.
        for (int n; (n = read_bytes(fd, block, sizeof block)) > 0;) out.append(block, std::size_t(n));
        return out;
    }

    utf8_file_world world;
};

TEST_F(OpenUtf8, OpensByTheSystemsNameAndReadsThroughTheWrappers) {
    world.write_file("D:/a/b.txt", "0123456789");
    const int fd = open_utf8("D:/a/b.txt", _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(printable(opened_name()), "D:\\a\\b.txt");

    platform::stat_i64 record{};
    // Qualified because the C library may declare a stat64 of its own.
    EXPECT_EQ(utf8_file::stat64(fd, &record), 0);
    EXPECT_EQ(record.st_size, 10);
    // From offset 4, three bytes are "456" and leave the position at 7. Two before the end of 10
    // bytes is 8, from where "89" remains.
    EXPECT_EQ(seek64(fd, 4, SEEK_SET), 4);
    char three[3];
    EXPECT_EQ(read_bytes(fd, three, 3), 3);
    EXPECT_EQ(std::string(three, 3), "456");
    EXPECT_EQ(seek64(fd, -2, SEEK_END), 8);
    EXPECT_EQ(read_all(fd), "89");
    // 5,000,000,000 does not fit in 32 bits, so a narrowed offset would come back as another
    // number. Seeking past the end is allowed and does not lengthen the file.
    EXPECT_EQ(seek64(fd, 5'000'000'000, SEEK_SET), 5'000'000'000) << "offsets are 64 bits";
    EXPECT_EQ(platform::_close(fd), 0);
}

TEST_F(OpenUtf8, NonAsciiNamesReachTheFile) {
    world.write_file("D:/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80.txt", "smile");
    const int fd = open_utf8("D:/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80.txt", _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(read_all(fd), "smile");
    platform::_close(fd);
}

TEST_F(OpenUtf8, LongLocalPathOpensThroughTheLiteralPrefix) {
    world.write_file("D:/" + long_tail, "deep");
    const int fd = open_utf8(("D:/" + long_tail).c_str(), _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::u16string tail = u16(long_tail);
    // The literal prefix turns off the system's own conversion of slashes, so the name passed on
    // must already have backslashes throughout.
    std::replace(tail.begin(), tail.end(), u'/', u'\\');
    EXPECT_EQ(printable(opened_name()), printable(u"\\\\?\\D:\\" + tail));
    EXPECT_EQ(read_all(fd), "deep");
    platform::_close(fd);
}

TEST_F(OpenUtf8, LongNetworkPathOpensThroughTheUncPrefix) {
    world.write_file("UNC/server/share/" + long_tail, "far");
    const int fd = open_utf8(("//server/share/" + long_tail).c_str(), _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // 8 units of prefix, 7 of "server\" and 6 of "share\" make the 21 compared here.
    EXPECT_EQ(opened_name().substr(0, 21), u"\\\\?\\UNC\\server\\share\\");
    EXPECT_EQ(read_all(fd), "far");
    platform::_close(fd);
}

TEST_F(OpenUtf8, ShortNetworkPathOpensAsItIs) {
    world.write_file("UNC/server/share/f.txt", "near");
    const int fd = open_utf8("//server/share/f.txt", _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(printable(opened_name()), "\\\\server\\share\\f.txt");
    platform::_close(fd);
}

// One row for each cause of failure. A path that cannot be converted gives EINVAL before the
// system is asked; otherwise the error is the one the system set.
struct failed_open {
    const char* what;
    std::optional<std::string> path;  // nullopt: a null pointer
    int error;
    bool reaches_system;  // _wopen is called, and the clean-up after it scrambles errno
};
void PrintTo(const failed_open& c, std::ostream* os) { *os << c.what; }


const failed_open failed_opens[] = {
    {"invalid UTF-8", "D:/\xC0\x80", EINVAL, false},
    {"null path", std::nullopt, EINVAL, false},
    {"full path beyond the system's limit", too_long, EINVAL, false},
    {"missing file", "D:/missing.txt", ENOENT, true},
    {"missing file on a long path", "D:/" + long_tail, ENOENT, true},
    {"a directory", "D:/", EACCES, true},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one inherited from OpenUtf8.
class OpenUtf8Fails : public OpenUtf8, public testing::WithParamInterface<failed_open> {};

TEST_P(OpenUtf8Fails, WithTheErrorOfItsCause) {
    const failed_open& c = GetParam();
    const long deletes = testing_support::array_deletes();
    const long live = testing_support::live_allocations();
    errno = 0;
    EXPECT_EQ(open_utf8(c.path ? c.path->c_str() : nullptr, _O_RDONLY), -1);
    // Copied at once, since the checks that follow can change errno themselves.
    const int error = errno;
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(recording::opens().size(), c.reaches_system ? 1u : 0u);
    if (c.reaches_system) {
        // A delete took place during the call, and each one scrambles errno. Together with the
        // right error above, this shows that errno was kept across the clean-up.
        EXPECT_GT(testing_support::array_deletes(), deletes) << "the converted path was not freed";
    }
    recording::clear();
    EXPECT_EQ(testing_support::live_allocations(), live);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenUtf8Fails, testing::ValuesIn(failed_opens), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// After the second answer the block does not hold a full path, so the open must stop there. An
// empty list of opens shows that the unfinished name did not reach the system.
TEST_F(OpenUtf8, FullPathThatGrewIsNeverOpened) {
    world.write_file("D:/" + long_tail);
    recording::answer_full_path([](int n, platform::LPCWSTR name, platform::DWORD room, platform::LPWSTR buffer,
                                   platform::LPWSTR* part, recording::full_path_function real) {
        return n == 2 ? room + 10 : real(name, room, buffer, part);
    });
    EXPECT_EQ(open_utf8(("D:/" + long_tail).c_str(), _O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(recording::opens().empty());
}

// Pairs the arguments given to open_utf8 with those that must arrive at the system's open call.
struct mode_case {
    const char* what;
    int oflag;
    std::optional<int> pmode;  // the third argument, when one is passed
    int passed_oflag;
    int passed_pmode;
};
void PrintTo(const mode_case& c, std::ostream* os) { *os << c.what; }


// _O_RDONLY is 0, so the first row starts with no flag set and must end with _O_BINARY alone.
// Binary is added only when neither text nor binary was asked for. The mode arrives only with
// _O_CREAT and is 0 otherwise, even if the caller gave one.
const mode_case mode_cases[] = {
    {"no text or binary flag: binary added", _O_RDONLY, std::nullopt, _O_RDONLY | _O_BINARY, 0},
    {"text stays text", _O_TEXT, std::nullopt, _O_TEXT, 0},
    {"binary stays binary", _O_BINARY, std::nullopt, _O_BINARY, 0},
    {"read-write gets binary", _O_RDWR, std::nullopt, _O_RDWR | _O_BINARY, 0},
    {"a mode without create is not passed", _O_RDONLY, platform::_S_IREAD | platform::_S_IWRITE, _O_RDONLY | _O_BINARY, 0},
    {"create passes the mode", _O_CREAT | _O_WRONLY, platform::_S_IREAD | platform::_S_IWRITE,
     _O_CREAT | _O_WRONLY | _O_BINARY, platform::_S_IREAD | platform::_S_IWRITE},
    {"create in text mode", _O_CREAT | _O_WRONLY | _O_TEXT, platform::_S_IREAD, _O_CREAT | _O_WRONLY | _O_TEXT,
     platform::_S_IREAD},
};

class OpenUtf8Modes : public OpenUtf8, public testing::WithParamInterface<mode_case> {};

TEST_P(OpenUtf8Modes, PassTheFlagsAndModeTheRuntimeExpects) {
    const mode_case& c = GetParam();
    // Rows without _O_CREAT need a file that is already there.
    world.write_file("D:/f.txt");
    // Leaving the third argument out is a different call from passing 0, so both forms are written
    // out.
    const int fd = c.pmode ? open_utf8("D:/f.txt", c.oflag, *c.pmode) : open_utf8("D:/f.txt", c.oflag);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    platform::_close(fd);
    ASSERT_EQ(recording::opens().size(), 1u);
    EXPECT_EQ(recording::opens()[0].oflag, c.passed_oflag);
    EXPECT_EQ(recording::opens()[0].pmode, c.passed_pmode);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenUtf8Modes, testing::ValuesIn(mode_cases), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Each allocation in turn fails, until the open gets through: every failure is ENOMEM, and no
// block outlives any outcome.
TEST_F(OpenUtf8, EveryAllocationFailingGivesEnomemAndLeavesNothingAllocated) {
    const std::string path = "D:/" + long_tail;
    world.write_file(path);
    const int warm = open_utf8(path.c_str(), _O_RDONLY);  // the descriptor table has its slot
    ASSERT_GE(warm, 0);
    platform::_close(warm);
    recording::clear();
    // Taken after the warm-up open and the clearing, so that neither counts as a leak in the
    // rounds below.
    const long live = testing_support::live_allocations();

    int failures = 0;
    // Each round moves the point of failure one allocation further, and the first successful open
    // ends the loop. The limit only stops a run in which the open never succeeds.
    for (long k = 0; k < 1000; ++k) {
        int fd, error;
        {
            // The inner block is kept this small because the checks and the recording may allocate
            // too, and must not meet the failure. The error is copied before the block ends.
            const testing_support::failing_from fail(k);
            fd = open_utf8(path.c_str(), _O_RDONLY);
            error = errno;
        }
        recording::clear();
        if (fd >= 0) {
            platform::_close(fd);
            EXPECT_EQ(testing_support::live_allocations(), live) << "after success";
            break;
        }
        ++failures;
        EXPECT_EQ(error, ENOMEM) << "allocation " << k;
        EXPECT_EQ(testing_support::live_allocations(), live) << "allocation " << k;
    }
    // Without a lower bound the test would also pass if the failures never reached the code and
    // the first open succeeded.
    EXPECT_GE(failures, 2) << "the path and its full form are allocated";
}

TEST(CodePageMemory, EveryAllocationFailingInNarrowPathThrowsBadAllocAndRestoresTheLocale) {
    REQUIRE_LOCALE(single_byte_locale);
    // The user's default differs from the starting locale, so a missed restore shows in the name
    // checked after each round. It can also represent é, which leaves allocation as the only cause
    // of failure.
    const environment_variable user_default("LC_ALL", "C.UTF-8");
    const ctype_locale start(single_byte_locale);  // a name too long to be kept without allocating
    ASSERT_TRUE(start.ok());
    const long live = testing_support::live_allocations();
    int failures = 0;
    for (long k = 0; k < 100; ++k) {
        bool threw = false;
        {
            const testing_support::failing_from fail(k);
            try {
                // The returned buffer is a temporary and is freed at the end of the statement, so
                // a successful round must leave the count unchanged as well.
                narrow_path("D:/\xC3\xA9");
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        EXPECT_EQ(current_ctype(), single_byte_locale) << "allocation " << k;
        EXPECT_EQ(testing_support::live_allocations(), live) << "allocation " << k;
        if (!threw) break;
        ++failures;
    }
    // An exact count: rounds 0, 1 and 2 throw and round 3 succeeds. An allocation added to or
    // removed from narrow_path changes this number.
    EXPECT_EQ(failures, 3) << "the buffer, the UTF-16 temporary and the locale's name";
}

// ---- Descriptor wrappers ----------------------------------------------------------------------

TEST(DescriptorWrappers, PassFailuresThrough) {
    char byte;
    platform::stat_i64 record{};
    // Cleared before each call, so that every wrapper has to deliver EBADF itself. 12345 stands
    // for a descriptor that is not open.
    errno = 0;
    EXPECT_EQ(seek64(12345, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(read_bytes(12345, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(utf8_file::stat64(12345, &record), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
