// Reading files of a disc: the one-shot source, the stream's block limits, and the question the
// stream asks while a read fails.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "plugins/cdroms/disc_stream.h"
#include "plugins/cdroms/item_impl.h"
#include "plugins/cdroms/volume_identity.h"
#include "testing/disc_images.h"
#include "testing/fault_allocator.h"
#include "testing/machine_world.h"
#include "testing/requirements.h"
#include "testing/test_host.h"

namespace {

using cdroms::block_stream;
using cdroms::item;
using cdroms::item_impl;
using cdroms::stream_source;
using testing_support::machine_world;
using testing_support::test_host;

const char* const question_text = "Please, insert disc labeled '%1' into drive '%2' and click OK.";

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// CD-ROM drive D: with the disc DATA_01: docs/a.txt (ten digits) and blocks.bin (three 2048-byte
// blocks and a half).
class disc_stream_test : public ::testing::Test {
protected:
    void SetUp() override {
        disc = world.disc("data");
        machine_world::write_file(disc + "/docs/a.txt", "0123456789");
        blocks = pattern(3 * 2048 + 1024);
        machine_world::write_file(disc + "/blocks.bin", blocks);
        world.cdrom('D', disc, std::string("DATA_01"));
    }
    void TearDown() override {
        testing_support::stop_failing_allocations();
        platform::linux_calls::reset();
        for (block_stream* s : streams) s->release();
    }

    block_stream* open(const char* path) {
        item* file = new item_impl(QFileInfo(QString::fromUtf8(path)), &host);
        stream_source* source = file->open();
        file->release();
        block_stream* s = source ? source->open() : nullptr;
        if (source) source->release();
        if (s) streams.push_back(s);
        return s;
    }

    machine_world world;
    test_host host;
    std::string disc;
    std::string blocks;
    std::vector<block_stream*> streams;
};

TEST_F(disc_stream_test, a_source_opens_one_stream_only) {
    item* file = new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host);
    stream_source* source = file->open();
    ASSERT_NE(source, nullptr);
    block_stream* s = source->open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(source->open(), nullptr);
    source->release();  // the stream does not depend on its source
    file->release();
    EXPECT_STREQ(s->name(), "a.txt");
    EXPECT_EQ(s->block_size(), 1u);
    EXPECT_EQ(s->size(), 10);
    s->release();
}

TEST_F(disc_stream_test, a_source_whose_open_threw_is_spent) {
    item* missing = new item_impl(QFileInfo(QStringLiteral("D:/docs/missing.txt")), &host);
    stream_source* source = missing->open();
    ASSERT_NE(source, nullptr);  // nothing is looked up before the source opens
    EXPECT_THROW(source->open(), std::exception);
    machine_world::write_file(disc + "/docs/missing.txt", "now here");
    EXPECT_EQ(source->open(), nullptr);
    source->release();
    missing->release();

    item* file = new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host);
    source = file->open();
    testing_support::fail_allocation_after(0);
    EXPECT_THROW(source->open(), std::bad_alloc);
    testing_support::stop_failing_allocations();
    EXPECT_EQ(source->open(), nullptr);
    source->release();
    file->release();
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(disc_stream_test, drives_and_directories_have_no_content) {
    item* d = new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host);
    item* docs = new item_impl(QFileInfo(QStringLiteral("D:/docs")), &host);
    EXPECT_EQ(d->open(), nullptr);
    EXPECT_EQ(docs->open(), nullptr);
    d->release();
    docs->release();
}

