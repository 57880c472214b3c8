// The root item "CD/DVD Drives", its enumerator over the machine's drives, and the failure report.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "plugins/cdroms/cdroms.h"
#include "testing/fault_allocator.h"
#include "testing/machine_world.h"
#include "testing/test_host.h"

// Exercises the plugin from its exported entry points down: a root item made for a host gives an
// enumerator, the enumerator gives one item per CD-ROM drive, and a failure on the way comes back
// as null plus one line in that host's log. Items and enumerators handed out are released by the
// test that got them. Tests of failure arm the allocation fault directly before the call under
// test and disarm it directly after, because their own checks allocate too. The last tests call
// the report function itself, without any item.
extern "C" cdroms::item* root(cdroms::host* h);
extern "C" bool load();
extern "C" void unload();

namespace {

using testing_support::fail_allocation_after;
using testing_support::machine_world;
using testing_support::stop_failing_allocations;
using testing_support::test_host;

// "Exception in FILE(LINE): TEXT\n", with FILE as the tree names it.
::testing::AssertionResult is_report(const std::string& line, const std::string& file, const std::string& text) {
    // The whole line must match, closing newline included. "Exception in x.cpp(4): lost\n" gives
    // m[1] "x.cpp", m[2] "4" and m[3] "lost". The line number must be digits but is not compared,
    // so moving code in the plugin breaks no test.
    const std::regex form("Exception in ([^()]+)\\(([0-9]+)\\): (.*)\n", std::regex::extended);
    std::smatch m;
    if (!std::regex_match(line, m, form)) return ::testing::AssertionFailure() << "not a report: " << line;
    if (m[1] != file) return ::testing::AssertionFailure() << "reported from " << m[1] << ", not " << file;
    if (m[3] != text) return ::testing::AssertionFailure() << "text " << m[3] << ", not " << text;
    return ::testing::AssertionSuccess();
}

// Needs a root whose children() succeeds, as the enumerator is used unchecked. A null from next()
// ends the loop, whether it means the end or a failed drive.
std::vector<std::string> drive_names(cdroms::item* r) {
    std::vector<std::string> names;
    cdroms::item_enum* drives = r->children();
    while (cdroms::item* d = drives->next()) {
        names.emplace_back(d->name());
        d->release();
    }
    drives->release();
    return names;
}

// A machine with CD-ROM drives D: and F: beside a fixed disk E:.
class catalogue_test : public ::testing::Test {
protected:
    void SetUp() override {
        world.cdrom('D', world.disc("d"));
        // Its letter lies between the two CD-ROM drives, so the enumerator has to step over it and
        // still reach F:.
        world.fixed_disk('E');
        world.cdrom('F', world.disc("f"));
    }
    // A failed ASSERT leaves a test early; disarming here keeps the fault out of whatever runs
    // next.
    void TearDown() override { stop_failing_allocations(); }

    machine_world world;
    test_host host;
};

TEST_F(catalogue_test, the_root_item_answers_every_slot) {
    EXPECT_TRUE(load());
    cdroms::item* r = root(&host);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name(), "CD/DVD Drives");
    EXPECT_STREQ(r->icon()->name(), "comp.png");
    // Both calls must give the same pointer, and the test releases neither.
    EXPECT_EQ(r->icon(), r->icon());
    EXPECT_EQ(r->open(), nullptr);
    EXPECT_EQ(r->reserved_5(), 0u);
    EXPECT_TRUE(r->is_container());
    EXPECT_EQ(r->reserved_7(), -1);
    EXPECT_EQ(r->reserved_8(), 0u);
    EXPECT_EQ(r->reserved_9(), 0u);
    EXPECT_EQ(r->flags(), 4);
    // Null even though drive D: exists: the root hands out drives through children(), not by name.
    EXPECT_EQ(r->find("D:"), nullptr);
    EXPECT_EQ(r->find(""), nullptr);
    r->reserved_12();
    EXPECT_EQ(r->tag(), nullptr);
    r->release();
    unload();
    EXPECT_TRUE(host.log_lines.empty());
}

TEST_F(catalogue_test, the_root_name_is_the_hosts_own_translation) {
    host.translations["CD/DVD Drives"] = "Lecteurs CD/DVD";
    cdroms::item* r = root(&host);
    // Compares pointers, not text: name() must return the host's own string, not a copy of it.
    EXPECT_EQ(r->name(), host.translations["CD/DVD Drives"].c_str());
    r->release();
}

TEST_F(catalogue_test, the_enumerator_yields_the_cdrom_drives_in_letter_order) {
    cdroms::item* r = root(&host);
    EXPECT_EQ(drive_names(r), (std::vector<std::string>{"CD/DVD Drive D:", "CD/DVD Drive F:"}));
    // The same root is listed again after the change, so the translation must be looked up anew
    // and not kept from the first listing.
    host.translations["CD/DVD Drive"] = "Lecteur \xC3\xA9";
    EXPECT_EQ(drive_names(r), (std::vector<std::string>{"Lecteur \xC3\xA9 D:", "Lecteur \xC3\xA9 F:"}));
    // Percent signs in a translation are plain text: the letter is appended and "%1 %s %%" becomes
    // "%1 %s %% D:".
    host.translations["CD/DVD Drive"] = "%1 %s %%";
    EXPECT_EQ(drive_names(r), (std::vector<std::string>{"%1 %s %% D:", "%1 %s %% F:"}));
    r->release();
}

