// What cp lands on: a device stays a device, a FIFO is written through, a link leads to its
// file, other names of a file keep seeing it, and a file the user may not write is refused; an
// existing file is replaced only as cp replaces one. Run as root and as the user nobody, in a
// private mount namespace whose work directory is a tmpfs that may hold device nodes.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/fixture.h"

namespace host_testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr uid_t nobody = 65534;

class copy_landing : public program_test, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace and device nodes";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("cdroms-test", work_.c_str(), "tmpfs", 0, "mode=0755") != 0)
            GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
        mounted_ = true;
        if (as_nobody()) {
            // nobody reaches the disc, owns the work directory and may make its drive namespace.
            ::chmod(root_.c_str(), 0755);
            ASSERT_EQ(::chown(work_.c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown(tmp_.c_str(), nobody, nobody), 0);
        }
    }
    void TearDown() override {
        if (mounted_) ::umount2(work_.c_str(), MNT_DETACH);
        program_test::TearDown();
    }
    bool as_nobody() const { return GetParam(); }
    // The user the program runs as, who owns what the test makes "theirs".
    uid_t user() const { return as_nobody() ? nobody : 0; }
    run_result cp(const std::vector<std::string>& args) const {
        run_options how = options();
        how.as_nobody = as_nobody();
        std::vector<std::string> all = {"cp"};
        all.insert(all.end(), args.begin(), args.end());
        return run(with_disc(all), how);
    }
    std::string file(const std::string& name, const std::string& content, mode_t mode, uid_t owner) const {
        const std::string path = work_ + "/" + name;
        write(path, content);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }
    static struct ::stat status_of(const std::string& path) {
        struct ::stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st;
    }

    bool mounted_ = false;
};

const std::string readme = "Test disc.\n";

TEST_P(copy_landing, DevicesStayDevices) {
    const std::string null = work_ + "/null";
    const std::string full = work_ + "/full";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    for (const std::string& device : {null, full}) ::chmod(device.c_str(), 0666);

    const run_result into_null = cp({"D:/README.txt", null});
    EXPECT_EQ(into_null.status, 0) << into_null.err;
    EXPECT_TRUE(S_ISCHR(status_of(null).st_mode));

    const run_result into_full = cp({"D:/data/big.bin", full});
    EXPECT_EQ(into_full.status, 1);
    EXPECT_THAT(into_full.err, HasSubstr(full + ": No space left on device; nothing was written to " + full + "\n"));
    EXPECT_TRUE(S_ISCHR(status_of(full).st_mode));
    EXPECT_EQ(partial_files(), std::vector<std::string>());
}

TEST_P(copy_landing, AFifoIsWrittenThrough) {
    const std::string fifo = work_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::chown(fifo.c_str(), user(), user()), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const run_result r = cp({"D:/README.txt", "fifo"});
    EXPECT_EQ(r.status, 0) << r.err;
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(readme.size()));
    EXPECT_EQ(std::string(got), readme);
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
    EXPECT_EQ(names_in(work_), std::vector<std::string>{"fifo"});
}

TEST_P(copy_landing, LinksLeadToTheirFile) {
    // A symbolic link: the copy goes to the file it names, and the link stays a link.
    const std::string target = file("target.txt", "old\n", 0640, user());
    fs::create_symlink("target.txt", work_ + "/link.txt");
    ::lchown((work_ + "/link.txt").c_str(), user(), user());
    const run_result through_link = cp({"D:/README.txt", "link.txt"});
    EXPECT_EQ(through_link.status, 0) << through_link.err;
    EXPECT_TRUE(S_ISLNK(status_of(work_ + "/link.txt").st_mode));
    EXPECT_EQ(read(target), readme);
    EXPECT_EQ(status_of(target).st_mode & 07777, 0640u);

    // A hard link: both names see the copy.
    const std::string first = file("first.txt", "old\n", 0644, user());
    ASSERT_EQ(::link(first.c_str(), (work_ + "/second.txt").c_str()), 0);
    const run_result hard = cp({"D:/data/big.bin", "second.txt"});
    EXPECT_EQ(hard.status, 0) << hard.err;
    EXPECT_EQ(status_of(first).st_nlink, 2u);
    EXPECT_TRUE(read(first) == big_);

    // A link that leads nowhere is not written through.
    fs::create_symlink("nowhere/x", work_ + "/dangling");
    const run_result dangling = cp({"D:/README.txt", "dangling"});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_THAT(dangling.err, HasSubstr("dangling: not writing through a symbolic link that leads nowhere\n"));
    EXPECT_EQ(partial_files(), std::vector<std::string>());
}

