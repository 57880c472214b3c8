// The module as a host meets it: opened at run time, reached through load, root and unload, and
// from there only through the objects it hands out, called by slot position as the host calls
// them. Nothing here includes the module's own declarations of its interfaces.

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/disc_images.h"
#include "testing/machine_world.h"
#include "testing/requirements.h"

namespace {

using testing_support::machine_world;

// Slot `n` of an object's table of virtual functions, called with the object as `this`.
template <typename R, typename... A>
R call(void* object, int n, A... args) {
    // The object's first word points to its table, so one dereference reaches the slots. `A` is
    // deduced from the arguments and becomes the called function's signature, with no conversion
    // to the slot's real types. Callers must therefore pass the exact width, such as
    // `std::uint32_t(2048)` rather than `2048`.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<R (*)(void*, A...)>(table[n])(object, args...);
}

// The host's services, laid out by slot: log, two unused, translate, ask.
struct slot_host {
    // Must stay the first member, and the struct must gain no virtual functions: a caller by slot
    // takes the object's first word as its table.
    void** table;
    std::vector<std::string> lines;
    std::vector<std::string> questions;
    // By default a question is answered no, as if the user had cancelled.
    std::function<bool()> answer = [] { return false; };

    static void log(slot_host* h, const char* text) { h->lines.emplace_back(text); }
    static void unused(slot_host*) {}
    static const char* translate(slot_host*, const char* text) { return text; }
    static bool ask(slot_host* h, const char* question) {
        // Recorded before `answer` runs, so an answer that looks at `questions.size()` already
        // counts the question it is answering: 1 on the first.
        h->questions.emplace_back(question);
        return h->answer();
    }

    slot_host() {
        // The position in this array is the slot number, so `translate` must stay at 3 and `ask`
        // at 4. The functions are static and take the host first, which matches how `this` is
        // passed to a virtual function here.
        static void* slots[] = {reinterpret_cast<void*>(&log), reinterpret_cast<void*>(&unused),
                                reinterpret_cast<void*>(&unused), reinterpret_cast<void*>(&translate),
                                reinterpret_cast<void*>(&ask)};
        table = slots;
    }
};

class loaded_module {
public:
    // RTLD_NOW resolves the module's undefined functions at once, so a missing one fails here and
    // not in the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    loaded_module() : handle_(::dlopen(CDROMS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) return;
        load = reinterpret_cast<bool (*)()>(::dlsym(handle_, "load"));
        root = reinterpret_cast<void* (*)(void*)>(::dlsym(handle_, "root"));
        unload = reinterpret_cast<void (*)()>(::dlsym(handle_, "unload"));
    }
    ~loaded_module() {
        if (handle_) ::dlclose(handle_);
    }
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;

    void* handle_;
    bool (*load)() = nullptr;
    void* (*root)(void*) = nullptr;
    void (*unload)() = nullptr;
};

// Item slots.
enum { release = 0, name = 1, children = 2, icon = 3, open = 4, s5 = 5, is_container = 6, s7 = 7, s8 = 8, s9 = 9,
       flags = 10, find = 11, s12 = 12, tag = 13 };

// Two calls by slot: the item's slot 3 gives an icon object, and slot 1 of that object gives its
// name.
const char* icon_name(void* item) { return call<const char*>(call<void*>(item, icon), 1); }

// A CD-ROM drive D: holding a disc, a fixed disk E:, and a CD-ROM drive F: without its disc.
class module_load_test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // module without checking the handle again.
        ASSERT_NE(module.handle_, nullptr) << ::dlerror();
        const std::string disc = world.disc("d");
        machine_world::write_file(disc + "/docs/a.txt", "hello");
        machine_world::write_file(disc + "/B.txt", "b");
        world.cdrom('D', disc);
        world.fixed_disk('E');
        world.cdrom('F', world.disc("f"));
        // F: is attached with a disc and emptied afterwards, so the drive itself remains and is
        // still listed.
        platform::machine::take_disc_out('F');
    }

    // Members are destroyed in reverse order: the host first, then the module is closed, and the
    // machine goes last.
    machine_world world;
    loaded_module module;
    slot_host host;
};