TEST_F(disc_stream_test, reads_obey_the_block_limits) {
    block_stream* s = open("D:/blocks.bin");
    ASSERT_NE(s, nullptr);
    // Room for the largest read there is; reads beyond the end of the file touch none of it.
    const std::size_t room = 0xFFFFFFFFull;
    void* mapped = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* buffer = static_cast<char*>(mapped);
    const struct {
        std::uint32_t block_size;
        std::uint64_t first;
        std::uint32_t count;
        bool ok;
    } cases[] = {
        // One read moves at most 0xFFFFFFFF bytes.
        {2048, 0, 2097151, true},
        {2048, 0, 2097152, false},
        {0xFFFFFFFFu, 1, 1, true},
        {0xFFFFFFFFu, 0, 2, false},
        {0x80000000u, 1, 1, true},
        {2048, 1000, 2097151, true},  // beyond the end: nothing is read, nothing is written
        // It starts anywhere a signed 64-bit offset reaches, past 4 GiB too.
        {2048, 2097152, 0, true},
        {1, 0x100000000ull, 0, true},
        {0x80000000u, 2, 0, true},
        {1, 0x7FFFFFFFFFFFFFFFull, 0, true},
        {1, 0x8000000000000000ull, 0, false},
        {1, ~0ull, 1, false},
        {2048, 0x7FFFFFFFFFFFFFFFull / 2048, 0, true},
        {2048, 0x7FFFFFFFFFFFFFFFull / 2048 + 1, 0, false},
        {0xFFFFFFFFu, 0x7FFFFFFFFFFFFFFFull / 0xFFFFFFFFu + 1, 0, false},
    };
    for (const auto& c : cases) {
        s->set_block_size(c.block_size);
        EXPECT_EQ(s->read(c.first, buffer, c.count), c.ok)
            << "block size " << c.block_size << ", first " << c.first << ", count " << c.count;
    }
    EXPECT_TRUE(host.questions.empty());
    ::munmap(mapped, room);
}

