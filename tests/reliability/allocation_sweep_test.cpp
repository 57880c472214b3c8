// Every allocation of every operation made to fail in turn: the first, then the second, and so
// on until the operation gets through. Each failure must end as the operation promises, leak
// nothing, restore the current host and leave the object that was called usable.

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "plugins/cdroms/cdroms.h"
#include "plugins/cdroms/disc_stream.h"
#include "plugins/cdroms/item_impl.h"
#include "testing/fault_allocator.h"
#include "testing/machine_world.h"
#include "testing/test_host.h"
#include "utf8_file/utf8_file.h"

extern "C" cdroms::item* root(cdroms::host* h);

namespace {

using cdroms::item;
using cdroms::item_enum;
using cdroms::item_impl;
using namespace testing_support;

enum class outcome { succeeded, failed_as_promised, failed_otherwise };

struct step {
    std::function<void()> prepare = [] {};  // not swept
    std::function<outcome()> act;           // swept
    std::function<void()> finish = [] {};   // not swept: releases what act made, checks it is usable
};

// One pass over the step with its Nth allocation failing for N = 0, 1, ...; returns how many
// allocation points it found. A failure absorbed below the module (a cache the toolkit does
// without, a system call that fails and is answered as the module answers that failure) may
// leave the step succeeding; its finish then checks that the result is sound all the same.
struct pass_result {
    long points = 0;
    long absorbed = 0;
    long toolkit_leaks = 0;
};

// The process's open files: a failure that loses a descriptor, a directory stream or a walk's
// handle shows here, whatever kind of resource it was.
int open_files() {
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(fds);
    return count - 1;  // the listing's own
}

pass_result sweep_pass(const char* what, const step& s, bool with_malloc) {
    pass_result r;
    fail_malloc_too(with_malloc);
    const long benign_before = benign_failures();
    for (long n = 0; n < 100000; ++n) {
        const int files = open_files();
        const long live = live_allocations();
        s.prepare();
        fail_allocation_after(n);
        const outcome result = s.act();
        const bool failed = stop_failing_allocations(result == outcome::succeeded);
        s.finish();
        if (live_allocations() != live) {
            // The toolkit does not free everything when its own malloc fails inside it; what the
            // module allocates is always given back, which the pass without malloc shows.
            if (with_malloc) {
                ++r.toolkit_leaks;
            } else {
                ADD_FAILURE() << what << ": blocks left after allocation " << n;
            }
        }
        if (open_files() != files) {
            // The same holds for the toolkit's directory streams: one whose malloc fails while it
            // sets up a listing loses the stream it had opened.
            if (with_malloc) {
                ++r.toolkit_leaks;
            } else {
                ADD_FAILURE() << what << ": files left open after allocation " << n;
            }
        }
        if (!failed) {
            EXPECT_EQ(result, outcome::succeeded) << what;
            r.points = n;
            r.absorbed = benign_failures() - benign_before;
            return r;
        }
        if (result == outcome::succeeded) continue;
        EXPECT_EQ(result, outcome::failed_as_promised) << what << ": allocation " << n << ", errno " << errno;
        if (::testing::Test::HasFailure()) return r;
    }
    ADD_FAILURE() << what << " never got through";
    return r;
}

// Sweeps operator new alone, then operator new and malloc together.
void sweep(const char* what, const step& s) {
    // Once through first, for the toolkit's caches made on first use.
    s.prepare();
    EXPECT_EQ(s.act(), outcome::succeeded) << what;
    s.finish();
    const pass_result news = sweep_pass(what, s, false);
    std::printf("[ sweep    ] %s: %ld points of operator new (%ld absorbed below the module)", what, news.points,
                news.absorbed);
    if (malloc_is_covered()) {
        const pass_result all = sweep_pass(what, s, true);
        std::printf("; %ld with malloc, %ld absorbed below the module, %ld leaking inside the toolkit", all.points,
                    all.absorbed, all.toolkit_leaks);
    }
    std::printf("\n");
    fail_malloc_too(true);
}

// A CD-ROM drive D: holding docs/a.txt.
class allocation_sweep : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string disc = world.disc("data");
        machine_world::write_file(disc + "/docs/a.txt", "0123456789");
        machine_world::write_file(disc + "/docs/b.txt", "b");
        world.cdrom('D', disc, std::string("DATA_01"));
        // What the host keeps of its own is not the module's to free.
        host.log_lines.reserve(1000);
        host.translated.reserve(100000);
    }

    // A reporting operation fails as promised with null and one "bad allocation" report. A
    // directory whose listing the toolkit lost for want of memory, without saying so, is
    // reported as unreadable (the text of a plain std::exception).
    outcome reported(bool null_result, std::size_t lines_before, const char* file, bool unreadable_too = false) {
        if (!null_result) return outcome::succeeded;
        if (host.log_lines.size() != lines_before + 1) return outcome::failed_otherwise;
        const std::string& line = host.log_lines.back();
        const std::string start = std::string("Exception in ") + file + "(";
        auto ends_with = [&](const std::string& end) {
            return line.size() > start.size() + end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
        };
        const bool right = line.rfind(start, 0) == 0 &&
                           (ends_with("): bad allocation\n") || (unreadable_too && ends_with("): std::exception\n")));
        host.log_lines.pop_back();
        return right ? outcome::failed_as_promised : outcome::failed_otherwise;
    }

    static std::string names(item_enum* e) {
        std::string out;
        while (item* i = e->next()) {
            out += std::string(i->name()) + " ";
            i->release();
        }
        return out;
    }

    template <typename F>
    static outcome throws_bad_alloc(F f) {
        try {
            return f() ? outcome::succeeded : outcome::failed_otherwise;
        } catch (const std::bad_alloc&) {
            return outcome::failed_as_promised;
        } catch (...) {
            return outcome::failed_otherwise;
        }
    }

    machine_world world;
    test_host host;
};