TEST_F(catalogue_test, the_enumerator_keeps_the_drives_it_saw_at_first) {
    cdroms::item* r = root(&host);
    cdroms::item_enum* drives = r->children();
    // No next() has been called yet, so the list must already be fixed by children(): F: stays in
    // it and G: stays out.
    platform::machine::detach_drive('F');
    world.cdrom('G', world.disc("g"));
    std::vector<std::string> names;
    while (cdroms::item* d = drives->next()) {
        names.emplace_back(d->name());
        d->release();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CD/DVD Drive D:", "CD/DVD Drive F:"}));
    EXPECT_EQ(drives->next(), nullptr);
    drives->release();
    r->release();
}

TEST(catalogue_without_drives, a_machine_without_cdroms_yields_nothing) {
    machine_world world;
    world.fixed_disk('C');
    test_host host;
    cdroms::item* r = root(&host);
    EXPECT_TRUE(drive_names(r).empty());
    r->release();
    EXPECT_TRUE(host.log_lines.empty());
}

// Each object reports to the host it was made with, whichever object of another host was
// called last.
TEST_F(catalogue_test, a_failure_reaches_the_host_of_the_object_that_failed) {
    test_host other;
    cdroms::item* mine = root(&host);
    cdroms::item* theirs = root(&other);
    cdroms::item_enum* my_drives = mine->children();
    cdroms::item_enum* their_drives = theirs->children();
    // Makes the other host's enumerator the last one called, so a host remembered plugin-wide
    // would be the wrong one when my_drives fails.
    cdroms::item* d = their_drives->next();
    ASSERT_NE(d, nullptr);
    d->release();
    fail_allocation_after(0);
    EXPECT_EQ(my_drives->next(), nullptr);
    ASSERT_TRUE(stop_failing_allocations());
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_TRUE(is_report(host.log_lines[0], "plugins/cdroms/cdroms.cpp", "bad allocation"));
    EXPECT_TRUE(other.log_lines.empty());
    my_drives->release();
    their_drives->release();
    theirs->release();
    mine->release();
}

TEST_F(catalogue_test, running_out_of_memory_in_root_is_one_report) {
    fail_allocation_after(0);
    // The failed allocation must end inside root() as null; no exception may reach the caller.
    EXPECT_EQ(root(&host), nullptr);
    EXPECT_TRUE(stop_failing_allocations());
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_TRUE(is_report(host.log_lines[0], "plugins/cdroms/cdroms.cpp", "bad allocation"));
}

TEST_F(catalogue_test, a_failed_drive_is_reported_once_and_the_next_call_goes_on) {
    cdroms::item* r = root(&host);
    cdroms::item_enum* drives = r->children();
    fail_allocation_after(0);
    // D: is used up by the failed call, so the next one gives F: instead of trying D: again. Null
    // alone doesn't tell failure from the end; the log does.
    EXPECT_EQ(drives->next(), nullptr);
    ASSERT_TRUE(stop_failing_allocations());
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_TRUE(is_report(host.log_lines[0], "plugins/cdroms/cdroms.cpp", "bad allocation"));

    cdroms::item* f = drives->next();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name(), "CD/DVD Drive F:");
    f->release();
    EXPECT_EQ(drives->next(), nullptr);
    // Reaching the end adds no line; the one report is still that of D:.
    EXPECT_EQ(host.log_lines.size(), 1u);
    drives->release();
    r->release();
}

TEST(failure_report, outside_texts_are_inserted_never_read_as_format) {
    test_host host;
    const char* texts[] = {"100% sure", "%1% %2% %3%", "%s%n%d", "%", ""};
    for (const char* text : texts) cdroms::report_exception(&host, "plugins/cdroms/cdroms.cpp", 7, text);
    // Stops the test before the loop below could index past the end of the log.
    ASSERT_EQ(host.log_lines.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(host.log_lines[i], std::string("Exception in plugins/cdroms/cdroms.cpp(7): ") + texts[i] + "\n");
}

TEST(failure_report, a_report_without_a_host_goes_nowhere) {
    cdroms::report_exception(nullptr, "x.cpp", 1, "lost");  // nothing to see, and nothing to crash
}

TEST(failure_report, a_report_made_when_memory_is_gone_still_arrives_whole) {
    test_host host;
    // Built before the fault is armed, since a string of this length allocates.
    const std::string long_text(2000, 'x');
    // The first allocation of the report fails; the line is then made without allocating.
    fail_allocation_after(0);
    cdroms::report_exception(&host, "x.cpp", 4, long_text.c_str());
    stop_failing_allocations();
    ASSERT_EQ(host.log_lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(host.log_lines[0].rfind("Exception in x.cpp(4): xxx", 0), 0u);
    EXPECT_EQ(host.log_lines[0].back(), '\n');
}

}  // namespace