TEST_F(module_load_test, exactly_three_names_are_reachable) {
    ASSERT_TRUE(module.load && module.root && module.unload);
    // dlsym matches the exact symbol name, so the C++ names are given in their mangled form.
    for (const char* hidden : {"report_exception", "list_cd_drives", "current_host", "open_utf8",
                               "_ZN6cdroms12current_hostE", "_ZN6cdroms9item_implC1ERK9QFileInfoPNS_4hostE"})
        EXPECT_EQ(::dlsym(module.handle_, hidden), nullptr) << hidden;
}

TEST_F(module_load_test, a_host_calling_by_slot_gets_every_answer) {
    ASSERT_TRUE(module.load());
    void* r = module.root(&host);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(call<const char*>(r, name), "CD/DVD Drives");
    EXPECT_STREQ(icon_name(r), "comp.png");
    EXPECT_EQ(call<void*>(r, open), nullptr);
    EXPECT_TRUE(call<bool>(r, is_container));
    EXPECT_EQ(call<std::int64_t>(r, s7), -1);
    EXPECT_EQ(call<std::int32_t>(r, flags), 4);
    EXPECT_EQ(call<const char*>(r, tag), nullptr);

    void* drives = call<void*>(r, children);
    ASSERT_NE(drives, nullptr);
    // Slot 1 of an enumerator gives the next item, or null at the end. D: and F: come out, the
    // fixed disk E: does not, and the third call gives null.
    void* d = call<void*>(drives, 1);
    void* f = call<void*>(drives, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(call<void*>(drives, 1), nullptr);
    // Slot 0 releases enumerators, sources and streams as well as items. The drives are used after
    // this, so they must outlive the enumerator that handed them out.
    call<void>(drives, release);
    EXPECT_STREQ(call<const char*>(d, name), "CD/DVD Drive D:");
    EXPECT_STREQ(call<const char*>(f, name), "CD/DVD Drive F:");
    EXPECT_STREQ(icon_name(d), "cddrive.png");
    EXPECT_EQ(call<std::int32_t>(d, flags), 4);
    EXPECT_STREQ(call<const char*>(d, tag), "cdrom");
    EXPECT_EQ(call<std::uint32_t>(d, s5), 0u);
    EXPECT_EQ(call<std::uint32_t>(d, s8), 0u);
    EXPECT_EQ(call<std::uint32_t>(d, s9), 0u);

    // The tree below the drive, in name order, with kinds, flags and icons.
    void* entries = call<void*>(d, children);
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> seen;
    while (void* e = call<void*>(entries, 1)) {
        // The text is copied into a string before the entry is released, so nothing here relies on
        // the item's own pointers afterwards.
        seen.push_back(std::string(call<const char*>(e, name)) + " " + icon_name(e) + " " +
                       std::to_string(call<std::int32_t>(e, flags)) + (call<bool>(e, is_container) ? " dir" : " file"));
        call<void>(e, release);
    }
    call<void>(entries, release);
    EXPECT_EQ(seen, (std::vector<std::string>{"B.txt file.png 5 file", "docs dir.png 5 dir"}));

    void* docs = call<void*>(d, find, "docs");
    ASSERT_NE(docs, nullptr);
    void* a = call<void*>(docs, find, "a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(call<bool>(a, is_container));
    // A name that would lead out of the drive finds nothing.
    EXPECT_EQ(call<void*>(d, find, ".."), nullptr);
    call<void>(a, release);
    call<void>(docs, release);

    // The drive without its disc lists nothing, and says so once.
    EXPECT_EQ(call<void*>(f, children), nullptr);
    // One line in all also shows that the listing and lookups on D: logged nothing.
    ASSERT_EQ(host.lines.size(), 1u);
    // `rfind(prefix, 0) == 0` tests how the line begins. What follows the parenthesis is left
    // unchecked.
    EXPECT_EQ(host.lines[0].rfind("Exception in plugins/cdroms/item_impl.cpp(", 0), 0u) << host.lines[0];

    call<void>(d, release);
    call<void>(f, release);
    call<void>(r, release);
    module.unload();
}

TEST_F(module_load_test, a_host_reads_a_file_whole_across_a_removed_disc) {
    std::string content(300 * 2048 + 77, '\0');
    // `i * 131` repeats every 256 bytes, which would make all 2048-byte blocks alike. Adding `i >>
    // 11`, the block number, makes neighbouring blocks differ: block 0 starts with 0, block 1 with
    // 1. A read of the wrong neighbour then shows up.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + (i >> 11));
    machine_world::write_file(world.root() + "/discs/d/data/big.bin", content);
    // Attached again, now with a label, which the expected question quotes.
    platform::machine::attach_drive('D', platform::DRIVE_CDROM, world.root() + "/discs/d", std::string("DATA_01"));

    ASSERT_TRUE(module.load());
    void* r = module.root(&host);
    void* drives = call<void*>(r, children);
    void* d = call<void*>(drives, 1);
    call<void>(drives, release);
    void* data = call<void*>(d, find, "data");
    void* file = call<void*>(data, find, "big.bin");
    ASSERT_NE(file, nullptr);
    void* source = call<void*>(file, open);
    ASSERT_NE(source, nullptr);
    void* stream = call<void*>(source, 1);
    ASSERT_NE(stream, nullptr);
    // A source hands out one stream; a second request gives null.
    EXPECT_EQ(call<void*>(source, 1), nullptr);

    // Stream slots: release, name, block_size, set_block_size, read, size, and one more.
    EXPECT_STREQ(call<const char*>(stream, 1), "big.bin");
    call<void>(stream, 3, std::uint32_t(2048));
    EXPECT_EQ(call<std::uint32_t>(stream, 2), 2048u);
    const std::int64_t size = call<std::int64_t>(stream, 5);
    ASSERT_EQ(size, static_cast<std::int64_t>(content.size()));
    EXPECT_FALSE(call<bool>(stream, 6, std::uint32_t(1), std::uint32_t(2), std::uint32_t(3)));

    // Runs inside the read that failed. The disc is back before the answer is yes, so the retry
    // can succeed.
    host.answer = [] {
        platform::machine::put_disc_back('D');
        return true;
    };
    std::string copy;
    std::string block(2048, '\0');
    // `b` is 64 bits wide because the read slot is called with its type. The file has 614477
    // bytes, so `b` runs from 0 to 300.
    for (std::uint64_t b = 0; static_cast<std::int64_t>(b * 2048) < size; ++b) {
        if (b == 120) platform::machine::take_disc_out('D');
        ASSERT_TRUE(call<bool>(stream, 4, b, static_cast<void*>(&block[0]), std::uint32_t(1))) << "block " << b;
        // The last block is partial: 614477 - 300 * 2048 leaves 77 bytes to keep from the buffer.
        copy += block.substr(0, std::min<std::size_t>(2048, content.size() - b * 2048));
    }
    EXPECT_TRUE(copy == content);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "Please, insert disc labeled 'DATA_01' into drive 'D:' and click OK.");

    call<void>(source, release);
    call<void>(stream, release);
    for (void* i : {file, data, d, r}) call<void>(i, release);
    module.unload();
}

// A disc image mounted for real: listed and read through the exports, taken out mid-read by a
// real unmount, an impostor with the same label refused, the image put back, the file whole.
TEST_F(module_load_test, a_host_reads_a_disc_image_whole_across_a_real_unmount) {
    CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
    const std::string tree = world.disc("image tree");
    const std::string content = testing_support::make_image_tree(tree, 100 * 1024 * 1024 + 12345);
    const std::string image = world.root() + "/disc.iso";
    testing_support::make_iso(tree, image, "IMAGE_01");
    const std::string impostor_tree = world.disc("impostor tree");
    machine_world::write_file(impostor_tree + "/data/big.bin", "not the same bytes");
    const std::string impostor = world.root() + "/impostor.iso";
    // Both images carry the same label, so the label alone cannot tell the impostor from the right
    // disc.
    testing_support::make_iso(impostor_tree, impostor, "IMAGE_01");
    platform::machine::detach_drive('F');
    platform::machine::attach_image_drive('D', image);

    ASSERT_TRUE(module.load());
    void* r = module.root(&host);
    void* drives = call<void*>(r, children);
    void* d = call<void*>(drives, 1);
    call<void>(drives, release);
    ASSERT_NE(d, nullptr);
    void* entries = call<void*>(d, children);
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> names;
    while (void* e = call<void*>(entries, 1)) {
        names.emplace_back(call<const char*>(e, name));
        call<void>(e, release);
    }
    call<void>(entries, release);
    EXPECT_EQ(names, (std::vector<std::string>{"data", "niveau \u00e91",
                                               std::string(40, 'n') + " \u65e5\u672c\u8a9e " + std::string(40, 'n') + ".txt",
                                               "\u00c9t\u00e9 2026"}));
    // Down the deep tree, a directory at a time.
    void* at = call<void*>(d, find, "niveau \u00e91");
    // The next directory is looked up before the current one is released. A name not found leaves
    // `at` null, which ends the loop and fails the assertion below.
    for (int level = 2; at && level <= testing_support::deep_levels; ++level) {
        void* next = call<void*>(at, find, ("niveau \u00e9" + std::to_string(level)).c_str());
        call<void>(at, release);
        at = next;
    }
    ASSERT_NE(at, nullptr);
    void* deep = call<void*>(at, find, "fond.txt");
    EXPECT_NE(deep, nullptr);
    if (deep) call<void>(deep, release);
    call<void>(at, release);

    void* data = call<void*>(d, find, "data");
    void* file = call<void*>(data, find, "big.bin");
    ASSERT_NE(file, nullptr);
    void* source = call<void*>(file, open);
    void* stream = call<void*>(source, 1);
    ASSERT_NE(stream, nullptr);
    constexpr std::uint32_t block_size = 64 * 1024;
    call<void>(stream, 3, block_size);
    const std::int64_t size = call<std::int64_t>(stream, 5);
    ASSERT_EQ(size, static_cast<std::int64_t>(content.size()));

    // Asked the first time, the user puts in the impostor; asked again, the right image. Asked
    // more often than that, the user gives up.
    host.answer = [&] {
        // The question being answered is already counted: 1 inserts the impostor, 2 the right
        // image, and a third gets no, so a read that keeps failing cannot ask forever.
        if (host.questions.size() > 2) return false;
        platform::machine::take_disc_out('D');
        platform::machine::insert_image('D', host.questions.size() == 1 ? impostor : image);
        return true;
    };
    std::string copy;
    copy.reserve(content.size());
    std::string block(block_size, '\0');
    // Rounded up to take in the partial block: 104869945 bytes make 1600 full blocks and one of
    // 12345 bytes, 1601 in all. The disc goes out before block 800.
    const std::uint64_t blocks = (static_cast<std::uint64_t>(size) + block_size - 1) / block_size;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        if (b == blocks / 2) {
            platform::machine::take_disc_out('D');
            // No mount may be left while the stream is still held.
            EXPECT_EQ(testing_support::mounts_under(world.root()), std::vector<std::string>());
        }
        // At block 800 this single call spans both questions and must return true once the right
        // image is in.
        ASSERT_TRUE(call<bool>(stream, 4, b, static_cast<void*>(&block[0]), std::uint32_t(1))) << "block " << b;
        copy.append(block, 0, std::min<std::size_t>(block_size, content.size() - b * block_size));
    }
    EXPECT_TRUE(copy == content);
    EXPECT_EQ(host.questions, std::vector<std::string>(2, "Please, insert disc labeled 'IMAGE_01' into drive 'D:' and click OK."));

    call<void>(source, release);
    call<void>(stream, release);
    // Items are released from the file up to the root, and `unload` comes after the last of them.
    for (void* i : {file, data, d, r}) call<void>(i, release);
    module.unload();
}

}  // namespace