TEST_F(allocation_sweep, root_and_the_drive_catalogue) {
    item* made = nullptr;
    step make_root;
    make_root.act = [&] {
        const std::size_t lines = host.log_lines.size();
        made = root(&host);
        return reported(made == nullptr, lines, "plugins/cdroms/cdroms.cpp");
    };
    make_root.finish = [&] {
        if (made) {
            EXPECT_STREQ(made->name(), "CD/DVD Drives");
            made->release();
        }
        made = nullptr;
    };
    sweep("root", make_root);

    item* r = root(&host);
    item_enum* drives = nullptr;
    step list_drives;
    list_drives.act = [&] {
        try {
            drives = r->children();
            return drives ? outcome::succeeded : outcome::failed_otherwise;
        } catch (const std::bad_alloc&) {
            return outcome::failed_as_promised;
        }
    };
    list_drives.finish = [&] {
        if (drives) {
            item* d = drives->next();
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d->name(), "CD/DVD Drive D:");
            d->release();
            EXPECT_EQ(drives->next(), nullptr);
            drives->release();
        }
        drives = nullptr;
    };
    sweep("root_item::children", list_drives);

    item* drive = nullptr;
    step next_drive;
    next_drive.prepare = [&] { drives = r->children(); };
    next_drive.act = [&] {
        const std::size_t lines = host.log_lines.size();
        drive = drives->next();
        return reported(drive == nullptr, lines, "plugins/cdroms/cdroms.cpp");
    };
    next_drive.finish = [&] {
        if (drive) {
            EXPECT_STREQ(drive->name(), "CD/DVD Drive D:");
            drive->release();
        }
        drive = nullptr;
        drives->release();
    };
    sweep("drive_enum::next", next_drive);
    r->release();
}

TEST_F(allocation_sweep, listing_and_finding) {
    item* d = new item_impl(QStringLiteral("CD/DVD Drive D:"), QFileInfo(QStringLiteral("D:/")), &host);
    item* docs = d->find("docs");
    ASSERT_NE(docs, nullptr);

    item_enum* entries = nullptr;
    step children;
    children.act = [&] {
        const std::size_t lines = host.log_lines.size();
        entries = docs->children();
        return reported(entries == nullptr, lines, "plugins/cdroms/item_impl.cpp", malloc_is_covered());
    };
    children.finish = [&] {
        // What was listed is the whole directory, and the item is still whole: a listing
        // without failures works.
        for (item_enum* e : {entries, docs->children()}) {
            if (!e) continue;
            EXPECT_EQ(names(e), "a.txt b.txt ");
            e->release();
        }
        entries = nullptr;
    };
    sweep("item_impl::children", children);

    item* entry = nullptr;
    step next_entry;
    next_entry.prepare = [&] { entries = docs->children(); };
    next_entry.act = [&] {
        const std::size_t lines = host.log_lines.size();
        entry = entries->next();
        return reported(entry == nullptr, lines, "plugins/cdroms/item_enum_impl.cpp");
    };
    next_entry.finish = [&] {
        // The enumerator goes on after the entry that failed: what is left comes out, in order.
        const std::string rest = names(entries);
        if (entry) {
            EXPECT_STREQ(entry->name(), "a.txt");
            EXPECT_EQ(rest, "b.txt ");
            entry->release();
        } else {
            EXPECT_TRUE(rest == "a.txt b.txt " || rest == "b.txt ") << rest;
        }
        entry = nullptr;
        entries->release();
    };
    sweep("item_enum_impl::next", next_entry);

    item* found = nullptr;
    step find;
    find.act = [&] { return throws_bad_alloc([&] { return (found = docs->find("a.txt")) != nullptr; }); };
    find.finish = [&] {
        if (found) {
            EXPECT_STREQ(found->name(), "a.txt");
            found->release();
        }
        found = nullptr;
    };
    sweep("item_impl::find", find);

    docs->release();
    d->release();
}