TEST_P(copy_landing, FilesTheUserMayNotWriteAreRefused) {
    // Write-protected and the user's own; the machine's administrator may write it all the same.
    const std::string protected_file = file("protected.txt", "kept\n", 0444, user());
    // Another user's file in the user's writable directory.
    const uid_t other = as_nobody() ? 0 : nobody;
    const std::string others = file("others.txt", "theirs\n", 0644, other);

    for (const std::string& path : {protected_file, others}) {
        const run_result r = cp({"D:/README.txt", path});
        const struct ::stat st = status_of(path);
        if (as_nobody()) {
            EXPECT_EQ(r.status, 1) << path;
            EXPECT_EQ(r.err, "cdroms-shell: cp: " + path + ": Permission denied\n");
            EXPECT_NE(read(path), readme);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read(path), readme);
        }
        // Whoever wrote it, the file keeps its owner and its mode.
        EXPECT_EQ(st.st_uid, path == others ? other : user()) << path;
        EXPECT_EQ(st.st_mode & 07777, path == others ? 0644u : 0444u) << path;
    }
    EXPECT_EQ(partial_files(), std::vector<std::string>());
}

TEST_P(copy_landing, ExistingFilesAreReplacedOnlyAsAsked) {
    const std::string kept = file("kept.txt", "kept\n", 0644, user());
    const run_result never = cp({"-n", "D:/README.txt", "kept.txt"});
    EXPECT_EQ(never.status, 0) << never.err;
    EXPECT_EQ(read(kept), "kept\n");

    // -i asks; without a terminal nobody answers, and the file stays.
    const run_result ask = cp({"-i", "D:/README.txt", "kept.txt"});
    EXPECT_EQ(ask.status, 0) << ask.err;
    EXPECT_THAT(ask.err, HasSubstr("cp: replace kept.txt? [y/n] \n(no terminal to answer on: no)\n"));
    EXPECT_EQ(read(kept), "kept\n");

    // A new name is made all the same.
    const run_result fresh = cp({"-n", "D:/README.txt", "fresh.txt"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(read(work_ + "/fresh.txt"), readme);

    const run_result bad = cp({"-x", "D:/README.txt", "kept.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "cdroms-shell: cp: -x: unknown option (cp takes -n, -i, -r and --no-preserve=LIST)\n");
}

INSTANTIATE_TEST_SUITE_P(as, copy_landing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "nobody" : "root"; });

// A mount inside the folder of a killed program is not entered by the next start's clean-up:
// what is mounted there stays whole (another file system, or a bind mount of the same one), and
// so does the folder that holds it.
using left_behind = program_test;
TEST_F(left_behind, AMountInTheFolderOfAKilledProgramIsNotEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    const std::string kept = root_ + "/kept";
    write(kept + "/precious.txt", "keep me\n");
    const struct {
        const char* what;
        const char* type;  // null: a bind mount of `kept`
    } cases[] = {{"another file system", "tmpfs"}, {"a bind mount", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string left = tmp_ + "/cdroms-shell-Mount1";
        const std::string at = left + "/.image-D";
        fs::create_directories(at);
        ::chmod(left.c_str(), 01700);  // as a program of this version makes it
        const int mounted = c.type ? ::mount("cdroms-test", at.c_str(), c.type, 0, "mode=0755")
                                   : ::mount(kept.c_str(), at.c_str(), "none", MS_BIND, nullptr);
        ASSERT_EQ(mounted, 0) << std::strerror(errno);
        if (c.type) write(at + "/precious.txt", "keep me\n");
        const run_result r = shell({"drives"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read(at + "/precious.txt"), "keep me\n");
        ::umount2(at.c_str(), MNT_DETACH);
        fs::remove_all(left);
    }
    EXPECT_EQ(read(kept + "/precious.txt"), "keep me\n");
}

}  // namespace
}  // namespace host_testing
