// The module as a host meets it, opened by the hosts' own loader, on the machine of the platform
// contract: the same cases on the Linux stand-in and on Windows, where only the machine is each
// backend's own.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/loader/module.h"
#include "platform/platform.h"
#include "testing/test_host.h"
#include "tests/platform_contract/world.h"
#include "tests/utf8_file/reference.h"

namespace module_contract {
namespace {

using cdroms::block_stream;
using cdroms::item;
using cdroms::item_enum;
using cdroms::stream_source;
using module_loader::owned;
using testing_support::test_host;

constexpr std::int64_t gib = std::int64_t(1) << 30;
const char* const insert_disc = "Please, insert disc labeled '%1' into drive '%2' and click OK.";

std::u16string utf16(const std::string& utf8) { return utf8_reference::convert(utf8).value(); }

std::string ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Where a host finds the module: on Windows beside the program, with the DLLs it imports; on
// Linux where the build made it.
std::string module_path() {
#ifdef _WIN32
    return module_loader::module_beside_program();
#else
    return CDROMS_MODULE_PATH;
#endif
}

// Name and kind of every entry an enumerator hands out, "b/" for a directory.
std::vector<std::string> listing(item* container) {
    owned<item_enum> entries(container->children());
    if (!entries) return {"<null>"};
    std::vector<std::string> out;
    while (owned<item> entry{entries->next()}) out.push_back(std::string(entry->name()) + (entry->is_container() ? "/" : ""));
    return out;
}

std::string pattern(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 131 + (i >> 11));
    return content;
}

// The contract's machine with the module loaded on it, and the root handed to one host.
class module_test : public ::testing::Test {
protected:
    void SetUp() override {
        // Opened, its three exports found, and load() answered true.
        ASSERT_NO_THROW(module.emplace(module_path()));
        root = module->root(&host);
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override {
        root.reset();
        module.reset();  // unload(), then the module closed
    }

    // The item of the drive whose name ends in " D:", taken from the root's children.
    owned<item> drive(char letter, item* from = nullptr) {
        owned<item_enum> drives((from ? from : root.get())->children());
        const std::string suffix = std::string(" ") + letter + ":";
        while (owned<item> d{drives ? drives->next() : nullptr}) {
            const std::string name = d->name();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return d;
        }
        return nullptr;
    }

    // The item at `path` below drive K:'s case directory, found a name at a time; null when any
    // name on the way finds nothing.
    owned<item> at(const std::string& path) { return below(drive('K'), case_name() + "/" + path); }

    static owned<item> below(owned<item> from, const std::string& path) {
        std::size_t start = 0;
        while (from && start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            from.reset(from->find(path.substr(start, end - start).c_str()));
            start = end + 1;
        }
        return from;
    }

    std::string case_name() const { return ascii(machine.disc_dir().substr(3)); }
    // K:\case\a\b for "a/b".
    std::u16string system_path(const std::string& path) const {
        std::u16string out = machine.disc_dir() + u"\\" + utf16(path);
        for (char16_t& c : out)
            if (c == u'/') c = u'\\';
        return out;
    }
    // Files and directories below the case directory, their parents made as needed.
    void mkdir(const std::string& path) {
        for (std::size_t end = path.find('/'); end != std::string::npos; end = path.find('/', end + 1))
            machine.make_directory(system_path(path.substr(0, end)));
        machine.make_directory(system_path(path));
    }
    void write(const std::string& path, const std::string& bytes, std::int64_t offset = 0) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) mkdir(path.substr(0, slash));
        machine.write_file(system_path(path), bytes, offset);
    }

    contract::world machine;
    std::optional<module_loader::loaded_module> module;
    test_host host;
    owned<item> root;
};

// The runs on the older system family say so (CDROMS_SYSTEM_FAMILY=older), so that they are
// known to have been made there. The module's own test of the word: the NT family's build
// numbers stay below 0x8000; the older family's word has that bit set, or under the emulator
// its version in the high half (0x040A08AE).
TEST_F(module_test, the_module_sees_the_system_family_the_run_was_set_to) {
    const char* family = std::getenv("CDROMS_SYSTEM_FAMILY");
    const bool older = family && std::string(family) == "older";
    EXPECT_EQ(platform::_osver >= 0x8000u, older) << "OS version word " << std::hex << platform::_osver;
}