TEST_F(disc_stream_test, a_block_is_read_from_its_own_offset) {
    block_stream* s = open("D:/blocks.bin");
    s->set_block_size(2048);
    std::string buffer(2048, '\0');
    ASSERT_TRUE(s->read(2, &buffer[0], 1));
    EXPECT_EQ(buffer, blocks.substr(4096, 2048));
    EXPECT_EQ(s->size(), 3 * 2048 + 1024);  // whatever the block size

    // The last block is short: the bytes there are the file's, the rest is left alone.
    std::string last(2048, '#');
    ASSERT_TRUE(s->read(3, &last[0], 1));
    EXPECT_EQ(last.substr(0, 1024), blocks.substr(6144));
    EXPECT_EQ(last.substr(1024), std::string(1024, '#'));

    std::string beyond(2048, '#');
    EXPECT_TRUE(s->read(4, &beyond[0], 1));
    EXPECT_TRUE(s->read(1000, &beyond[0], 1));
    EXPECT_EQ(beyond, std::string(2048, '#'));

    s->set_block_size(1);
    char ten[16] = {};
    block_stream* a = open("D:/docs/a.txt");
    EXPECT_TRUE(a->read(0, ten, 16));
    EXPECT_EQ(std::string(ten, 10), "0123456789");
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(disc_stream_test, a_block_size_of_zero_reads_nothing) {
    block_stream* s = open("D:/blocks.bin");
    s->set_block_size(0);
    EXPECT_EQ(s->block_size(), 0u);
    char buffer[16] = {};
    EXPECT_FALSE(s->read(0, buffer, 1));
    EXPECT_FALSE(s->read(5, buffer, 0));
    EXPECT_TRUE(host.questions.empty());
    s->set_block_size(4);
    EXPECT_TRUE(s->read(1, buffer, 1));
    EXPECT_EQ(std::string(buffer, 4), blocks.substr(4, 4));
}

TEST_F(disc_stream_test, the_stream_is_named_by_the_last_part_of_its_path) {
    EXPECT_STREQ(open("D:/docs/a.txt")->name(), "a.txt");
    machine_world::write_file(disc + "/top.txt", "x");
    EXPECT_STREQ(open("D:/top.txt")->name(), "top.txt");
}

// Linux lets a name hold a backslash; the system reads one as a separator and would open
// another file, so such a file is not opened at all.
TEST_F(disc_stream_test, a_name_holding_a_backslash_opens_nothing) {
    machine_world::write_file(disc + "/docs/back\\slash.txt", "the file listed");
    machine_world::write_file(disc + "/docs/back/slash.txt", "another file");
    stream_source* source = new cdroms::file_stream_source(QByteArray("D:/docs/back\\slash.txt"), &host);
    EXPECT_THROW(source->open(), std::exception);
    source->release();
}

TEST_F(disc_stream_test, the_size_of_a_file_beyond_four_gibibytes_is_exact) {
    const int f = ::open((disc + "/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::pwrite(f, "!", 1, 5'000'000'000LL), 1);
    ::close(f);
    EXPECT_EQ(open("D:/huge.bin")->size(), 5'000'000'001LL);
}

// What the user is asked while reads fail, for each kind of label.
TEST_F(disc_stream_test, the_question_names_the_label_and_the_drive) {
    const struct {
        char letter;
        const char* directory;
        platform::machine::label_t label;
    } discs[] = {
        {'E', "empty label", std::string()},
        {'F', "unreadable", std::nullopt},
        {'G', "percent", std::string("%2 and %1")},
        {'H', "accents", std::string("\xC3\x89t\xC3\xA9 2026")},
        {'I', "lone surrogate", std::string("AB\xED\xA0\x80" "CD")},  // as libblkid writes one
    };
    for (const auto& d : discs) {
        const std::string directory = world.disc(d.directory);
        machine_world::write_file(directory + "/f", "x");
        world.cdrom(d.letter, directory, d.label);
    }
    host.translations["No label"] = "Sans \xC3\xA9tiquette";

    const struct {
        const char* path;
        char letter;
        std::string question;
    } cases[] = {
        {"D:/docs/a.txt", 'D', "Please, insert disc labeled 'DATA_01' into drive 'D:' and click OK."},
        {"E:/f", 'E', "Please, insert disc labeled '' into drive 'E:' and click OK."},
        {"F:/f", 'F', "Please, insert disc labeled 'Sans \xC3\xA9tiquette' into drive 'F:' and click OK."},
        {"G:/f", 'G', "Please, insert disc labeled '%2 and %1' into drive 'G:' and click OK."},
        {"H:/f", 'H', "Please, insert disc labeled '\xC3\x89t\xC3\xA9 2026' into drive 'H:' and click OK."},
        {"I:/f", 'I', "Please, insert disc labeled 'AB\xEF\xBF\xBD" "CD' into drive 'I:' and click OK."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        block_stream* s = open(c.path);
        ASSERT_NE(s, nullptr);
        platform::machine::take_disc_out(c.letter);
        host.questions.clear();
        char byte;
        EXPECT_FALSE(s->read(0, &byte, 1));  // no answers scripted: the user gives up
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0], c.question);
    }
}

TEST_F(disc_stream_test, a_translation_of_no_label_is_inserted_as_text) {
    world.cdrom('F', world.disc("unreadable"), std::nullopt);
    machine_world::write_file(world.root() + "/discs/unreadable/f", "x");
    host.translations["No label"] = "%2 %1 %% %s";
    block_stream* s = open("F:/f");
    platform::machine::take_disc_out('F');
    char byte;
    EXPECT_FALSE(s->read(0, &byte, 1));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "Please, insert disc labeled '%2 %1 %% %s' into drive 'F:' and click OK.");
}

TEST_F(disc_stream_test, null_translations_of_no_label_and_the_question_are_asked_in_english) {
    world.cdrom('F', world.disc("unreadable"), std::nullopt);
    machine_world::write_file(world.root() + "/discs/unreadable/f", "x");
    host.null_translations = {"No label", question_text};
    block_stream* s = open("F:/f");
    platform::machine::take_disc_out('F');
    char byte;
    EXPECT_FALSE(s->read(0, &byte, 1));
    EXPECT_EQ(host.questions,
              std::vector<std::string>{"Please, insert disc labeled 'No label' into drive 'F:' and click OK."});
}

TEST_F(disc_stream_test, the_question_is_translated_anew_for_every_failed_read) {
    block_stream* s = open("D:/docs/a.txt");
    platform::machine::take_disc_out('D');
    host.answers = {true, true, false};
    int asked = 0;
    host.while_asking = [&](const std::string&) {
        host.translations[question_text] = "Disque '%1' dans '%2', essai " + std::to_string(++asked);
    };
    char byte;
    EXPECT_FALSE(s->read(0, &byte, 1));
    EXPECT_EQ(host.questions, (std::vector<std::string>{
                                  "Please, insert disc labeled 'DATA_01' into drive 'D:' and click OK.",
                                  "Disque 'DATA_01' dans 'D:', essai 1",
                                  "Disque 'DATA_01' dans 'D:', essai 2",
                              }));
}

TEST_F(disc_stream_test, a_disc_put_back_while_asked_is_read_as_if_never_gone) {
    block_stream* s = open("D:/blocks.bin");
    s->set_block_size(2048);
    std::string buffer(2048, '\0');
    ASSERT_TRUE(s->read(0, &buffer[0], 1));

    platform::machine::take_disc_out('D');
    host.answers = {true, true};
    host.while_asking = [&](const std::string&) {
        if (host.questions.size() == 2) platform::machine::put_disc_back('D');
    };
    ASSERT_TRUE(s->read(2, &buffer[0], 1));
    EXPECT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(buffer, blocks.substr(4096, 2048));
}

TEST_F(disc_stream_test, another_disc_in_the_drive_is_asked_away) {
    block_stream* s = open("D:/docs/a.txt");
    const std::string other = world.disc("other");
    machine_world::write_file(other + "/docs/a.txt", "abcdefghij");
    platform::machine::take_disc_out('D');
    platform::machine::insert_disc('D', other, std::string("OTHER"));
    host.answers = {true, true};
    host.while_asking = [&](const std::string&) {
        if (host.questions.size() == 2) platform::machine::insert_disc('D', disc, std::string("DATA_01"));
    };
    char ten[10];
    ASSERT_TRUE(s->read(0, ten, 10));
    EXPECT_EQ(std::string(ten, 10), "0123456789");
    EXPECT_EQ(host.questions.size(), 2u);
}

// A file replaced under its name while the disc was out is another file: none of its bytes are
// handed over as the opened file's, and the user is asked again for the same disc.
TEST_F(disc_stream_test, a_file_replaced_while_its_disc_was_out_is_asked_away) {
    block_stream* s = open("D:/blocks.bin");
    s->set_block_size(2048);
    std::string buffer(2048, '\0');
    ASSERT_TRUE(s->read(0, &buffer[0], 1));
    platform::machine::take_disc_out('D');
    // The disc's directory is put aside whole, so that the file itself is never renamed (which
    // would move its change time on and make it another file).
    const std::string kept = disc + ".kept";
    host.while_asking = [&](const std::string&) {
        if (host.questions.size() > 1) return;
        ASSERT_EQ(::rename(disc.c_str(), kept.c_str()), 0);
        machine_world::write_file(disc + "/blocks.bin", std::string(blocks.size(), 'X'));
        platform::machine::put_disc_back('D');
    };
    host.answers = {true, true, false};
    EXPECT_FALSE(s->read(1, &buffer[0], 1));
    EXPECT_EQ(host.questions, std::vector<std::string>(3, "Please, insert disc labeled 'DATA_01' into drive 'D:' and click OK."));

    // The file itself comes back: the read goes on with its bytes.
    platform::machine::take_disc_out('D');
    std::filesystem::remove_all(disc);
    ASSERT_EQ(::rename(kept.c_str(), disc.c_str()), 0);
    platform::machine::put_disc_back('D');
    ASSERT_TRUE(s->read(1, &buffer[0], 1));
    EXPECT_EQ(buffer, blocks.substr(2048, 2048));
}

// read() says nothing of how much it read, so a host copying a file that shrinks or grows meanwhile
// asks size() again: it follows the file.
TEST_F(disc_stream_test, the_size_follows_the_file_while_it_is_read) {
    block_stream* s = open("D:/blocks.bin");
    EXPECT_EQ(s->size(), static_cast<std::int64_t>(blocks.size()));
    ASSERT_EQ(::truncate((disc + "/blocks.bin").c_str(), 2048), 0);
    EXPECT_EQ(s->size(), 2048);
    ASSERT_EQ(::truncate((disc + "/blocks.bin").c_str(), 5000), 0);
    EXPECT_EQ(s->size(), 5000);
}

// A failing medium can hand over part of a block before it fails: the block is then read again
// whole from its own offset, never passed off as read.
TEST_F(disc_stream_test, a_read_that_stops_short_is_retried_from_the_blocks_offset) {
    block_stream* s = open("D:/blocks.bin");
    s->set_block_size(2048);
    static int calls;
    calls = 0;
    platform::linux_calls::calls().pread = [](int fd, void* b, size_t n, off_t o) -> ssize_t {
        switch (calls++) {
            case 0: return ::pread(fd, b, n / 2, o);  // half a block, then the medium fails
            case 1: errno = EIO; return -1;
            default: return ::pread(fd, b, n, o);
        }
    };
    host.answers = {true};
    std::string buffer(2048, '\0');
    ASSERT_TRUE(s->read(1, &buffer[0], 1));
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(buffer, blocks.substr(2048, 2048));
}

// A read that gives less than asked before the end of the file is read on, with no question; one
// that reaches the end is the end, found with no read more.
TEST_F(disc_stream_test, short_reads_read_on_to_the_end_the_system_reports_and_no_further) {
    static std::size_t piece;
    static int reads;
    const struct {
        const char* what;
        std::size_t piece;  // the most one read gives
        std::uint64_t first;
        std::uint32_t count;
        int reads;
    } cases[] = {
        {"the last blocks in one read", 1 << 20, 2, 4, 1},
        {"a few bytes a read, inside the file", 1000, 0, 2, 5},
        {"a few bytes a read, to the end", 1000, 2, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block_stream* s = open("D:/blocks.bin");
        s->set_block_size(2048);
        piece = c.piece;
        reads = 0;
        platform::linux_calls::calls().pread = [](int fd, void* b, size_t n, off_t o) -> ssize_t {
            ++reads;
            return ::pread(fd, b, std::min(n, piece), o);
        };
        const std::size_t n = std::size_t(c.count) * 2048;
        const std::string whole = blocks.substr(std::min<std::size_t>(c.first * 2048, blocks.size()), n);
        std::string buffer(n, '?');
        EXPECT_TRUE(s->read(c.first, &buffer[0], c.count));
        EXPECT_EQ(buffer.substr(0, whole.size()), whole);
        EXPECT_EQ(buffer.substr(whole.size()), std::string(n - whole.size(), '?'));
        EXPECT_EQ(reads, c.reads);
        EXPECT_TRUE(host.questions.empty());
        platform::linux_calls::reset();
    }
}

// Data that ends before the end of the file (an image cut short inside the file, a medium that
// stops answering) is no end of the file: the read fails, the user is asked, and Cancel gives
// false; once the data is whole again, OK reads the block whole. Only the end the system reports
// ends a read early.
TEST_F(disc_stream_test, data_that_ends_before_the_file_does_is_a_failed_read) {
    // The Linux file's data, as the reads find it, ends at this offset.
    static off_t data_ends;
    const auto cut_pread = [](int fd, void* b, size_t n, off_t o) -> ssize_t {
        if (o >= data_ends) return 0;
        return ::pread(fd, b, std::min<size_t>(n, static_cast<size_t>(data_ends - o)), o);
    };
    const struct {
        const char* what;
        std::uint32_t block_size;
        std::uint64_t first;
        std::uint32_t count;
        off_t data_ends;
    } cases[] = {
        {"nothing at all of the block", 2048, 2, 1, 4096},
        {"half the block", 2048, 1, 1, 3072},
        {"one byte short", 2048, 1, 1, 4095},
        {"half the last, partial block", 2048, 3, 1, 6144 + 512},
        {"blocks after the first", 2048, 0, 3, 2048},
        {"a byte at a time", 1, 100, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block_stream* s = open("D:/blocks.bin");
        s->set_block_size(c.block_size);
        const std::size_t n = std::size_t(c.count) * c.block_size;
        const std::size_t offset = c.first * c.block_size;
        const std::string whole = blocks.substr(offset, n);
        data_ends = c.data_ends;
        platform::linux_calls::calls().pread = cut_pread;
        host.questions.clear();
        host.answers = {false};
        std::string buffer(n, '?');
        EXPECT_FALSE(s->read(c.first, &buffer[0], c.count));
        EXPECT_EQ(host.questions.size(), 1u);
        // The data comes whole while the user looks: OK reads the range from its start.
        host.questions.clear();
        host.answers = {true};
        host.while_asking = [](const std::string&) { platform::linux_calls::reset(); };
        buffer.assign(n, '?');
        EXPECT_TRUE(s->read(c.first, &buffer[0], c.count));
        EXPECT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(buffer.substr(0, whole.size()), whole);
        EXPECT_EQ(buffer.substr(whole.size()), std::string(n - whole.size(), '?'));  // past the end: untouched
        host.while_asking = nullptr;
    }
}

TEST_F(disc_stream_test, a_file_that_cannot_be_opened_throws_and_logs_nothing) {
    for (const char* path : {"D:/docs/missing.txt", "D:/docs", "Q:/a.txt"}) {
        cdroms::stream_source* source = new cdroms::file_stream_source(QByteArray(path), &host);
        EXPECT_THROW(source->open(), std::exception) << path;
        source->release();
    }
    EXPECT_TRUE(host.log_lines.empty());
}

TEST(volume_identity, the_drive_and_label_of_a_path) {
    machine_world world;
    world.cdrom('D', world.disc("labelled"), std::string("DATA_01"));
    world.cdrom('E', world.disc("empty"), std::string());
    world.cdrom('F', world.disc("out"), std::string("GONE"));
    platform::machine::take_disc_out('F');
    world.cdrom('G', world.disc("bom"), std::string("\xEF\xBB\xBF" "BOM"));

    const struct {
        const char* path;
        const char* drive;
        bool read;
        const char* label;
    } cases[] = {
        {"D:/x/y.bin", "D:", true, "DATA_01"}, {"E:/x", "E:", true, ""}, {"F:/x", "F:", false, ""},
        {"1:/x", "1:", false, ""},             {"Q:", "Q:", false, ""},
        {"G:/x", "G:", true, "\xEF\xBB\xBF" "BOM"},  // a leading U+FEFF is part of the label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QString drive = QStringLiteral("untouched");
        QString label;
        cdroms::read_volume_identity(c.path, drive, label);
        EXPECT_EQ(drive.toStdString(), c.drive);
        EXPECT_EQ(!label.isNull(), c.read);
        EXPECT_EQ(label.toStdString(), c.label);
    }
    for (const char* bad : {"", "/x/y", "D", "DD:/x"}) {
        QString drive = QStringLiteral("untouched");
        QString label = QStringLiteral("kept");
        EXPECT_THROW(cdroms::read_volume_identity(bad, drive, label), std::exception) << bad;
        EXPECT_EQ(drive, QStringLiteral("untouched"));
        EXPECT_EQ(label, QStringLiteral("kept"));
    }
}

TEST(volume_identity, the_older_family_reads_the_label_in_the_local_code_page) {
    machine_world world;
    world.cdrom('D', world.disc("labelled"), std::string("DATA_01"));
    platform::machine::choose_family(platform::machine::family::windows_9x);
    QString drive;
    QString label;
    cdroms::read_volume_identity("D:/x", drive, label);
    platform::machine::choose_family(platform::machine::family::nt);
    EXPECT_EQ(label.toStdString(), "DATA_01");
    EXPECT_EQ(drive.toStdString(), "D:");
}

// An audio CD without a title is asked for by the host's word for an audio CD; one with a title
// by its title.
TEST_F(disc_stream_test, an_audio_cd_is_asked_for_by_its_title_or_the_translated_audio_cd) {
    CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
    machine_world::write_file(world.root() + "/a.bin", pattern(100 * 2352));
    host.translations["Audio CD"] = "CD audio";
    const struct {
        const char* sheet_head;
        const char* label;
    } cases[] = {{"", "CD audio"}, {"TITLE \"Chansons\"\n", "Chansons"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        machine_world::write_file(world.root() + "/a.cue",
                                  std::string(c.sheet_head) + "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        platform::machine::attach_image_drive('E', world.root() + "/a.cue");
        block_stream* s = open("E:/Track 01.wav");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(static_cast<cdroms::disc_stream*>(s)->label().toStdString(), c.label);
        platform::machine::detach_drive('E');
    }
}

// A disc image whose file system is killed while a stream reads it is a disc gone: the read
// fails, the question comes with the image's label, and OK mounts the image again and reads on.
TEST_F(disc_stream_test, a_killed_image_file_system_is_asked_for_and_mounted_again_at_ok) {
    CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
    const std::string tree = world.disc("image tree");
    const std::string big = pattern(16 << 20);
    machine_world::write_file(tree + "/big.bin", big);
    const std::string image = world.root() + "/killed.iso";
    testing_support::make_iso(tree, image, "KILLED");
    platform::machine::attach_image_drive('E', image);
    block_stream* s = open("E:/big.bin");
    ASSERT_NE(s, nullptr);
    s->set_block_size(2048);
    std::string buffer(2048, '\0');
    ASSERT_TRUE(s->read(0, &buffer[0], 1));

    const std::string driver = std::string("cdroms-imagefs\0--direct", 23) + '\0' + image + '\0';
    const std::vector<pid_t> drivers = testing_support::processes_naming(driver);
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);
    for (int i = 0; i < 1000 && !testing_support::processes_naming(driver).empty(); ++i) ::usleep(5000);
    host.answers = {true};
    // Far past what the kernel read ahead of the first block: the read reaches the file system.
    const std::uint32_t far = (12 << 20) / 2048;
    ASSERT_TRUE(s->read(far, &buffer[0], 1)) << host.questions.size() << " questions; log: "
                                               << (host.log_lines.empty() ? "" : host.log_lines.back());
    EXPECT_EQ(buffer, big.substr(std::size_t(far) * 2048, 2048));
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "Please, insert disc labeled 'KILLED' into drive 'E:' and click OK.");
    EXPECT_TRUE(platform::machine::disc_in('E'));
}

}  // namespace
