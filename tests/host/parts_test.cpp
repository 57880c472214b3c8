// The shell's own parts, without the module: how typed lines split into words, how paths are
// read, the options, the host services and the progress line.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include "host/shell/console_host.h"
#include "host/shell/dispatcher.h"
#include "host/support/options.h"
#include "host/shell/progress.h"
#include "host/support/text.h"
#include "host/support/tree_path.h"
#include "host/shell/wildcards.h"
#include "host/shell/words.h"
#include "testing/files.h"

namespace {

using namespace shell;

// Quoted and bare pieces that touch make one word: a'b c'"d" is ab cd. A pair of empty quotes
// still makes a word, and # opens a comment only where a word would start, so a#b stays whole.
// Inside double quotes a backslash escapes the quote and itself, while \n there remains two
// characters.
TEST(words, SplitAsTyped) {
    const struct {
        std::string line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ls\t  D:/docs  ", {"ls", "D:/docs"}},
        {"cat 'Été 2026/a b.txt'", {"cat", "Été 2026/a b.txt"}},
        {"cat \"say \\\"hi\\\" \\\\ \\n\"", {"cat", "say \"hi\" \\ \\n"}},
        {"cat Été\\ 2026/x", {"cat", "Été 2026/x"}},
        {"cat a'b c'\"d\"", {"cat", "ab cd"}},
        {"cat '' x", {"cat", "", "x"}},
        {"ls # the rest is a comment", {"ls"}},
        {"cat a#b", {"cat", "a#b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(split_words(c.line, words, error)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    // An unclosed quote of either kind, or a backslash with nothing after it, makes the whole line
    // fail, and the error must say something.
    for (const char* bad : {"cat 'open", "cat \"open", "cat trailing\\"}) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(split_words(bad, words, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// The patterns run parallel to the words, one for each. A word without a live wildcard gets an
// empty pattern, which tells it apart from one to be matched. In a word that has one, the quoted
// wildcards are put in brackets to stand for themselves: 'a*'b? becomes a[*]b?, where only the
// question mark still matches freely.
TEST(words, WildcardsQuotedOrEscapedAreThemselves) {
    const struct {
        std::string line;
        std::vector<std::string> patterns;
    } cases[] = {
        {"ls *.txt plain", {"", "*.txt", ""}},
        {"ls '*.txt' \\?x \"[a]\"", {"", "", "", ""}},
        {"ls 'a*'b? c\\[d]*", {"", "a[*]b?", "c[[]d]*"}},
        {"ls \"Été *\"/*", {"", "Été [*]/*"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words, patterns;
        std::string error;
        ASSERT_TRUE(split_words(c.line, words, patterns, error)) << c.line;
        EXPECT_EQ(patterns, c.patterns) << c.line;
    }
}

// Matching goes by characters, not bytes, so one question mark takes the two bytes of é. A name
// that begins with a dot is matched only by a pattern that begins with a dot, and the pattern must
// cover the name to its end.
TEST(wildcards, MatchAsAShellMatchesNames) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "a.txt", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"a*b*c", "aXbYbc", true},
        {"a*b*c", "aXbYb", false},
        {"?.txt", "é.txt", true},  // one character, two bytes
        {"??.txt", "é.txt", false},
        {"[ab].txt", "b.txt", true},
        {"[!ab].txt", "b.txt", false},
        {"[^ab].txt", "c.txt", true},
        {"[a-c]*", "beta", true},
        {"[a-c]*", "delta", false},
        {"[]x]", "]", true},
        {"[é-ë]", "ê", true},
        {"[*]", "*", true},
        {"[*]", "a", false},
        {"a[", "a[", true},  // never closed: a '[' of its own
        {"*", ".hidden", false},
        {"?hidden", ".hidden", false},
        {".*", ".hidden", true},
        {"", "", true},
        {"*", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    // Many stars against a long name that fails at its end: answered at once, not after trying
    // every way of sharing the name among them.
    EXPECT_FALSE(wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(250, 'a')));
    // The same pattern with a b at the end of the name must match, so the quick refusal above
    // can't come from giving up on long names.
    EXPECT_TRUE(wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(250, 'a') + "b"));
    EXPECT_FALSE(wildcard_match("*.TXT", "a.txt"));
    // The third argument makes letter case not count, and this holds for ranges too: [A-C] then
    // takes b.
    EXPECT_TRUE(wildcard_match("*.TXT", "a.txt", true));
    EXPECT_TRUE(wildcard_match("[A-C]x", "bx", true));
}

// quote_word and split_words must be inverses: whatever is quoted splits back into exactly one
// word with the same bytes. The empty word is the edge case, since without quotes it would vanish
// from the line.
TEST(words, QuotedWordsSplitBackWhole) {
    for (const std::string word : {"plain", "Été 2026", "a'b\"c\\d", "#start", "tab\there", "", "new\nline"}) {
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(split_words("cat " + quote_word(word), words, error)) << word;
        EXPECT_EQ(words, (std::vector<std::string>{"cat", word}));
    }
    // A word with nothing special in it comes back without added quotes.
    EXPECT_EQ(quote_word("docs/a.txt"), "docs/a.txt");
}

// Unlike split_words, split_partial accepts an open quote, since the line is still being typed.
// current is the last word with its quoting removed, while current_start is the byte offset in the
// raw line where that word begins, its quote included. For cd "D:/music the start is 3, the place
// of the quote. After a trailing space the current word is empty and starts at the end of the
// line.
TEST(words, PartialLineForCompletion) {
    const struct {
        std::string line;
        std::vector<std::string> before;
        std::string current;
        std::size_t start;
    } cases[] = {
        {"", {}, "", 0},
        {"ca", {}, "ca", 0},
        {"cat ", {"cat"}, "", 4},
        {"cat D:/mu", {"cat"}, "D:/mu", 4},
        {"cd \"D:/music/Été 2", {"cd"}, "D:/music/Été 2", 3},
        {"cd D:/Été\\ 2", {"cd"}, "D:/Été 2", 3},
        {"cp a.txt ", {"cp", "a.txt"}, "", 9},
    };
    for (const auto& c : cases) {
        const partial_line p = split_partial(c.line);
        EXPECT_EQ(p.before, c.before) << c.line;
        EXPECT_EQ(p.current, c.current) << c.line;
        EXPECT_EQ(p.current_start, c.start) << c.line;
    }
}

// Climbing stops at the top, which holds the drives, so any surplus of .. still reads as a single
// slash. A drive is recognised at the start of the text or once the path has climbed to the top:
// ../../D:/docs reaches D:, while ./a: is an entry named a: in docs. Empty text means the current
// place, and backslashes separate like slashes.
TEST(tree_path, ReadFromWhereTheUserIs) {
    const location docs = {"D:", "docs"};
    const struct {
        std::string text;
        std::string read;
    } cases[] = {
        {"a.txt", "D:/docs/a.txt"},
        {"./notes//todo.txt", "D:/docs/notes/todo.txt"},
        {"..", "D:/"},
        {"../..", "/"},
        {"../../../..", "/"},
        {"/", "/"},
        {"", "D:/docs"},
        {"e:", "E:/"},
        {"E:/x/../y", "E:/y"},
        {"/f:/z", "F:/z"},
        {"../../D:/docs", "D:/docs"},
        {"./a:", "D:/docs/a:"},
        {"Été 2026", "D:/docs/Été 2026"},
        {"back\\slash", "D:/docs/back/slash"},
        {"D:docs", "D:/docs"},
        {"e:\\x\\y", "E:/x/y"},
    };
    for (const auto& c : cases) {
        location out;
        std::string error;
        EXPECT_TRUE(parse_location(c.text, docs, out, error)) << c.text << ": " << error;
        EXPECT_EQ(location_text(out), c.read) << c.text;
    }
    // Directly under the top only a drive can stand, so /docs fails, and so does /D:/../x, which
    // climbs out of D: before naming x. Broken or overlong UTF-8 and a doubled colon are refused
    // as well.
    for (const std::string bad : {"/docs", "/D:/../x", "bad\xc3", "\xc0\xaf", "E::", "E::/x"}) {
        location out;
        std::string error;
        EXPECT_FALSE(parse_location(bad, docs, out, error)) << bad;
    }
}

// The directory ends at the first ",label=" and the label takes all the rest. So /x,y,label=A,
// B,label=C gives the directory /x,y and the label "A, B,label=C": commas may stand in both.
// Letters are stored in upper case, and an option's value may follow as its own word or after an
// equals sign.
TEST(options, DiscsAndValues) {
    options o;
    std::string error;
    ASSERT_TRUE(parse_options({"--disc", "d:=/x,y,label=A, B,label=C", "--disc=E:=rel", "--lang=fr_CA", "--log", "l",
                               "--no-machine-drives", "--eject-after-bytes", "1048576", "cp", "--disc", "z"},
                              o, error))
        << error;
    ASSERT_EQ(o.discs.size(), 2u);
    EXPECT_EQ(o.discs[0].letter, 'D');
    EXPECT_EQ(o.discs[0].directory, "/x,y");
    EXPECT_EQ(o.discs[0].label, "A, B,label=C");
    EXPECT_EQ(o.discs[1].letter, 'E');
    EXPECT_EQ(o.discs[1].directory, "rel");
    EXPECT_EQ(o.discs[1].label, "");
    EXPECT_EQ(o.lang, "fr_CA");
    EXPECT_EQ(o.log_file, "l");
    EXPECT_FALSE(o.machine_drives);
    EXPECT_EQ(o.eject_after_bytes, 1048576u);
    // The command starts at the first word that is not an option; what follows is its own.
    EXPECT_EQ(o.command, (std::vector<std::string>{"cp", "--disc", "z"}));

    // A bare -- ends the options, so --help becomes the command and the help flag stays off. The
    // same o is passed in again, so parse_options must replace the earlier command, not add to it.
    ASSERT_TRUE(parse_options({"--", "--help"}, o, error));
    EXPECT_EQ(o.command, std::vector<std::string>{"--help"});
    EXPECT_FALSE(o.help);

    // Two discs clash even when their letters differ only in case, as D: and d: do. A label must
    // be UTF-8, a language can't carry path parts, and a byte count that is negative or too large
    // for 64 bits is refused, not wrapped.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--disc"},
             {"--disc", "D:"},
             {"--disc", "D:="},
             {"--disc", "1:=/x"},
             {"--disc", "D:=/x,label=\xff"},
             {"--disc", "D:=/a", "--disc", "d:=/b"},
             {"--lang", "f"},
             {"--lang", "fr/../../x"},
             {"--eject-after-bytes", "-1"},
             {"--eject-after-bytes", "99999999999999999999"},
             {"--log="},
             {"-x"}}) {
        EXPECT_FALSE(parse_options(bad, o, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

// Zero means "not a drive". The colon and one closing slash are optional, but anything more, such
// as D:/x, makes it a path and is refused.
TEST(options, DriveLetters) {
    EXPECT_EQ(parse_drive_letter("D:"), 'D');
    EXPECT_EQ(parse_drive_letter("d"), 'D');
    EXPECT_EQ(parse_drive_letter("e:/"), 'E');
    for (const char* bad : {"", "D:/x", "DD", "1:", ":"}) EXPECT_EQ(parse_drive_letter(bad), 0) << bad;
}

TEST(text, ControlCharactersAreShownNotSent) {
    EXPECT_EQ(printable("Été 日本語"), "Été 日本語");
    EXPECT_EQ(printable("a\x1b[2Jb"), "a\\x1B[2Jb");
    EXPECT_EQ(printable("tab\tnl\ndel\x7f"), "tab\\x09nl\\x0Adel\\x7F");
    EXPECT_EQ(printable("c1\xc2\x9b"), "c1\\u009B");
    EXPECT_EQ(printable("bad\xff\xc3"), "bad\\xFF\\xC3");
    EXPECT_EQ(printable("\xed\xa0\x80"), "\\xED\\xA0\\x80");  // a surrogate is not UTF-8
    EXPECT_TRUE(is_utf8("Été"));
    EXPECT_FALSE(is_utf8("\xc0\x80"));  // overlong
    EXPECT_FALSE(is_utf8("\xf4\x90\x80\x80"));  // beyond U+10FFFF
    EXPECT_EQ(character_count("Été 日本"), 6u);
    // Width counts terminal columns: the four characters up to the space take one each and the two
    // ideographs two each, so six characters make eight columns. A combining mark adds none, and a
    // stray byte counts as one.
    EXPECT_EQ(display_width("Été 日本"), 8u);
    EXPECT_EQ(display_width("e\xcc\x81"), 1u);  // e and a combining acute
    EXPECT_EQ(display_width("\xff"), 1u);
}

// What Tab completes to when several words match: their shared beginning, whole characters only.
TEST(text, CompletionSharesWholeCharactersOnly) {
    // Comparing bytes alone could stop inside a character, so the shared part is cut back to the
    // last whole one. For é (C3 A9) and è (C3 A8) the shared C3 is dropped again and caf remains.
    const struct {
        std::vector<std::string> words;
        const char* prefix;
    } cases[] = {
        {{"docs/", "dossier"}, "do"},
        {{"caf\xC3\xA9 noir", "caf\xC3\xA9 au lait"}, "caf\xC3\xA9 "},
        {{"caf\xC3\xA9", "caf\xC3\xA8"}, "caf"},                        // é and è share their lead byte
        {{"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE8\xAA\x9E"}, "\xE6\x97\xA5"},  // 日本, 日語: 日 whole
        {{"\xE6\x97\xA5", "\xE6\x97\xA6"}, ""},                        // 日 and 旦 share two bytes of three
        {{"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80?"}, "\xF0\x9F\x98\x80"},
        {{"same", "same"}, "same"},
    };
    for (const auto& c : cases) EXPECT_EQ(common_prefix(c.words), c.prefix) << printable(c.words.front());
    EXPECT_EQ(common_prefix({}), "");
}

// Gives each test a temporary log file of its own, which is handed to the console_host under test
// and read back through logged().
class services : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
    }
    void TearDown() override { std::fclose(log_); }
    // Flushes before moving back, since the lines may still sit in the stream's buffer and C
    // requires a flush or a reposition between writing and reading.
    std::string logged() {
        std::fflush(log_);
        std::rewind(log_);
        std::string text;
        // c is an int so that EOF stays distinct from a byte of value 0xFF.
        for (int c; (c = std::fgetc(log_)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    std::FILE* log_ = nullptr;
};

// translate returns bare pointers that callers may keep, so this checks their lifetime as much as
// the words. before is fetched with no catalogue loaded, and must still read the same after one is
// loaded and a thousand more texts have been asked for.
TEST_F(services, TranslationsFromTheCatalogue) {
    console_host host(log_, false);
    const char* before = host.translate("CD/DVD Drives");
    EXPECT_STREQ(before, "CD/DVD Drives");
    ASSERT_TRUE(host.use_catalogue(CDROMS_FRENCH_CATALOGUE));
    // A failed load must leave the catalogue in use untouched: the French expected below still
    // comes from the first one.
    EXPECT_FALSE(host.use_catalogue("/no/such/catalogue.qm"));

    const struct {
        const char* english;
        const char* french;
    } cases[] = {
        {"CD/DVD Drive", "Lecteur CD/DVD"},
        {"No label", "Sans étiquette"},
        {"Audio CD", "CD audio"},
        {"Please, insert disc labeled '%1' into drive '%2' and click OK.",
         "Veuillez insérer le disque nommé « %1 » dans le lecteur « %2 » puis cliquer sur OK."},
        {"Not in the catalogue", "Not in the catalogue"},
    };
    // Collects addresses, not contents. At the end there must be as many as there are cases, so no
    // two texts may share a buffer.
    std::set<const char*> pointers;
    for (const auto& c : cases) {
        const std::string english = c.english;  // the module's text may be gone after the call
        const char* t = host.translate(english.c_str());
        EXPECT_STREQ(t, c.french);
        pointers.insert(t);
        // Asked again, the same text at the same place.
        EXPECT_EQ(host.translate(c.english), t);
    }
    // Many more texts later, every pointer handed out still holds its text.
    for (int i = 0; i < 1000; ++i) host.translate(("text " + std::to_string(i)).c_str());
    EXPECT_STREQ(before, "CD/DVD Drives");
    EXPECT_STREQ(host.translate("No label"), "Sans étiquette");
    EXPECT_EQ(pointers.size(), std::size(cases));
    // A null text gives an empty string, never a null pointer.
    EXPECT_STREQ(host.translate(nullptr), "");
}

// Each message ends its own line: a line feed is added where one is lacking and not doubled where
// one is present. A null message writes nothing at all, not even an empty line.
TEST_F(services, LogLinesGoWhereTold) {
    console_host host(log_, false);
    host.log("Exception in plugins/cdroms/cdroms.cpp(12): bad allocation\n");
    host.log("no line feed");
    host.log(nullptr);
    EXPECT_EQ(logged(), "Exception in plugins/cdroms/cdroms.cpp(12): bad allocation\nno line feed\n");
}

// ask must return false without waiting for input. before_question still runs, exactly once, but
// command_at_question must not be reached. The %n%s in the text is there to be treated as plain
// characters, not as a format.
TEST_F(services, WithoutTerminalEveryQuestionIsCancel) {
    console_host host(log_, false);
    int before = 0;
    host.before_question = [&] { ++before; };
    host.command_at_question = [](const std::vector<std::string>&) -> bool {
        ADD_FAILURE() << "no command runs without a terminal";
        return true;
    };
    EXPECT_FALSE(host.ask("Please, insert disc labeled '%n%s' into drive 'D:' and click OK."));
    EXPECT_EQ(before, 1);
}

// The arguments are bytes done, total, bytes per second and bar cells. 512 of 2048 is 25%, which
// fills one cell of four. A total of zero counts as complete, which also avoids a division by
// zero.
TEST(progress, LineShowsBytesPercentageAndSpeed) {
    EXPECT_EQ(progress_line(0, 0, 0, 10), "[##########] 100%  0 B / 0 B  0 B/s");
    EXPECT_EQ(progress_line(512, 2048, 1536.0 * 1024 * 1024, 4), "[#...]  25%  512 B / 2.0 KiB  1.5 GiB/s");
    EXPECT_EQ(progress_line(3 << 20, 3 << 20, 10, 4), "[####] 100%  3.0 MiB / 3.0 MiB  10 B/s");
    EXPECT_EQ(byte_text(4294967296.0), "4.0 GiB");
    // A figure never shows four digits before its unit changes.
    EXPECT_EQ(byte_text(1016.1 * 1024 * 1024), "0.99 GiB");
    EXPECT_EQ(byte_text(999), "999 B");
    // The unit changes at 1000, not at 1024: 1000 / 1024 is 0.977, shown as 0.98 KiB, while 999
    // still shows as bytes.
    EXPECT_EQ(byte_text(1000), "0.98 KiB");
    // 1023.9 KiB would round to four digits, so it moves up a unit: 1023.9 / 1024 is 0.9999, shown
    // as 1.0 MiB.
    EXPECT_EQ(byte_text(1023.9 * 1024), "1.0 MiB");
}

// The total is 40 MiB throughout. In the first case 30 MiB remain at 1.0 MiB/s, hence ETA 0:30. As
// columns run short, the time left goes first, then the elapsed time, then the speed. The name
// outlives those and may be shortened with an ellipsis, and the percentage is the last to stay.
// The bar takes the room left over, up to 40 cells.
TEST(progress, TheWholeLineFitsTheTerminal) {
    const std::uint64_t mib = 1 << 20;
    const struct {
        std::uint64_t done;
        double speed;
        double seconds;
        int columns;
        std::string name;
        std::string line;
    } cases[] = {
        {10 * mib, 1.0 * mib, 10, 80, "",
         "[######..................]  25%  10.0 MiB / 40.0 MiB  1.0 MiB/s  0:10  ETA 0:30"},
        {10 * mib, 1.0 * mib, 10, 200, "",
         "[##########..............................]  25%  10.0 MiB / 40.0 MiB  1.0 MiB/s  0:10  ETA 0:30"},
        // No speed yet, no time left; too narrow for a bar.
        {0, 0, 0, 40, "", "  0%  0 B / 40.0 MiB  0 B/s  0:00"},
        // The file is named; what does not fit goes a whole figure at a time, never cut from its unit.
        {10 * mib, 1.0 * mib, 10, 80, "large.bin",
         "[###..........]  25%  10.0 MiB / 40.0 MiB  1.0 MiB/s  0:10  ETA 0:30  large.bin"},
        {0, 0, 0, 40, "large.bin", "  0%  0 B / 40.0 MiB  0 B/s  large.bin"},
        {10 * mib, 245.6 * mib, 10, 40, "large.bin", " 25%  10.0 MiB / 40.0 MiB  large.bin"},
        {10 * mib, 1.0 * mib, 10, 40, "日本語の長い名前のファイル.bin", " 25%  10.0 MiB / 40.0 MiB  日本語の長…"},
        {40 * mib, 4.0 * mib, 3725, 20, "large.bin", "[############] 100%"},
        {40 * mib, 4.0 * mib, 3725, 12, "large.bin", "100%"},
    };
    for (const auto& c : cases) {
        const std::string line = progress_text(c.done, 40 * mib, c.speed, c.seconds, c.columns, c.name);
        EXPECT_EQ(line, c.line) << c.columns << " " << c.name;
        // Strictly less: one column always stays free, so a line for 80 columns takes at most 79.
        // Width is used, not length, because the Japanese name takes two columns for each
        // ideograph or kana.
        EXPECT_LT(display_width(line), static_cast<std::size_t>(c.columns));
    }
}


// The texts of one context as the catalogue has them: source and translation.
std::map<std::string, std::string> catalogue_of(const std::string& wanted) {
    std::map<std::string, std::string> texts;
    QFile file(CDROMS_SOURCE_DIR "/host/support/translations/cdroms_fr.ts");
    // A file that can't be opened gives an empty map, which the callers must check, or every text
    // would be reported as missing.
    if (!file.open(QIODevice::ReadOnly)) return texts;
    QXmlStreamReader xml(&file);
    std::string context, source;
    while (!xml.atEnd()) {
        // False here means the reader met an end tag, not the end of the file. Going round again
        // climbs out of that element and on to the next one; atEnd() ends the loop, on a parse
        // error too.
        if (!xml.readNextStartElement()) continue;
        // The format puts a context's name before its messages and a message's source before its
        // translation, so the last values read are the ones that belong to the translation at
        // hand.
        if (xml.name() == QStringLiteral("name")) context = xml.readElementText().toStdString();
        if (xml.name() == QStringLiteral("source")) source = xml.readElementText().toStdString();
        if (xml.name() == QStringLiteral("translation") && context == wanted) {
            // The attribute has to be read first, because readElementText moves the reader on to
            // the closing tag, where there are no attributes.
            const bool unfinished = xml.attributes().value("type") == QStringLiteral("unfinished");
            const std::string translation = xml.readElementText().toStdString();
            // An unfinished translation is stored as empty, so that the callers count it the same
            // as one that isn't there.
            texts[source] = unfinished ? std::string() : translation;
        }
    }
    return texts;
}

// The C++ string literals in `code`, adjacent ones joined ("a" "b" is "ab"), escapes read.
std::vector<std::string> literals_in(const std::string& code) {
    std::vector<std::string> found;
    bool joining = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '\'') {  // a character literal, such as '"'
            // The search for the closing quote starts past the content, two characters on, or
            // three after a backslash. Otherwise the quote inside '\'' would be taken for the end,
            // and the one in '"' would open a string.
            i = code.find('\'', i + (code[i + 1] == '\\' ? 3 : 2));
            joining = false;
            continue;
        }
        if (code[i] != '"') {
            // Only white space, line breaks included, may stand between two literals that join.
            // Any other character, such as a comma, makes the next literal a text of its own.
            if (!std::isspace(static_cast<unsigned char>(code[i]))) joining = false;
            continue;
        }
        std::string text;
        for (++i; i < code.size() && code[i] != '"'; ++i) {
            if (code[i] != '\\') {
                text += code[i];
                continue;
            }
            const char escaped = code[++i];
            // Only \n and \t are turned into what they stand for. Any other escaped character
            // stands for itself, which is right for an escaped quote or backslash.
            text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        }
        if (joining)
            found.back() += text;
        else
            found.push_back(text);
        // Set only after a literal has been stored, so found.back() above always has an element to
        // extend.
        joining = true;
    }
    return found;
}

// The first argument of the call whose '(' is at `open`: up to its ',' or ')'.
std::string first_argument(const std::string& code, std::size_t open) {
    // Counts the parentheses opened inside the argument; commas count only at depth 0, and quoted
    // text is skipped whole. For f(g(a, b), c) the comma after a is met at depth 1 and passed
    // over, the inner parenthesis brings the depth back to 0, and the next comma ends the
    // argument: g(a, b).
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open + 1; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if ((c == ')' && depth-- == 0) || (c == ',' && depth == 0)) {
            return code.substr(open + 1, i - open - 1);
        }
    }
    // The code ran out before the argument closed. An empty string holds no literals, so the
    // callers find nothing to check.
    return std::string();
}

// Every text the shell looks up in its catalogue (shell_text, the "said" helpers around it, the
// commands' summaries, the errors of a line's words) has its translation there: a text added in the code and not in the
// catalogue would show in English among French ones.
TEST(shell_texts, EveryOneIsInTheCatalogueWithItsTranslation) {
    const std::map<std::string, std::string> catalogue = catalogue_of(shell_catalogue_context);
    ASSERT_FALSE(catalogue.empty()) << "the catalogue cannot be read";
    std::set<std::string> missing;
    // A text with no entry and one whose translation is empty are both missing. The set keeps a
    // text used several times in one file from being reported more than once.
    const auto check = [&](const std::string& text, const std::string& where) {
        const auto found = catalogue.find(text);
        if (found == catalogue.end() || found->second.empty()) missing.insert(where + ": \"" + text + "\"");
    };
    // The errors split_words gives (error = "...") are shown through shell_text too.
    // What it says before it has a host comes from catalogue_text(shell_catalogue_context, ...).
    const std::regex lookup(R"(\b(shell_text|said_?)\(|\bcatalogue_text\(shell_catalogue_context,|\berror = (?="))");
    std::size_t texts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CDROMS_SOURCE_DIR "/host/shell")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string code = testing_support::read_whole(entry.path().string());
        const std::string file = entry.path().filename().string();
        for (auto at = std::sregex_iterator(code.begin(), code.end(), lookup); at != std::sregex_iterator(); ++at) {
            // The last character of the match, whichever alternative matched: the parenthesis of
            // shell_text(, the comma after the context in catalogue_text, or the space before the
            // quote of an error assignment, whose lookahead leaves the quote unread. In each case
            // the text wanted begins at open + 1.
            const std::size_t open = static_cast<std::size_t>(at->position() + at->length() - 1);
            // 15 is the length of "catalogue_text(". This alternative has no capture group, so it
            // must be told from an error assignment by its text.
            const bool early = at->str().compare(0, 15, "catalogue_text(") == 0;
            // An empty first group that isn't early means an error assignment. Those count only in
            // words.cpp, the source of split_words' errors; in other files they are passed over.
            if ((*at)[1].length() == 0 && !early && file != "words.cpp") continue;
            // An assignment has no closing parenthesis to stop at, so it is taken up to the
            // semicolon that ends its line. Calls go through first_argument.
            const std::string argument =
                (*at)[1].length() == 0 && !early ? code.substr(open + 1, code.find(";\n", open) - open - 1)
                                                 : first_argument(code, open);
            std::vector<std::string> found = literals_in(argument);
            // A text kept in a constant of its own: "const char* const help_footer = ...;".
            std::smatch name;
            const std::string trimmed = std::regex_replace(argument, std::regex(R"(^\s+|\s+$)"), "");
            // Only a bare name in lower case and underscores is looked up, and only in the same
            // file. A variable with no such constant adds no text, so its wording isn't checked
            // here.
            if (found.empty() && std::regex_match(trimmed, name, std::regex(R"([a-z_]+)"))) {
                const std::size_t defined = code.find("const char* const " + trimmed + " =");
                if (defined != std::string::npos)
                    found = literals_in(code.substr(defined, code.find(";\n", defined) - defined));
            }
            for (const std::string& text : found) {
                check(text, file);
                // Counts the texts examined, not the missing ones. Without the check on it below,
                // a directory with no matching sources would let the test pass having looked at
                // nothing.
                ++texts;
            }
        }
    }
    // Summaries reach the catalogue from the command table and not through a lookup written in the
    // code, so the search above can't find them.
    for (const command& each : all_commands()) check(each.summary, std::string("help of ") + each.name);
    check(CDROMS_DISC_OPTIONS_HELP, "the --disc options' help");
    EXPECT_GT(texts, 0u) << "the sources were not read";
    // One failure for each text, so a single run lists everything still to be translated.
    for (const std::string& each : missing) ADD_FAILURE() << "not translated: " << each;
}

// The same of the support pieces' own messages (support_text): both programs show them.
TEST(support_texts, EveryOneIsInTheCatalogueWithItsTranslation) {
    // These messages live under a context of their own, so a translation in the shell's context
    // doesn't count for them.
    const std::map<std::string, std::string> catalogue = catalogue_of(support_catalogue_context);
    ASSERT_FALSE(catalogue.empty()) << "the catalogue cannot be read";
    const std::regex lookup(R"(\bsupport_text\()");
    std::set<std::string> missing;
    std::size_t texts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CDROMS_SOURCE_DIR "/host/support")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string code = testing_support::read_whole(entry.path().string());
        for (auto at = std::sregex_iterator(code.begin(), code.end(), lookup); at != std::sregex_iterator(); ++at) {
            const std::size_t open = static_cast<std::size_t>(at->position() + at->length() - 1);
            // Only literals written in the call's first argument are seen. A call that passes a
            // variable yields none, and neither does the definition of support_text itself, which
            // the pattern would match as well.
            for (const std::string& text : literals_in(first_argument(code, open))) {
                const auto found = catalogue.find(text);
                if (found == catalogue.end() || found->second.empty())
                    missing.insert(entry.path().filename().string() + ": \"" + text + "\"");
                ++texts;
            }
        }
    }
    // Fails when no literal was found at all, so that a moved directory or a renamed function
    // can't pass for a complete catalogue.
    EXPECT_GT(texts, 0u) << "the sources were not read";
    for (const std::string& each : missing) ADD_FAILURE() << "not translated: " << each;
}

}  // namespace