TEST_F(module_test, the_root_lists_exactly_the_cd_drives_under_translated_names) {
    host.translations = {{"CD/DVD Drives", "Lecteurs"}, {"CD/DVD Drive", "Lecteur CD/DVD"}};
    EXPECT_STREQ(root->name(), "Lecteurs");
    EXPECT_EQ(listing(root.get()),
              (std::vector<std::string>{"Lecteur CD/DVD K:/", "Lecteur CD/DVD M:/", "Lecteur CD/DVD N:/"}));
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(module_test, a_listing_comes_in_one_order_that_ignores_case_without_hidden_entries) {
    for (const char* file : {"b", "A", "c.TXT", ".hidden", "\xC3\xA9t\xC3\xA9.txt"}) write(std::string("list/") + file, "x");
    for (const char* dir : {"Beta", ".hidden-dir"}) mkdir(std::string("list/") + dir);
    owned<item> dir = at("list");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(listing(dir.get()), (std::vector<std::string>{"A", "b", "Beta/", "c.TXT", "\xC3\xA9t\xC3\xA9.txt"}));
    EXPECT_TRUE(host.log_lines.empty());
}

// At a drive's root the system lists neither "." nor "..": an empty disc is an empty listing,
// not one that failed.
TEST_F(module_test, empty_discs_and_directories_list_nothing_and_report_nothing) {
    mkdir("empty");
    owned<item> empty_dir = at("empty");
    ASSERT_NE(empty_dir, nullptr);
    owned<item> empty_disc = drive('M');
    owned<item> only_hidden = drive('N');
    ASSERT_NE(empty_disc, nullptr);
    ASSERT_NE(only_hidden, nullptr);
    for (item* container : {empty_dir.get(), empty_disc.get(), only_hidden.get()}) {
        SCOPED_TRACE(container->name());
        EXPECT_EQ(listing(container), std::vector<std::string>{});
    }
    EXPECT_TRUE(host.log_lines.empty()) << host.log_lines.front();
}

TEST_F(module_test, find_names_one_entry_of_its_item) {
    write("find/a.txt", "hello");
    mkdir("find/sub");
    owned<item> dir = at("find");
    ASSERT_NE(dir, nullptr);
    const struct {
        const char* name;
        const char* found;  // the name of what was found, null for nothing
    } cases[] = {
        {"a.txt", "a.txt"}, {"sub", "sub"}, {"missing", nullptr},     {"", nullptr},
        {".", nullptr},     {"..", nullptr}, {"sub/../a.txt", nullptr},
    };
    for (const auto& c : cases) {
        owned<item> found(dir->find(c.name));
        if (!c.found) {
            EXPECT_EQ(found, nullptr) << '"' << c.name << '"';
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_STREQ(found->name(), c.found);
    }
    EXPECT_EQ(dir->find(nullptr), nullptr);
}

TEST_F(module_test, streams_read_byte_exact_at_every_block_size) {
    const std::string content = pattern(3 * 2048 + 77);
    write("stream/data.bin", content);
    for (const std::uint32_t block : {1u, 2048u}) {
        SCOPED_TRACE(block);
        owned<item> file = at("stream/data.bin");
        ASSERT_NE(file, nullptr);
        owned<stream_source> source(file->open());
        ASSERT_NE(source, nullptr);
        owned<block_stream> stream(source->open());
        ASSERT_NE(stream, nullptr);
        EXPECT_STREQ(stream->name(), "data.bin");
        stream->set_block_size(block);
        ASSERT_EQ(stream->size(), static_cast<std::int64_t>(content.size()));

        // A block at a time, then the whole file in one read from its second block on.
        const std::uint64_t blocks = (content.size() + block - 1) / block;
        std::string copy;
        std::string buffer(block, '\0');
        for (std::uint64_t b = 0; b < blocks; ++b) {
            ASSERT_TRUE(stream->read(b, &buffer[0], 1)) << "block " << b;
            copy += buffer.substr(0, std::min<std::size_t>(block, content.size() - b * block));
        }
        EXPECT_TRUE(copy == content);
        std::string rest(static_cast<std::size_t>((blocks - 1) * block), '\0');
        ASSERT_TRUE(stream->read(1, &rest[0], static_cast<std::uint32_t>(blocks - 1)));
        EXPECT_TRUE(rest.compare(0, content.size() - block, content, block, std::string::npos) == 0);
    }
    EXPECT_TRUE(host.log_lines.empty());
}

// A file of 5 GiB and 123 bytes, mostly a hole, with known bytes around 4 GiB and at its end:
// read byte-exact across 4 GiB and to its last, partial block at every block size.
TEST_F(module_test, a_file_beyond_four_gibibytes_reads_to_its_end) {
    const std::int64_t size = 5 * gib + 123;
    const std::int64_t around = 4 * gib - 70000;  // known bytes from here, 140000 of them
    const std::string middle = pattern(140000);
    const std::string tail = pattern(200000).substr(200000 - 70123);
    write("stream/huge.bin", middle, around);
    machine.write_into(system_path("stream/huge.bin"), tail, size - static_cast<std::int64_t>(tail.size()));
    owned<item> file = at("stream/huge.bin");
    ASSERT_NE(file, nullptr);
    owned<stream_source> source(file->open());
    owned<block_stream> stream(source->open());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->size(), size);

    // The bytes at `offset` as the file holds them, `n` of them or to the end.
    const auto expected = [&](std::int64_t offset, std::int64_t n) {
        std::string out;
        for (std::int64_t at = offset; at < std::min(offset + n, size); ++at) {
            const std::int64_t tail_start = size - static_cast<std::int64_t>(tail.size());
            if (at >= around && at < around + static_cast<std::int64_t>(middle.size()))
                out += middle[static_cast<std::size_t>(at - around)];
            else if (at >= tail_start)
                out += tail[static_cast<std::size_t>(at - tail_start)];
            else
                out += '\0';
        }
        return out;
    };
    for (const std::uint32_t block : {1u, 2048u, 4096u, 65536u}) {
        SCOPED_TRACE(block);
        stream->set_block_size(block);
        const std::int64_t b = block;
        // Across 4 GiB in one read, then a block at a time up to and across it.
        const std::uint64_t first = static_cast<std::uint64_t>((4 * gib - 65536) / b);
        const std::uint32_t count = static_cast<std::uint32_t>(131072 / b);
        std::string across(131072, '\x55');
        ASSERT_TRUE(stream->read(first, &across[0], count));
        EXPECT_TRUE(across == expected(static_cast<std::int64_t>(first) * b, 131072));
        std::string one(block, '\x55');
        for (std::uint64_t n = (4 * gib - 2 * b) / b; n < static_cast<std::uint64_t>((4 * gib + 2 * b) / b); ++n) {
            ASSERT_TRUE(stream->read(n, &one[0], 1)) << "block " << n;
            EXPECT_TRUE(one == expected(static_cast<std::int64_t>(n) * b, b)) << "block " << n;
        }
        // The last block is partial: its bytes up to the end, the rest of the buffer untouched.
        const std::uint64_t last = static_cast<std::uint64_t>((size - 1) / b);
        const std::int64_t in_last = size - static_cast<std::int64_t>(last) * b;
        std::string end(2 * block, '\x55');
        ASSERT_TRUE(stream->read(last, &end[0], 2));
        EXPECT_TRUE(end.substr(0, static_cast<std::size_t>(in_last)) == expected(static_cast<std::int64_t>(last) * b, in_last));
        EXPECT_EQ(end.substr(static_cast<std::size_t>(in_last)), std::string(end.size() - static_cast<std::size_t>(in_last), '\x55'));
        // Beyond the end nothing is read; an offset past what 64 signed bits hold is refused.
        EXPECT_TRUE(stream->read(last + 1, &one[0], 1));
        EXPECT_FALSE(stream->read(static_cast<std::uint64_t>(INT64_MAX) / block + 1, &one[0], 1));
    }
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(module_test, long_paths_and_names_outside_ascii_open_through_the_wide_calls) {
    std::string path = "deep";
    for (int i = 0; i < 6; ++i) path += "/" + std::string(44, static_cast<char>('a' + i)) + "\xC3\xA9\xE4\xB8\xAD";
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
    write(path + "/" + name, "deep");
    ASSERT_GT(system_path(path + "/" + name).size(), 300u);

    owned<item> dir = at(path);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(listing(dir.get()), std::vector<std::string>{name});
    owned<item> file(dir->find(name.c_str()));
    ASSERT_NE(file, nullptr);
    owned<stream_source> source(file->open());
    owned<block_stream> stream(source->open());
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->name(), name.c_str());
    char buffer[4];
    ASSERT_TRUE(stream->read(0, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "deep");
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(module_test, a_failed_read_asks_for_the_disc_by_its_label_until_the_user_gives_up) {
    host.translations = {{insert_disc, "Ins\xC3\xA9rez le disque '%1' dans '%2'."}};
    // The older family reads labels in the code page (1252 there), which has no "中".
    const bool older_family = platform::_osver >= 0x8000u;
    const struct {
        char drive;
        const char* name;
        const char* question;
    } cases[] = {
        {'K', "unreadable.bin", "Ins\xC3\xA9rez le disque 'DATA_01' dans 'K:'."},
        {'N', ".unreadable",
         older_family ? "Ins\xC3\xA9rez le disque 'caf\xC3\xA9 ?' dans 'N:'."
                      : "Ins\xC3\xA9rez le disque 'caf\xC3\xA9 \xE4\xB8\xAD' dans 'N:'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owned<item> file = below(drive(c.drive), c.name);
        ASSERT_NE(file, nullptr);
        owned<stream_source> source(file->open());
        owned<block_stream> stream(source->open());
        ASSERT_NE(stream, nullptr);
        host.questions.clear();
        host.answers = {true, true};  // OK twice, then Cancel
        char buffer[16];
        EXPECT_FALSE(stream->read(0, buffer, sizeof buffer));
        EXPECT_EQ(host.questions, std::vector<std::string>(3, c.question));
    }
    EXPECT_TRUE(host.log_lines.empty());
}

// A null translation is the host's fault: the root's name is the host's answer as it is, and the
// texts the module builds keep their English words, the question included.
TEST_F(module_test, a_null_translation_leaves_the_english_text_and_the_question_still_asked) {
    host.null_translations = {"CD/DVD Drives", "CD/DVD Drive", insert_disc};
    EXPECT_EQ(root->name(), nullptr);
    EXPECT_EQ(listing(root.get()), (std::vector<std::string>{"CD/DVD Drive K:/", "CD/DVD Drive M:/", "CD/DVD Drive N:/"}));
    owned<item> file = below(drive('K'), "unreadable.bin");
    ASSERT_NE(file, nullptr);
    owned<stream_source> source(file->open());
    owned<block_stream> stream(source->open());
    ASSERT_NE(stream, nullptr);
    char buffer[16];
    EXPECT_FALSE(stream->read(0, buffer, sizeof buffer));
    EXPECT_EQ(host.questions,
              std::vector<std::string>{"Please, insert disc labeled 'DATA_01' into drive 'K:' and click OK."});
    EXPECT_TRUE(host.log_lines.empty());
}

// While the question is open the host may use the module: list the drive, read another file of
// it, make new objects and end them; the read that asked goes on when the answer comes.
TEST_F(module_test, a_host_may_use_the_module_from_inside_its_callbacks) {
    write("beside.txt", "beside");
    std::vector<std::string> seen;
    host.while_asking = [&](const std::string&) {
        seen = listing(drive('K').get());
        owned<item> other = at("beside.txt");
        owned<stream_source> other_source(other ? other->open() : nullptr);
        owned<block_stream> other_stream(other_source ? other_source->open() : nullptr);
        char bytes[6] = {};
        if (other_stream && other_stream->read(0, bytes, sizeof bytes)) seen.emplace_back(bytes, sizeof bytes);
    };
    owned<item> file = below(drive('K'), "unreadable.bin");
    ASSERT_NE(file, nullptr);
    owned<stream_source> source(file->open());
    owned<block_stream> stream(source->open());
    ASSERT_NE(stream, nullptr);
    host.answers = {true};  // OK once, then Cancel
    char buffer[16];
    EXPECT_FALSE(stream->read(0, buffer, sizeof buffer));
    EXPECT_EQ(host.questions.size(), 2u);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "unreadable.bin"), seen.end());
    EXPECT_EQ(seen.back(), "beside");
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(module_test, a_failure_is_reported_to_the_host_whose_item_failed) {
    test_host other;
    owned<item> other_root = module->root(&other);
    ASSERT_NE(other_root, nullptr);
    owned<item> unopenable = below(drive('K', other_root.get()), "unopenable");
    ASSERT_NE(unopenable, nullptr);
    owned<item> mine = drive('K');
    ASSERT_NE(mine, nullptr);

    EXPECT_EQ(unopenable->children(), nullptr);
    ASSERT_EQ(other.log_lines.size(), 1u);
    EXPECT_EQ(other.log_lines[0].rfind("Exception in plugins/cdroms/item_impl.cpp(", 0), 0u) << other.log_lines[0];
    EXPECT_EQ(other.log_lines[0].back(), '\n');
    EXPECT_TRUE(host.log_lines.empty());
}

// Host threads, each on objects of its own made from a root of its own, list, find, read and
// fail at once: each failure reaches its own thread's host, and no thread's work is another's.
// (Run under ThreadSanitizer as well: scripts/tsan-tests.sh.)
TEST_F(module_test, threads_on_objects_of_their_own_never_meet) {
    constexpr int threads = 4;
    constexpr int rounds = 20;
    for (int t = 0; t < threads; ++t) write("threads/" + std::to_string(t) + "/data.bin", pattern(5000 + t));
    std::vector<test_host> hosts(threads);
    std::vector<std::string> failures(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            std::string& failed = failures[t];
            owned<item> mine = module->root(&hosts[t]);
            const std::string expected = pattern(5000 + t);
            for (int round = 0; round < rounds && failed.empty(); ++round) {
                owned<item> dir = below(drive('K', mine.get()), case_name() + "/threads/" + std::to_string(t));
                if (!dir) { failed = "not found"; break; }
                if (listing(dir.get()) != std::vector<std::string>{"data.bin"}) failed = "listed otherwise";
                owned<item> file(dir->find("data.bin"));
                owned<stream_source> source(file ? file->open() : nullptr);
                owned<block_stream> stream(source ? source->open() : nullptr);
                std::string got(expected.size(), '\0');
                if (!stream || !stream->read(0, &got[0], static_cast<std::uint32_t>(got.size())) || got != expected)
                    failed = "read otherwise";
                // A failure of its own: reported to this thread's host.
                owned<item> unopenable = below(drive('K', mine.get()), "unopenable");
                if (!unopenable || unopenable->children() != nullptr) failed = "listed a file";
            }
        });
    }
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
        EXPECT_EQ(hosts[t].log_lines.size(), static_cast<std::size_t>(rounds)) << "thread " << t;
    }
    EXPECT_TRUE(host.log_lines.empty());
}