TEST_F(allocation_sweep, opening_streams) {
    item* file = new item_impl(QFileInfo(QStringLiteral("D:/docs/a.txt")), &host);
    cdroms::stream_source* source = nullptr;
    step open_item;
    open_item.act = [&] { return throws_bad_alloc([&] { return (source = file->open()) != nullptr; }); };
    open_item.finish = [&] {
        if (source) source->release();
        source = nullptr;
    };
    sweep("item_impl::open", open_item);

    cdroms::block_stream* stream = nullptr;
    step open_source;
    open_source.prepare = [&] { source = file->open(); };
    open_source.act = [&] { return throws_bad_alloc([&] { return (stream = source->open()) != nullptr; }); };
    open_source.finish = [&] {
        // Spent, whatever happened.
        EXPECT_EQ(source->open(), nullptr);
        source->release();
        source = nullptr;
        if (stream) {
            char ten[10];
            EXPECT_TRUE(stream->read(0, ten, 10));
            EXPECT_EQ(std::string(ten, 10), "0123456789");
            // The system's volume call may itself fail for want of memory; the label is then
            // taken as unreadable.
            const std::string label = static_cast<cdroms::disc_stream*>(stream)->label().toStdString();
            EXPECT_TRUE(label == "DATA_01" || label == "No label") << label;
            stream->release();
        }
        stream = nullptr;
    };
    sweep("file_stream_source::open", open_source);

    // No label on the disc: the stream also asks the host for the translated "No label".
    platform::machine::insert_disc('D', world.root() + "/discs/data", std::nullopt);
    step construct;
    construct.act = [&] {
        return throws_bad_alloc([&] { return (stream = new cdroms::disc_stream("D:/docs/a.txt", &host)) != nullptr; });
    };
    construct.finish = [&] {
        if (stream) {
            EXPECT_EQ(static_cast<cdroms::disc_stream*>(stream)->label().toStdString(), "No label");
            stream->release();
        }
        stream = nullptr;
    };
    sweep("disc_stream construction", construct);
    file->release();
}

TEST_F(allocation_sweep, open_utf8) {
    const std::string long_path = "D:/docs/" + std::string(250, 'x');
    machine_world::write_file(world.root() + "/discs/data/docs/" + std::string(250, 'x'), "long");
    for (const std::string& path : {std::string("D:/docs/a.txt"), long_path}) {
        int fd = -1;
        step open;
        open.act = [&] {
            errno = 0;
            fd = utf8_file::open_utf8(path.c_str(), platform::_O_RDONLY);
            if (fd >= 0) return outcome::succeeded;
            // Memory running out inside the system's own full-path call is that call failing,
            // which the conversion reports as EINVAL.
            const bool prefixed = path.size() > 244;
            return errno == ENOMEM || (prefixed && errno == EINVAL) ? outcome::failed_as_promised
                                                                     : outcome::failed_otherwise;
        };
        open.finish = [&] {
            if (fd >= 0) platform::_close(fd);
            fd = -1;
        };
        sweep(path.size() > 244 ? "open_utf8 (prefixed path)" : "open_utf8", open);
    }
}

// Opens that must grow the descriptor table: files are opened one more at a time and all kept
// open, so the table fills up and has to grow again and again. Every allocation of each open is
// failed in turn; a failed growth must not lose the Linux file the open had made.
TEST_F(allocation_sweep, open_utf8_growing_the_descriptor_table) {
    std::vector<int> held;
    long growth_failures = 0;
    // The layer holds the root of a disc it knows from the first open on: not a file any open
    // leaves behind.
    platform::_close(utf8_file::open_utf8("D:/docs/a.txt", platform::_O_RDONLY));
    while (held.size() < 70) {
        for (long n = 0;; ++n) {
            const int files = open_files();
            fail_allocation_after(n);
            errno = 0;
            const int fd = utf8_file::open_utf8("D:/docs/a.txt", platform::_O_RDONLY);
            const int error = errno;
            const bool failed = stop_failing_allocations();
            if (fd >= 0) {
                EXPECT_FALSE(failed) << "an open that succeeded despite allocation " << n << " failing";
                held.push_back(fd);
                break;
            }
            ASSERT_TRUE(failed);
            ASSERT_EQ(error, ENOMEM) << "allocation " << n;
            EXPECT_EQ(open_files(), files) << "files left open by a failed open beside " << held.size();
            ++growth_failures;
        }
    }
    for (int fd : held) EXPECT_EQ(platform::_close(fd), 0);
    std::printf("[ sweep    ] %ld failed opens beside up to %zu open files\n", growth_failures, held.size());
}

}  // namespace
