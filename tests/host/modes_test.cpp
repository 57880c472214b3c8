// What cp keeps of what a disc records, on every kind of disc: the modes (less the umask), the
// dates, a link that leads nowhere; and what --no-preserve leaves out.
#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/mode_discs.h"
#include "testing/requirements.h"
#include "tests/host/fixture.h"

namespace host_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::mode_disc;
using testing_support::mode_entry;

// With 027 the group loses write and others lose everything: 0755 becomes 0750 and 0644 becomes
// 0640. A copy that ignored the umask would therefore show a different mode.
constexpr mode_t test_umask = 027;

// Each test runs once for each mode_disc, against an image built afresh in SetUp. The tests copy
// from that image through cp() and read the result back with status_of().
class modes : public program_test, public ::testing::WithParamInterface<mode_disc> {
protected:
    // The image and its source tree are made before the umask changes. In the other order, 027
    // would already cut the modes of the files that go onto the disc.
    void SetUp() override {
        CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
        program_test::SetUp();
        image_ = root_ + "/modes.img";
        testing_support::make_mode_disc(GetParam(), image_, root_ + "/modes-source");
        umask_ = ::umask(test_umask);
    }
    // The umask belongs to the whole process, so without this the tests that follow would inherit
    // 027.
    void TearDown() override {
        ::umask(umask_);
        program_test::TearDown();
    }
    // The program's own options must stand before the word cp; what comes after it belongs to the
    // command.
    run_result cp(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"--no-machine-drives", "--disc", "D:=" + image_, "cp"};
        all.insert(all.end(), args.begin(), args.end());
        return run(all, options());
    }
    // Uses lstat so that a link is described itself: the dangling link has no target for stat to
    // reach. On failure the test is marked failed and a zeroed struct comes back.
    static struct ::stat status_of(const std::string& path) {
        struct ::stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }

    std::string image_;
    mode_t umask_ = 0;
};

TEST_P(modes, CpRKeepsEachModeLessTheUmaskAndEachDate) {
    const mode_disc& disc = GetParam();
    const run_result r = cp({"-r", "D:", "copy"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string copy = work_ + "/copy";
    for (const mode_entry& e : testing_support::mode_tree()) {
        const struct ::stat st = status_of(copy + "/" + e.path);
        // The mask 07777 drops the file type bits and keeps the permissions with setuid, setgid
        // and sticky.
        EXPECT_EQ(st.st_mode & 07777, disc.copied_mode(e, test_umask)) << e.path;
        EXPECT_EQ(st.st_mtim.tv_sec, disc.date) << e.path;
    }
    // The disc's root is the copy's top.
    EXPECT_EQ(status_of(copy).st_mtim.tv_sec, disc.date);
    if (disc.records_links) {
        const std::string link = copy + "/" + testing_support::dangling_link;
        // This has to be an ASSERT, because fs::read_symlink throws on something that is not a
        // link.
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), testing_support::dangling_target);
        EXPECT_EQ(status_of(link).st_mtim.tv_sec, disc.date);
        EXPECT_THAT(r.out, HasSubstr("copy/broken: a link to missing.txt, which is not on the disc: made as a link\n"));
    }
    // One file alone keeps its own.
    const run_result one = cp({"D:/setup/install.sh", "install.sh"});
    ASSERT_EQ(one.status, 0) << one.err;
    const struct ::stat st = status_of(work_ + "/install.sh");
    // Entry 1 of mode_tree() stands for setup/install.sh here, so reordering that list breaks this
    // check.
    EXPECT_EQ(st.st_mode & 07777, disc.copied_mode(testing_support::mode_tree()[1], test_umask));
    EXPECT_EQ(st.st_mtim.tv_sec, disc.date);
}

TEST_P(modes, NoPreserveLeavesOutWhatItNames) {
    const mode_disc& disc = GetParam();
    const struct {
        const char* option;
        bool mode, date;
    } cases[] = {
        {"--no-preserve=mode", false, true},
        {"--no-preserve=timestamps", true, false},
        {"--no-preserve=mode,timestamps", false, false},
        {"--no-preserve=all", false, false},
    };
    // Taken once, ahead of all four copies, in whole seconds like tv_sec: a file given no date
    // from the disc can't be older than this.
    const std::time_t before = std::time(nullptr);
    for (const auto& c : cases) {
        // The option is part of the directory's name, as in copy--no-preserve=mode, so no case
        // copies over the result of another.
        const std::string to = std::string("copy") + c.option;
        const run_result r = cp({"-r", c.option, "D:", to});
        ASSERT_EQ(r.status, 0) << c.option << r.err;
        for (const mode_entry& e : testing_support::mode_tree()) {
            const struct ::stat st = status_of(work_ + "/" + to + "/" + e.path);
            // What a newly made entry gets when no mode is kept: 0750 for a directory and 0640 for
            // a file under 027.
            const mode_t plain = (e.directory ? 0755 : 0644) & ~test_umask;
            EXPECT_EQ(st.st_mode & 07777, c.mode ? disc.copied_mode(e, test_umask) : plain) << c.option << " " << e.path;
            if (c.date)
                EXPECT_EQ(st.st_mtim.tv_sec, disc.date) << c.option << " " << e.path;
            else
                EXPECT_GE(st.st_mtim.tv_sec, before) << c.option << " " << e.path;
        }
    }
    // An unknown name is refused before anything is written: status 2, and no file x afterwards.
    const run_result bad = cp({"--no-preserve=owner", "D:/notes.txt", "x"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "cdroms-shell: cp: --no-preserve: owner is none of mode, timestamps and all\n");
    EXPECT_FALSE(fs::exists(work_ + "/x"));
}

INSTANTIATE_TEST_SUITE_P(discs, modes, ::testing::ValuesIn(testing_support::mode_discs()),
                         [](const ::testing::TestParamInfo<mode_disc>& info) {
                             // GoogleTest refuses parameter names with spaces or punctuation, so
                             // only letters and digits are kept. Disc names must still differ once
                             // stripped, since duplicate test names are refused too.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
}  // namespace host_testing