// A stream that cannot open: on Linux an exception that reaches the host, which shares the
// module's runtime; on Windows, where no host shares it, null. Either way nothing is logged and
// the source is spent.
TEST_F(module_test, a_stream_that_cannot_open_throws_on_linux_and_is_null_on_windows) {
    write("gone.txt", "x");
    owned<item> gone = at("gone.txt");
    ASSERT_NE(gone, nullptr);
    machine.remove_file(system_path("gone.txt"));
    owned<item> unopenable = below(drive('K'), "unopenable");
    ASSERT_NE(unopenable, nullptr);

    for (item* file : {gone.get(), unopenable.get()}) {
        SCOPED_TRACE(file->name());
        owned<stream_source> source(file->open());
        ASSERT_NE(source, nullptr);
#ifdef _WIN32
        EXPECT_EQ(source->open(), nullptr);
#else
        bool thrown = false;
        try {
            owned<block_stream> stream(source->open());
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "out of memory";
        } catch (const std::exception&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
#endif
        EXPECT_EQ(source->open(), nullptr);
    }
    EXPECT_TRUE(host.log_lines.empty());
}

// A file that is no module, or no file at all, is refused with its reason and nothing is loaded:
// the hosts print the reason and stop. A bare name is refused before the system could search
// its folders for one.
TEST(module_loading, what_is_no_module_is_refused_with_its_reason) {
    const std::string folder = module_path().substr(0, module_path().find_last_of("\\/") + 1);
#ifdef _WIN32
    // Qt5Core.dll in the program's folder is a stand-in, a DLL of that name without the exports
    // (tests/module_loading).
    const std::string bare = "cdroms.dll", missing = folder + "nothing.dll", no_module = folder + "Qt5Core.dll";
    const std::string not_utf8 = folder + "\xff.dll";
#else
    const std::string bare = "cdroms.so", missing = folder + "nothing.so", no_module = CDROMS_NOT_A_MODULE_PATH;
    const std::string not_utf8 = folder + "\xff.so";
#endif
    const struct {
        const char* what;
        std::string path;
        std::string reason;  // what the message begins with
    } cases[] = {
        {"a bare name", bare, "the module's path must be a full path: " + bare},
        {"an empty path", "", "the module's path must be a full path: "},
        {"nothing there", missing, "cannot load the module " + missing + ": "},
        {"a name that is not UTF-8", not_utf8, "cannot load the module " + not_utf8 + ": "},
        {"a library without the three exports", no_module,
         no_module + " is not a CD/DVD drives module: it lacks load, root or unload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            module_loader::loaded_module module(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace module_contract
