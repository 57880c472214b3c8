// The strict decoder and the text conversion: tables of sequences with their outcomes, the room
// rules, every sequence of up to four bytes against an encoder, and the public test vectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/requirements.h"
#include "tests/utf8_file/reference.h"
#include "text/text.h"
#include "utf8_file/utf8.h"

namespace {

using utf8_file::utf8_decode_char;
// The conversion under test: built twice, once for the form the machine uses (sixteen bytes at
// a time where there is SSE2) and once for the form that goes one sequence at a time.
#if defined(CDROMS_CONVERT_BY_SEQUENCE)
constexpr auto utf8_to_utf16 = utf8_file::utf8_to_utf16_by_sequence;
#else
using utf8_file::utf8_to_utf16;
#endif
namespace ref = utf8_reference;

constexpr std::uint16_t untouched = 0xEEEE;

std::string hex(const std::string& s) {
    std::ostringstream out;
    for (unsigned char c : s) out << (out.tellp() ? " " : "") << std::hex << std::uppercase << int(c);
    return out.str();
}

std::string hex16(const std::u16string& s) {
    std::ostringstream out;
    for (char16_t c : s) out << (out.tellp() ? " " : "") << std::hex << std::uppercase << int(c);
    return out.str();
}

// How many bytes the first byte announces; 1 for bytes that start no longer sequence.
std::size_t announced(unsigned char b0) {
    if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
    if (b0 >= 0xE0 && b0 <= 0xEF) return 3;
    if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
    return 1;
}

// ---- One sequence -----------------------------------------------------------------------

struct decode_case {
    const char* what;
    std::string bytes;
    std::size_t available;
    int result;
    std::u16string units;  // what the call leaves in units[0] and units[1] that it wrote
};
void PrintTo(const decode_case& c, std::ostream* os) { *os << hex(c.bytes) << " available " << c.available; }


const decode_case decode_cases[] = {
    // Boundaries of each length, and code points on either side of the refused ranges.
    {"U+0001", "\x01", 1, 1, u"\x0001"},
    {"U+007F", "\x7F", 1, 1, u"\x007F"},
    {"U+0080", "\xC2\x80", 2, 2, u"\x0080"},
    {"U+00E9", "\xC3\xA9", 2, 2, u"\x00E9"},
    {"U+07FF", "\xDF\xBF", 2, 2, u"\x07FF"},
    {"U+0800", "\xE0\xA0\x80", 3, 3, u"\x0800"},
    {"U+D7FF, below the surrogates", "\xED\x9F\xBF", 3, 3, u"\xD7FF"},
    {"U+E000, above the surrogates", "\xEE\x80\x80", 3, 3, u"\xE000"},
    {"U+FDD0, a noncharacter that is accepted", "\xEF\xB7\x90", 3, 3, u"\xFDD0"},
    {"U+FDEF, a noncharacter that is accepted", "\xEF\xB7\xAF", 3, 3, u"\xFDEF"},
    {"U+FFFD", "\xEF\xBF\xBD", 3, 3, u"\xFFFD"},
    {"U+10000", "\xF0\x90\x80\x80", 4, 4, u"\xD800\xDC00"},
    {"U+1F600", "\xF0\x9F\x98\x80", 4, 4, u"\xD83D\xDE00"},
    {"U+1FFFF, a noncharacter that is accepted", "\xF0\x9F\xBF\xBF", 4, 4, u"\xD83F\xDFFF"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 4, u"\xDBFF\xDFFF"},
    {"more room than the sequence", "\xC3\xA9zz", 4, 2, u"\x00E9"},
    {"room far beyond the sequence", "a", SIZE_MAX, 1, u"a"},
    {"room far beyond a four-byte sequence", "\xF0\x9F\x98\x80", SIZE_MAX, 4, u"\xD83D\xDE00"},

    // Bytes that start no sequence.
    {"first continuation byte", "\x80", 1, -1, u""},
    {"last continuation byte", "\xBF", 1, -1, u""},
    {"C0 lead, overlong U+0000", "\xC0\x80", 2, -1, u""},
    {"C1 lead, overlong U+007F", "\xC1\xBF", 2, -1, u""},
    {"F5 lead, above U+10FFFF", "\xF5\x80\x80\x80", 4, -1, u""},
    {"F7 lead", "\xF7\xBF\xBF\xBF", 4, -1, u""},
    {"five-byte lead", "\xF8\x88\x80\x80", 4, -1, u""},
    {"six-byte lead", "\xFC\x84\x80\x80", 4, -1, u""},
    {"FE", "\xFE", 1, -1, u""},
    {"FF", "\xFF", 1, -1, u""},

    // Continuation bytes missing or out of place.
    {"second byte ASCII", "\xC2\x7F", 2, -1, u""},
    {"second byte a lead", "\xC2\xC0", 2, -1, u""},
    {"second byte NUL", std::string("\xC2\0", 2), 2, -1, u""},
    {"second of three not a continuation", "\xE2\x28\xA1", 3, -1, u""},
    {"third of three not a continuation", "\xE2\x82\x28", 3, -1, u""},
    {"second of four not a continuation", "\xF0\x28\x98\x80", 4, -1, u""},
    {"third of four not a continuation", "\xF0\x9F\x28\x80", 4, -1, u""},
    {"fourth of four not a continuation", "\xF0\x9F\x98\x28", 4, -1, u""},

    // Well formed, but refused.
    {"overlong U+0000 in three bytes", "\xE0\x80\x80", 3, -1, u""},
    {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", 3, -1, u""},
    {"U+D800", "\xED\xA0\x80", 3, -1, u""},
    {"U+DBFF", "\xED\xAF\xBF", 3, -1, u""},
    {"U+DC00", "\xED\xB0\x80", 3, -1, u""},
    {"U+DFFF", "\xED\xBF\xBF", 3, -1, u""},
    {"U+FFFE", "\xEF\xBF\xBE", 3, -1, u""},
    {"U+FFFF", "\xEF\xBF\xBF", 3, -1, u""},
    {"overlong U+0000 in four bytes", "\xF0\x80\x80\x80", 4, -1, u""},
    {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", 4, -1, u""},
    {"U+110000", "\xF4\x90\x80\x80", 4, -1, u""},

    // Too little room: refused on the first byte alone.
    {"no room for ASCII", "a", 0, -1, u""},
    {"two-byte sequence, room 1", "\xC3\xA9", 1, -1, u""},
    {"three-byte sequence, room 0", "\xE2\x82\xAC", 0, -1, u""},
    {"three-byte sequence, room 2", "\xE2\x82\xAC", 2, -1, u""},
    {"four-byte sequence, room 3", "\xF0\x9F\x98\x80", 3, -1, u""},
    {"invalid four-byte sequence, room 3", "\xF0\x8F\xBF\xBF", 3, -1, u""},

    // The end of the text.
    {"NUL", std::string("\0", 1), 1, 0, u""},
    {"NUL without room", std::string("\0", 1), 0, 0, u""},
};

class DecodeOne : public testing::TestWithParam<decode_case> {};

// Each sequence sits at the end of readable memory holding only the bytes the decoder may read:
// the first byte alone while the room does not cover the sequence, the sequence itself
// otherwise. A read of anything else faults.
TEST_P(DecodeOne, GivesTheTableOutcomeReadingOnlyWhatTheRoomAllows) {
    const decode_case& c = GetParam();
    const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const std::size_t need = announced(b[0]);
    const std::size_t readable = c.available >= need ? std::min(c.bytes.size(), need) : 1;
    ref::guarded_end memory;
    std::uint16_t units[2] = {untouched, untouched};

    EXPECT_EQ(utf8_decode_char(units, memory.put(b, readable), c.available), c.result) << hex(c.bytes);
    if (c.result > 0) {
        EXPECT_EQ(units[0], c.units[0]);
        EXPECT_EQ(units[1], c.units.size() == 2 ? c.units[1] : untouched) << "units[1] is written only for a pair";
    } else {
        EXPECT_EQ(units[0], untouched);
        EXPECT_EQ(units[1], untouched);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeOne, testing::ValuesIn(decode_cases), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(DecodeOneArguments, NullBytesGiveZeroAndNullUnitsAreRefused) {
    std::uint16_t units[2] = {untouched, untouched};
    EXPECT_EQ(utf8_decode_char(units, nullptr, 4), 0);
    EXPECT_EQ(units[0], untouched);
    EXPECT_EQ(utf8_decode_char(nullptr, "a", 1), -1);
    EXPECT_EQ(utf8_decode_char(nullptr, "", 1), 0);
}

// ---- Whole texts --------------------------------------------------------------------------

constexpr std::size_t count_only = SIZE_MAX;

struct convert_case {
    const char* what;
    std::string text;
    std::size_t room;  // count_only: out is null
    int result;
    std::u16string written;  // terminator included where one is written
};
void PrintTo(const convert_case& c, std::ostream* os) { *os << hex(c.text); }


const convert_case convert_cases[] = {
    {"empty text, counted", "", count_only, 0, u""},
    {"empty text, room 1: only the terminator", "", 1, 0, std::u16string(1, u'\0')},
    {"empty text, room 0: nothing", "", 0, 0, u""},
    {"room 0 writes nothing", "ab", 0, 0, u""},
    {"room runs out before the terminator", "ab", 2, 2, u"ab"},
    {"room for the terminator", "ab", 3, 2, std::u16string(u"ab\0", 3)},
    {"room to spare", "ab", 100, 2, std::u16string(u"ab\0", 3)},
    {"a and e-acute, counted", "a\xC3\xA9", count_only, 2, u""},
    {"a and e-acute", "a\xC3\xA9", 3, 2, std::u16string(u"a\x00E9\0", 3)},
    {"pair, counted", "\xF0\x9F\x98\x80", count_only, 2, u""},
    {"pair with room 1 is not split", "\xF0\x9F\x98\x80", 1, 0, u""},
    {"pair with room 2", "\xF0\x9F\x98\x80", 2, 2, u"\xD83D\xDE00"},
    {"pair with room 3", "\xF0\x9F\x98\x80", 3, 2, std::u16string(u"\xD83D\xDE00\0", 3)},
    {"pair after a letter, one unit of room left", "a\xF0\x9F\x98\x80" "b", 2, 1, u"a"},
    {"pair after a letter, room for the pair", "a\xF0\x9F\x98\x80" "b", 3, 3, u"a\xD83D\xDE00"},
    {"U+10000", "\xF0\x90\x80\x80", 3, 2, std::u16string(u"\xD800\xDC00\0", 3)},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", 3, 2, std::u16string(u"\xDBFF\xDFFF\0", 3)},
    {"U+FFFD", "\xEF\xBF\xBD", 2, 1, std::u16string(u"\xFFFD\0", 2)},
    {"U+FDD0", "\xEF\xB7\x90", 2, 1, std::u16string(u"\xFDD0\0", 2)},
    {"one unit per byte is always enough", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 11, 5,
     std::u16string(u"a\x00E9\x20AC\xD83D\xDE00\0", 6)},

    {"overlong NUL, counted", "\xC0\x80", count_only, -1, u""},
    {"overlong NUL", "\xC0\x80", 10, -1, u""},
    {"overlong NUL in three bytes", "\xE0\x80\x80", 10, -1, u""},
    {"U+D800", "\xED\xA0\x80", 10, -1, u""},
    {"U+FFFE", "\xEF\xBF\xBE", 10, -1, u""},
    {"U+FFFF", "\xEF\xBF\xBF", 10, -1, u""},
    {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", 10, -1, u""},
    {"U+110000", "\xF4\x90\x80\x80", 10, -1, u""},
    {"F5 lead", "\xF5\x80\x80\x80", 10, -1, u""},
    {"continuation byte first", "\x80" "abc", 10, -1, u""},
    {"continuation byte after a letter", "a\xBF", count_only, -1, u""},
    {"lead byte before the terminator", "\xC3", 10, -1, u""},
    {"lead byte before the terminator, counted", "\xC3", count_only, -1, u""},
    {"three-byte sequence cut by the terminator", "\xE2\x82", 10, -1, u""},
    {"four-byte sequence cut by the terminator", "\xF0\x9F\x98", 10, -1, u""},
    {"invalid in the middle", "abc\xC0\x80" "def", 20, -1, u""},
    {"invalid in the middle, counted", "abc\xC0\x80" "def", count_only, -1, u""},
    {"invalid after nine ASCII bytes", "abcdefghi\xFF", count_only, -1, u""},
    // Filling stops when the room is used up; what lies beyond is not looked at.
    {"invalid beyond the room", "ab\xC0\x80", 2, 2, u"ab"},
    {"invalid just inside the room", "ab\xC0\x80", 3, -1, u""},
};

class Convert : public testing::TestWithParam<convert_case> {};

TEST_P(Convert, GivesTheResultAndWritesOnlyWithinTheRoom) {
    const convert_case& c = GetParam();
    if (c.room == count_only) {
        EXPECT_EQ(utf8_to_utf16(nullptr, c.text.c_str(), 0), c.result) << hex(c.text);
        EXPECT_EQ(utf8_to_utf16(nullptr, c.text.c_str(), 1), c.result) << "capacity is not consulted";
        return;
    }
    std::vector<std::uint16_t> out(c.room + 4, untouched);
    EXPECT_EQ(utf8_to_utf16(out.data(), c.text.c_str(), c.room), c.result) << hex(c.text);
    for (std::size_t i = c.room; i < out.size(); ++i) EXPECT_EQ(out[i], untouched) << "written beyond the room at " << i;
    if (c.result < 0) return;
    const std::u16string got(out.begin(), out.begin() + c.written.size());
    EXPECT_EQ(hex16(got), hex16(c.written));
    for (std::size_t i = c.written.size(); i < c.room; ++i) EXPECT_EQ(out[i], untouched) << "unit " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, Convert, testing::ValuesIn(convert_cases), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(ConvertArguments, NullTextIsRefused) {
    std::uint16_t out[4];
    EXPECT_EQ(utf8_to_utf16(nullptr, nullptr, 0), -1);
    EXPECT_EQ(utf8_to_utf16(out, nullptr, 4), -1);
}

// The conversion takes runs of ASCII eight bytes at a time; every place a run can end, and every
// room, must give what one sequence at a time gives.
TEST(Convert, AsciiRunsEndingAnywhereAgreeWithTheReference) {
    const std::string inserts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC0\x80", "\x80", "\xF0\x9F\x98"};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string& insert : inserts) {
                std::string text(length, 'x');
                for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
                text.insert(at, insert);
                const auto expected = ref::convert(text);
                ASSERT_EQ(utf8_to_utf16(nullptr, text.c_str(), 0), expected ? int(expected->size()) : -1) << hex(text);
                for (std::size_t room = 0; room <= text.size() + 2; ++room) {
                    const ref::filled f = ref::fill(text, room);
                    std::vector<std::uint16_t> out(room + 1, untouched);
                    ASSERT_EQ(utf8_to_utf16(out.data(), text.c_str(), room), f.result) << hex(text) << " room " << room;
                    ASSERT_EQ(out[room], untouched);
                    if (f.result >= 0) {
                        ASSERT_EQ(hex16(std::u16string(out.begin(), out.begin() + f.written.size())), hex16(f.written));
                    }
                }
            }
        }
    }
}

// ---- Every sequence of up to four bytes -------------------------------------------------------

// Runs body(first, last) over [0, n) split among the machine's threads.
template <typename Body>
void in_parallel(unsigned n, Body body) {
    const unsigned threads = std::max(1u, std::min(n, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(body, n * t / threads, n * (t + 1) / threads);
    for (std::thread& th : pool) th.join();
}

// Mismatches found by worker threads, reported on the test's thread.
class findings {
public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> hold(lock_);
        if (++count_ <= 10) examples_ += what + "\n";
    }
    void expect_none() const {
        EXPECT_EQ(count_, 0u) << examples_;
    }

private:
    std::mutex lock_;
    unsigned long count_ = 0;
    std::string examples_;
};

std::string describe(const unsigned char* b, std::size_t n, std::size_t available) {
    return hex(std::string(reinterpret_cast<const char*>(b), n)) + " available " +
           (available == SIZE_MAX ? std::string("max") : std::to_string(available));
}

// Every code point from U+0001 to U+10FFFF and every surrogate, encoded by the reference
// encoder: accepted exactly when the reference accepts the code point, with its UTF-16 form, and
// refused on the first byte alone when the room is one byte short.
TEST(DecodeEverySequence, EncodedCodePointsDecodeToThemselves) {
    findings wrong;
    in_parallel(0x110000 / 0x100, [&](unsigned first, unsigned last) {
        ref::guarded_end memory;
        for (std::uint32_t cp = std::max(1u, first * 0x100); cp < last * 0x100; ++cp) {
            const ref::bytes b = ref::encode(cp);
            std::uint16_t units[2] = {untouched, untouched};
            const int r = utf8_decode_char(units, memory.put(b.data(), b.size()), b.size());
            if (ref::accepted_code_point(cp)) {
                const ref::units u = ref::utf16(cp);
                if (r != int(b.size()) || units[0] != u[0] || units[1] != (u.size() == 2 ? u[1] : untouched))
                    wrong.add("refused or misread: " + describe(b.data(), b.size(), b.size()));
            } else if (r != -1 || units[0] != untouched || units[1] != untouched) {
                wrong.add("accepted: " + describe(b.data(), b.size(), b.size()));
            }
            units[0] = units[1] = untouched;
            if (utf8_decode_char(units, memory.put(b.data(), 1), b.size() - 1) != -1 || units[0] != untouched)
                wrong.add("accepted without room: " + describe(b.data(), b.size(), b.size() - 1));
        }
    });
    wrong.expect_none();
}

// Every first byte with every continuation that the decoder may read, at every room from 0 to
// 4 and at the largest room. The readable memory ends where the sequence announced by the first
// byte ends (just after the first byte when the room does not cover it), so the outcome shown is
// that of every longer byte string that starts with these bytes: together these are all
// sequences of up to four bytes. Whatever is accepted must be the reference encoding of the code
// point decoded, and at each room that covers the sequences exactly as many are accepted as
// there are code points to accept.
TEST(DecodeEverySequence, AcceptsExactlyTheEncodingsOfAcceptedCodePoints) {
    constexpr std::size_t rooms[] = {0, 1, 2, 3, 4, SIZE_MAX};
    constexpr std::size_t room_count = sizeof rooms / sizeof rooms[0];
    std::atomic<unsigned long> accepted[room_count] = {};
    findings wrong;
    in_parallel(256 * 256, [&](unsigned first, unsigned last) {
        ref::guarded_end memory;
        unsigned long accepted_here[room_count] = {};
        for (unsigned head = first; head < last; ++head) {
            unsigned char bytes[4] = {static_cast<unsigned char>(head >> 8), static_cast<unsigned char>(head), 0, 0};
            const std::size_t need = announced(bytes[0]);
            const unsigned tails = need <= 2 ? 1 : need == 3 ? 256 : 65536;
            for (unsigned tail = 0; tail < tails; ++tail) {
                if (need == 3) bytes[2] = static_cast<unsigned char>(tail);
                if (need == 4) bytes[2] = static_cast<unsigned char>(tail >> 8), bytes[3] = static_cast<unsigned char>(tail);
                for (std::size_t k = 0; k < room_count; ++k) {
                    const std::size_t available = rooms[k];
                    // Short of the room the first byte alone is readable: once per first byte.
                    if (available < need && (bytes[1] != 0 || tail != 0)) continue;
                    const std::size_t readable = available >= need ? need : 1;
                    if (readable == 1 && bytes[1] != 0) continue;  // nothing more to vary
                    std::uint16_t units[2] = {untouched, untouched};
                    const int r = utf8_decode_char(units, memory.put(bytes, readable), available);
                    if (bytes[0] == 0) {
                        if (r != 0) wrong.add("NUL not the end: " + describe(bytes, readable, available));
                        continue;
                    }
                    if (r == -1) {
                        if (units[0] != untouched || units[1] != untouched)
                            wrong.add("refused but written: " + describe(bytes, readable, available));
                        continue;
                    }
                    if (r < 1 || r > int(readable)) {
                        wrong.add("bad length " + std::to_string(r) + ": " + describe(bytes, readable, available));
                        continue;
                    }
                    // Back to a code point from what was written, then to bytes again.
                    std::uint32_t cp = units[0];
                    if (units[1] != untouched) {
                        if (units[0] < 0xD800 || units[0] > 0xDBFF || units[1] < 0xDC00 || units[1] > 0xDFFF) {
                            wrong.add("not a pair: " + describe(bytes, readable, available));
                            continue;
                        }
                        cp = 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u);
                    }
                    const ref::bytes again = ref::encode(cp);
                    if (!ref::accepted_code_point(cp) || again.size() != std::size_t(r) ||
                        !std::equal(again.begin(), again.end(), bytes) ||
                        ref::utf16(cp).size() != (units[1] != untouched ? 2u : 1u))
                        wrong.add("accepted but not the encoding of an accepted code point: " +
                                  describe(bytes, readable, available));
                    else
                        ++accepted_here[k];
                }
            }
        }
        for (std::size_t k = 0; k < room_count; ++k) accepted[k] += accepted_here[k];
    });
    wrong.expect_none();
    const unsigned long all = 0x10FFFFul - 0x800 - 2;  // U+0001-U+10FFFF without surrogates, U+FFFE, U+FFFF
    EXPECT_EQ(accepted[0].load(), 0u) << "room 0";
    EXPECT_EQ(accepted[1].load(), 0x7Ful) << "room 1: ASCII only";
    EXPECT_EQ(accepted[2].load(), 0x7FFul) << "room 2: up to U+07FF";
    EXPECT_EQ(accepted[3].load(), 0xFFFFul - 0x800 - 2) << "room 3: up to U+FFFF";
    EXPECT_EQ(accepted[4].load(), all) << "room 4";
    EXPECT_EQ(accepted[5].load(), all) << "largest room";
}

// The tree's own codec (text/) and the module's decoder read every sequence of up to four bytes
// alike, the same code point from the same bytes, but for the two noncharacters U+FFFE and
// U+FFFF, which the codec accepts and the module refuses. As above, the sequences the first two
// bytes start stand for every longer text that starts with them.
TEST(DecodeEverySequence, TheTreesCodecAgreesButOnUFFFEAndUFFFF) {
    findings wrong;
    std::atomic<unsigned long> differing{0};
    in_parallel(256 * 256, [&](unsigned first, unsigned last) {
        ref::guarded_end memory;
        for (unsigned head = first; head < last; ++head) {
            unsigned char bytes[4] = {static_cast<unsigned char>(head >> 8), static_cast<unsigned char>(head), 0, 0};
            const std::size_t need = announced(bytes[0]);
            if (bytes[0] == 0 || (need == 1 && bytes[1] != 0)) continue;  // NUL ends the module's text
            const unsigned tails = need <= 2 ? 1 : need == 3 ? 256 : 65536;
            for (unsigned tail = 0; tail < tails; ++tail) {
                if (need == 3) bytes[2] = static_cast<unsigned char>(tail);
                if (need == 4) bytes[2] = static_cast<unsigned char>(tail >> 8), bytes[3] = static_cast<unsigned char>(tail);
                std::uint16_t units[2] = {0, 0};
                const int r = utf8_decode_char(units, memory.put(bytes, need), need);
                char32_t cp = 0;
                const std::size_t n = text::decode_utf8(std::string_view(reinterpret_cast<const char*>(bytes), need), 0, cp);
                const char32_t module_cp =
                    units[1] != 0 ? 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u) : units[0];
                if (r > 0 && (n != std::size_t(r) || cp != module_cp)) {
                    wrong.add("read otherwise: " + describe(bytes, need, need));
                } else if (r < 0 && n != 0) {
                    if (n == 3 && (cp == 0xFFFE || cp == 0xFFFF))
                        ++differing;
                    else
                        wrong.add("accepted by the codec alone: " + describe(bytes, need, need));
                }
            }
        }
    });
    wrong.expect_none();
    EXPECT_EQ(differing.load(), 2u);
}

// The rule for names that are not UTF-8 (text/): every name of one to three bytes has a spelling
// that gives its bytes back, that the module's decoder takes, and that shows each stray byte as
// one code point of the block, every other character as itself.
TEST(ShowEveryShortName, ComesBackFromItsSpellingWhichTheModuleTakes) {
    findings wrong;
    in_parallel(255, [&](unsigned first, unsigned last) {
        std::string name;
        for (unsigned a = first + 1; a <= last; ++a) {
            for (unsigned b = 0; b < 256; ++b) {
                for (unsigned c = 0; c < 256; ++c) {
                    if ((b == 0 && c != 0)) continue;  // a NUL ends the name: "a" alone stands for "a\0\0"
                    name.assign(1, static_cast<char>(a));
                    if (b) name += static_cast<char>(b);
                    if (c) name += static_cast<char>(c);
                    const std::u16string shown = text::shown_name(name);
                    std::string back;
                    if (!text::append_name_bytes(shown, back) || back != name) {
                        wrong.add("does not come back: " + hex(name));
                        continue;
                    }
                    std::string utf8;
                    if (!text::append_utf16_as_utf8(shown, utf8) || utf8_to_utf16(nullptr, utf8.c_str(), 0) != int(shown.size()))
                        wrong.add("spelling the module refuses: " + hex(name));
                    // Spelt byte by byte besides the stray bytes: the block's code points and the
                    // two noncharacters the module refuses.
                    const bool spelt_by_bytes = name.find("\xEE\x9E") != std::string::npos ||
                                                name.find("\xEE\x9F") != std::string::npos ||
                                                name.find("\xEF\xBF\xBE") != std::string::npos ||
                                                name.find("\xEF\xBF\xBF") != std::string::npos;
                    if (text::is_utf8(name) && !spelt_by_bytes && utf8 != name)
                        wrong.add("a UTF-8 name spelt otherwise: " + hex(name));
                }
            }
        }
    });
    wrong.expect_none();
}

// A spelling no listing gives names no file: the bytes it would stand for are spelt otherwise.
TEST(ShownNames, ASpellingNoListingGivesNamesNothing) {
    const struct {
        std::u16string spelling;
        const char* why;
    } cases[] = {
        {u"caf\uE7C3\uE7A9", "a valid sequence spelt as its bytes (\u00e9)"},
        {u"\uE7F0\uE79F\uE798\uE780", "U+1F600 spelt as its bytes"},
        {u"a\xD800", "a surrogate without its partner"},
        {u"\xDC00", "a low surrogate alone"},
        {u"\uFFFE", "a noncharacter the module refuses, as itself"},
    };
    for (const auto& c : cases) {
        std::string out = "kept";
        EXPECT_FALSE(text::append_name_bytes(c.spelling, out)) << c.why;
        EXPECT_EQ(out, "kept") << c.why;
    }
    // The block's own code points, as a name holds them, are spelt byte by byte; the code point
    // just below the block is itself.
    EXPECT_EQ(text::shown_name("\xEE\x9F\xBF"), u"\uE7EE\uE79F\uE7BF");
    EXPECT_EQ(text::shown_name("\xEE\x9D\xBF"), u"\uE77F");
    EXPECT_EQ(text::shown_name("caf\xE9"), u"caf\uE7E9");
    EXPECT_EQ(text::shown_name("\xEF\xBF\xBF"), u"\uE7EF\uE7BF\uE7BF");
}

// Every text of one to three bytes, and every four-byte text that starts a four-byte sequence,
// converted whole: counted, filled with room for one unit per byte and the terminator, and filled
// with room for exactly the units it needs (no terminator).
TEST(ConvertEveryShortText, AgreesWithTheReference) {
    findings wrong;
    auto check = [&](const unsigned char* bytes, std::size_t length) {
        char text[5] = {};
        std::memcpy(text, bytes, length);
        char16_t expected[4];
        std::size_t count;
        const int n = ref::convert_into(bytes, length, expected, count) ? int(count) : -1;
        const auto failed = [&](const char* what) { wrong.add(std::string(what) + ": " + hex(text)); };
        if (utf8_to_utf16(nullptr, text, 0) != n) return failed("count");
        std::uint16_t out[6] = {untouched, untouched, untouched, untouched, untouched, untouched};
        if (utf8_to_utf16(out, text, length + 1) != n) return failed("fill");
        if (n < 0) return;
        if (!std::equal(expected, expected + n, out) || out[n] != 0 || out[length + 1] != untouched) return failed("units");
        std::fill(std::begin(out), std::end(out), untouched);
        if (utf8_to_utf16(out, text, std::size_t(n)) != n || out[n] != untouched) failed("exact room");
    };
    in_parallel(255, [&](unsigned first, unsigned last) {
        unsigned char b[4];
        for (unsigned b0 = first + 1; b0 <= last; ++b0) {
            b[0] = static_cast<unsigned char>(b0);
            check(b, 1);
            for (unsigned b1 = 1; b1 < 256; ++b1) {
                b[1] = static_cast<unsigned char>(b1);
                check(b, 2);
                for (unsigned b2 = 1; b2 < 256; ++b2) {
                    b[2] = static_cast<unsigned char>(b2);
                    check(b, 3);
                    if (b0 < 0xF0 || b0 > 0xF4) continue;
                    for (unsigned b3 = 1; b3 < 256; ++b3) {
                        b[3] = static_cast<unsigned char>(b3);
                        check(b, 4);
                    }
                }
            }
        }
    });
    wrong.expect_none();
}

// A count that would not fit the result is refused rather than wrapped. The text lives in an
// anonymous mapping: 2^31 bytes of ASCII, which only a 64-bit process can hold.
TEST(ConvertHugeText, CountBeyondIntMaxIsRefused) {
#if defined(_WIN32) || SIZE_MAX <= 0xFFFFFFFFu
    GTEST_SKIP() << "needs a 64-bit address space";
#else
    const std::size_t size = std::size_t(INT_MAX) + 2;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    char* text = static_cast<char*>(p);
    std::memset(text, 'a', size - 1);
    text[size - 1] = '\0';
    EXPECT_EQ(utf8_to_utf16(nullptr, text, 0), -1) << "INT_MAX + 1 units";
    text[size - 2] = '\0';
    EXPECT_EQ(utf8_to_utf16(nullptr, text, 0), INT_MAX);
    munmap(p, size);
#endif
}

// ---- Public test vectors ----------------------------------------------------------------------

std::string vector_file(const char* name) { return std::string(CDROMS_TEST_VECTORS) + "/" + name; }

// The vector files are public data kept beside the project, not in it: without them, these
// tests are skipped and say which file is missing.
class public_vectors : public ::testing::Test {
protected:
    static void require(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            CDROMS_REQUIRE(std::ifstream(vector_file(name)).good(), "public test vector " << vector_file(name) << " is absent");
        }
    }
};

class DecoderStressFile : public public_vectors {
protected:
    void SetUp() override { require({"UTF-8-test.txt"}); }
};

class VectorCaseFile : public public_vectors {
protected:
    void SetUp() override { require({"flenniken-utf8tests.txt", "flenniken-utf8tests.bin"}); }
};

// All of `bytes` decoded by utf8_decode_char alone, each call told exactly how many bytes are
// left, from a block that holds nothing more; a NUL byte is taken as U+0000.
std::optional<std::u16string> decode_all(const std::string& bytes) {
    const std::unique_ptr<char[]> block(new char[std::max<std::size_t>(bytes.size(), 1)]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint16_t units[2] = {0, 0};
        const int r = utf8_decode_char(units, block.get() + i, bytes.size() - i);
        if (r < 0) return std::nullopt;
        if (r == 0) {
            out += u'\0';
            ++i;
            continue;
        }
        out += static_cast<char16_t>(units[0]);
        if (units[1] != 0) out += static_cast<char16_t>(units[1]);
        i += std::size_t(r);
    }
    return out;
}

// The same text as a C string, through utf8_to_utf16: it ends at its first NUL.
std::optional<std::u16string> convert_c_string(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\0'));
    const int n = utf8_to_utf16(nullptr, text.c_str(), 0);
    if (n < 0) return std::nullopt;
    std::u16string out(std::size_t(n) + 1, u'\xEEEE');
    if (utf8_to_utf16(reinterpret_cast<std::uint16_t*>(out.data()), text.c_str(), out.size()) != n || out[n] != 0)
        return u"<fill differs from count>";
    out.resize(std::size_t(n));
    return out;
}

// The stress-test file of lines of 79 characters, read line by line. It describes what a decoder
// should do in prose; the lines this decoder refuses are stated here, with the test number each
// belongs to. Every other line is accepted, 2.1.1 with its NUL among them.
struct stress_line {
    int line;
    const char* test;  // the number the line starts with; continuation lines start with blanks
};
const stress_line stress_refused[] = {
    {75, "2.1.5"},  {76, "2.1.6"},                                  // five and six bytes
    {82, "2.2.3"},                                                  // U+FFFF, refused here
    {83, "2.2.4"},  {84, "2.2.5"},  {85, "2.2.6"},                  // beyond U+10FFFF
    {93, "2.3.5"},                                                  // U+110000
    {102, "3.1.1"}, {103, "3.1.2"}, {105, "3.1.3"}, {106, "3.1.4"}, // unexpected continuation bytes
    {107, "3.1.5"}, {108, "3.1.6"}, {109, "3.1.7"}, {110, "3.1.8"},
    {114, ""},      {115, ""},      {116, ""},      {117, ""},      // 3.1.9: all 64 continuation bytes
    {124, ""},      {125, ""},                                      // 3.2.1: lonely two-byte leads
    {130, ""},                                                      // 3.2.2: lonely three-byte leads
    {135, ""},                                                      // 3.2.3: lonely four-byte leads
    {140, ""},                                                      // 3.2.4: five-byte leads
    {145, ""},                                                      // 3.2.5: six-byte leads
    {153, "3.3.1"}, {154, "3.3.2"}, {155, "3.3.3"}, {156, "3.3.4"}, // last continuation byte missing
    {157, "3.3.5"}, {158, "3.3.6"}, {159, "3.3.7"}, {160, "3.3.8"},
    {161, "3.3.9"}, {162, "3.3.10"},
    {169, ""},                                                      // 3.4: the incomplete ones together
    {175, "3.5.1"}, {176, "3.5.2"}, {177, "3.5.3"},                 // FE and FF
    {207, "4.1.1"}, {208, "4.1.2"}, {209, "4.1.3"}, {210, "4.1.4"}, // overlong "/"
    {211, "4.1.5"},
    {220, "4.2.1"}, {221, "4.2.2"}, {222, "4.2.3"}, {223, "4.2.4"}, // largest overlong values
    {224, "4.2.5"},
    {232, "4.3.1"}, {233, "4.3.2"}, {234, "4.3.3"}, {235, "4.3.4"}, // overlong NUL
    {236, "4.3.5"},
    {247, "5.1.1"}, {248, "5.1.2"}, {249, "5.1.3"}, {250, "5.1.4"}, // single surrogates
    {251, "5.1.5"}, {252, "5.1.6"}, {253, "5.1.7"},
    {257, "5.2.1"}, {258, "5.2.2"}, {259, "5.2.3"}, {260, "5.2.4"}, // paired surrogates
    {261, "5.2.5"}, {262, "5.2.6"}, {263, "5.2.7"}, {264, "5.2.8"},
    {288, "5.3.1"}, {289, "5.3.2"},                                 // U+FFFE and U+FFFF, refused here
};

// Lines whose quoted sample is one known text.
const std::pair<int, std::u16string> stress_samples[] = {
    {65, u"\x03BA\x1F79\x03C3\x03BC\x03B5"},  // kosme
    {71, std::u16string(1, u'\0')},
    {72, u"\x0080"},
    {73, u"\x0800"},
    {74, u"\xD800\xDC00"},
    {81, u"\x07FF"},
    {89, u"\xD7FF"},
    {90, u"\xE000"},
    {91, u"\xFFFD"},
    {92, u"\xDBFF\xDFFF"},
};

std::vector<std::string> stress_lines() {
    std::istringstream in(testing_support::read_whole(vector_file("UTF-8-test.txt")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(DecoderStressFile, EachLineHasTheStatedOutcome) {
    const std::vector<std::string> lines = stress_lines();
    ASSERT_EQ(lines.size(), 300u) << "not the 2015-08-28 file at " << vector_file("UTF-8-test.txt");
    std::set<int> refused;
    for (const stress_line& k : stress_refused) {
        refused.insert(k.line);
        const std::string& text = lines[k.line - 1];
        const std::string start = *k.test ? std::string(k.test) + " " : std::string("   ");
        ASSERT_EQ(text.rfind(start, 0), 0u) << "line " << k.line << ": " << text;
    }
    for (int n = 1; n <= int(lines.size()); ++n) {
        const bool expect_refused = refused.count(n) != 0;
        const std::string& text = lines[n - 1];
        EXPECT_EQ(!decode_all(text).has_value(), expect_refused) << "line " << n << ": " << text;
        if (text.find('\0') == std::string::npos) {
            EXPECT_EQ(!convert_c_string(text).has_value(), expect_refused) << "line " << n << ": " << text;
        }
    }
}

TEST_F(DecoderStressFile, SamplesDecodeToTheirCodePoints) {
    const std::vector<std::string> lines = stress_lines();
    ASSERT_EQ(lines.size(), 300u);
    for (const auto& [n, expected] : stress_samples) {
        const std::string& text = lines[n - 1];
        const std::size_t open = text.find('"'), close = text.rfind('"');
        ASSERT_LT(open, close) << "line " << n;
        const auto got = decode_all(text.substr(open + 1, close - open - 1));
        ASSERT_TRUE(got.has_value()) << "line " << n;
        EXPECT_EQ(hex16(*got), hex16(expected)) << "line " << n;
    }
    // The noncharacters U+FDD0-U+FDEF are accepted (5.3.3).
    std::u16string fdd0;
    for (char16_t c = 0xFDD0; c <= 0xFDEF; ++c) fdd0 += c;
    const std::string& line = lines[293 - 1];
    const auto got = decode_all(line.substr(line.find('"') + 1, 32 * 3));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(hex16(*got), hex16(fdd0));
}

// The cases file, num:valid:text, num:valid hex:bytes, num:invalid hex:bytes:..., and the same
// cases compiled to bytes, which must agree with it.
struct vector_case {
    std::string id;
    bool valid;
    std::string bytes;
};

std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string from_hex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    if (digits.size() % 2) throw std::runtime_error("odd hex: " + text);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<vector_case> vector_cases() {
    std::istringstream in(testing_support::read_whole(vector_file("flenniken-utf8tests.txt")));
    std::vector<vector_case> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string f; std::getline(parts, f, ':');) fields.push_back(f);
        if (fields.size() < 3) throw std::runtime_error("bad line: " + line);
        const std::string kind = trim(fields[1]);
        if (kind == "valid")
            cases.push_back({trim(fields[0]), true, fields[2]});
        else if (kind == "valid hex" || kind == "invalid hex")
            cases.push_back({trim(fields[0]), kind == "valid hex", from_hex(fields[2])});
        else
            throw std::runtime_error("bad kind: " + line);
    }
    return cases;
}

TEST_F(VectorCaseFile, CompiledFileAgreesWithTheCasesRead) {
    const std::vector<vector_case> cases = vector_cases();
    std::istringstream in(testing_support::read_whole(vector_file("flenniken-utf8tests.bin")));
    std::size_t i = 0;
    for (std::string line; std::getline(in, line); ++i) {
        ASSERT_LT(i, cases.size());
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        EXPECT_EQ(line.substr(0, a), cases[i].id);
        EXPECT_EQ(line.substr(a + 1, b - a - 1), cases[i].valid ? "valid" : "invalid") << cases[i].id;
        EXPECT_EQ(hex(line.substr(b + 1)), hex(cases[i].bytes)) << cases[i].id;
    }
    EXPECT_EQ(i, cases.size());
}

TEST_F(VectorCaseFile, EachCaseHasItsOutcome) {
    // The file calls U+FFFE and U+FFFF valid; they are refused here.
    const std::set<std::string> refused_here = {"8.2", "26.0", "26.1", "36.9", "36.9.1"};
    // As C strings these end at their first NUL, before the byte that makes them invalid.
    const std::set<std::string> valid_before_nul = {"37.3"};

    const std::vector<vector_case> cases = vector_cases();
    ASSERT_GT(cases.size(), 200u);
    std::set<std::string> seen;
    for (const vector_case& c : cases) {
        if (refused_here.count(c.id)) {
            EXPECT_TRUE(c.valid) << c.id;
            seen.insert(c.id);
        }
        const bool valid = c.valid && !refused_here.count(c.id);
        EXPECT_EQ(decode_all(c.bytes).has_value(), valid) << c.id << ": " << hex(c.bytes);
        const bool valid_as_c_string = valid || valid_before_nul.count(c.id);
        const auto converted = convert_c_string(c.bytes);
        EXPECT_EQ(converted.has_value(), valid_as_c_string) << c.id << ": " << hex(c.bytes);
        if (converted && valid) {
            const std::u16string whole = *decode_all(c.bytes);
            EXPECT_EQ(hex16(*converted), hex16(whole.substr(0, whole.find(u'\0')))) << c.id;
        }
    }
    EXPECT_EQ(seen, refused_here);
}

// ---- Texts longer than a block ---------------------------------------------------------------

// The conversion takes longer texts in blocks; texts of many shapes must give, at every room,
// what one sequence at a time gives. Each is ASCII, then mostly one kind of sequence, so that
// runs of it cross every place where a block can end, with others mixed in, then ASCII again;
// one text in three has a fault, where the run ends or anywhere (inside another sequence
// too). Every unit written before the result is
// the reference's, nothing after them is touched, and nothing past the terminator is read.
TEST(ConvertLongerTexts, AgreeWithTheReferenceAtEveryRoom) {
    const std::string good[] = {"a", "/", "\xC3\xA9", "\xDF\xBF", "\xE2\x82\xAC", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    const std::string bad[] = {"\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF\xBE",
                               "\xEF\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80",
                               "\xBF", "\xFF", "\xC3", "\xE2\x82", "\xF0\x9F\x98"};
    std::mt19937 random(2026);
    ref::guarded_end memory;
    std::vector<std::uint16_t> out;
    for (int round = 0; round < 3000; ++round) {
        const std::string& most = good[random() % std::size(good)];
        std::string text(random() % 40, 'x');
        const std::size_t length = text.size() + random() % 120;
        while (text.size() < length) text += random() % 4 ? most : good[random() % std::size(good)];
        const std::size_t run_end = text.size();
        text.append(random() % 4 ? random() % 40 : 0, 'y');
        if (random() % 3 == 0)
            text.insert(random() % 2 ? run_end : random() % (text.size() + 1), bad[random() % std::size(bad)]);
        const char* at = memory.put(reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1);

        const auto expected = ref::convert(text);
        ASSERT_EQ(utf8_to_utf16(nullptr, at, 0), expected ? int(expected->size()) : -1) << hex(text);
        for (std::size_t room = 0; room <= text.size() + 1; ++room) {
            const ref::filled f = ref::fill(text, room);
            out.assign(room + 1, untouched);
            ASSERT_EQ(utf8_to_utf16(out.data(), at, room), f.result) << hex(text) << " room " << room;
            ASSERT_EQ(hex16(std::u16string(out.begin(), out.begin() + f.written.size())), hex16(f.written))
                << hex(text) << " room " << room;
            for (std::size_t i = f.written.size(); i <= room; ++i)
                ASSERT_EQ(out[i], untouched) << hex(text) << " room " << room << " unit " << i;
        }
    }
}

}  // namespace
