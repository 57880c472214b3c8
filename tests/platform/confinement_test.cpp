// What opens on a disc lies inside its volume however the disc changes while it is opened: a
// directory swapped for a link to the machine's files, a mount inside the disc, the machine's
// own mounts coming and going.

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"
#include "testing/races.h"
#include "testing/requirements.h"
#include "testing/text.h"
#include "tests/platform/reading.h"

namespace {

using namespace platform;
using testing_support::machine_world;
using testing_support::w;

int no_openat2(int, const char*, open_how*, size_t) {
    errno = ENOSYS;
    return -1;
}
int disturbed_openat2(int, const char*, open_how*, size_t) {
    errno = EAGAIN;
    return -1;
}

// How the layer finds its way below a disc's root: the kernel holds the open there, or the
// layer walks the path by hand, as on Linux before 5.6 and where renames elsewhere keep
// disturbing the kernel's lookups.
enum class way { kernel, no_openat2, disturbed };

// The content of the file, "" when it does not open, with the errno of the failure.
std::string content_of(const char16_t* name, int* error = nullptr) {
    errno = 0;
    const int fd = _wopen(w(name), _O_RDONLY | _O_BINARY, 0);
    if (error) *error = errno;
    if (fd < 0) return std::string();
    std::string bytes = read_some(fd, 100);
    _close(fd);
    return bytes;
}

// Each case runs each way the layer finds its way below the disc's root.
class confinement_test : public ::testing::TestWithParam<way> {
protected:
    void SetUp() override {
        disc = world.disc("data");
        outside = world.root() + "/outside";
        machine_world::write_file(disc + "/sw/f.txt", "disc");
        machine_world::write_file(disc + "/own.txt", "own");
        machine_world::write_file(outside + "/f.txt", "outside");
        world.cdrom('D', disc, std::string("DATA_01"));
        if (GetParam() == way::no_openat2) linux_calls::calls().openat2 = no_openat2;
        if (GetParam() == way::disturbed) linux_calls::calls().openat2 = disturbed_openat2;
    }
    void TearDown() override { linux_calls::reset(); }

    machine_world world;
    std::string disc, outside;
};

// While a directory of the disc is swapped again and again with a link to a directory of the
// machine, an open through it finds the disc's file or nothing, never the machine's.
TEST_P(confinement_test, a_directory_swapped_for_a_link_out_opens_the_discs_file_or_nothing) {
    ASSERT_EQ(::symlink(outside.c_str(), (disc + "/link").c_str()), 0);
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!done) {
            if (::renameat2(AT_FDCWD, (disc + "/sw").c_str(), AT_FDCWD, (disc + "/link").c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
            ::sched_yield();  // so that it does not starve the opens under valgrind
        }
    });
    long opened = 0, refused = 0, outside_read = 0;
    testing_support::race(
        [&] {
            int error = 0;
            const std::string bytes = content_of(u"D:\\sw\\f.txt", &error);
            if (bytes == "disc") {
                ++opened;
            } else if (bytes.empty()) {
                EXPECT_EQ(error, ENOENT);
                ++refused;
            } else {
                ++outside_read;
            }
        },
        [&] { return opened > 0 && swaps > 0; });
    done = true;
    swapper.join();
    EXPECT_EQ(outside_read, 0) << "of " << opened + refused + outside_read << " opens";
    EXPECT_GT(opened, 0);
    EXPECT_GT(swaps.load(), 0);
    std::printf("[ race     ] %ld opens of the disc's file, %ld refused, %ld swaps\n", opened, refused, swaps.load());
}

// An absolute link into the disc's own directory is followed below the root the layer holds,
// by the rest of its text: while the disc's directory itself is exchanged again and again for a
// link to a directory of the machine's that holds the same names, it still opens the disc's file.
TEST_P(confinement_test, an_absolute_link_into_the_disc_opens_the_discs_file_while_the_directory_is_swapped) {
    ASSERT_EQ(::symlink((disc + "/sw/f.txt").c_str(), (disc + "/abs").c_str()), 0);
    machine_world::write_file(outside + "/sw/f.txt", "outside");
    ASSERT_EQ(content_of(u"D:\\abs"), "disc");  // the disc's root is held from here on
    const std::string decoy = world.root() + "/decoy";
    ASSERT_EQ(::symlink(outside.c_str(), decoy.c_str()), 0);
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!done) {
            if (::renameat2(AT_FDCWD, disc.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            ::sched_yield();
        }
    });
    long opened = 0, other = 0;
    // Opens go on until the swapper has swapped often enough meanwhile, as many opens as it takes.
    for (long tries = 0; tries < 200000 && (opened + other < 300 || swaps < 100); ++tries) {
        const std::string bytes = content_of(u"D:\\abs");
        ++(bytes == "disc" ? opened : other);
        EXPECT_NE(bytes, "outside");
    }
    done = true;
    swapper.join();
    if (swaps % 2 == 1) ::renameat2(AT_FDCWD, disc.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
    EXPECT_EQ(other, 0) << "of " << opened + other << " opens, " << swaps.load() << " swaps";
    EXPECT_GE(swaps.load(), 100);
}

// Renames anywhere on the machine disturb the kernel's lookups of "..": an open through a link
// that climbs back ("../gcc/README") never fails because of them.
TEST_P(confinement_test, renames_elsewhere_never_make_an_open_fail) {
    machine_world::write_file(disc + "/doc/gcc/README", "readme");
    machine_world::make_directory(disc + "/doc/cpp");
    ASSERT_EQ(::symlink("../gcc/README", (disc + "/doc/cpp/README").c_str()), 0);
    machine_world::make_directory(world.root() + "/busy");
    const std::string from = world.root() + "/busy/a", to = world.root() + "/busy/b";
    machine_world::make_directory(from);
    std::atomic<bool> done{false};
    std::atomic<long> renames{0};
    std::thread renamer([&] {
        while (!done) {
            if (::rename(from.c_str(), to.c_str()) == 0 && ::rename(to.c_str(), from.c_str()) == 0) ++renames;
            ::sched_yield();  // so that it does not starve the opens under valgrind
        }
    });
    long opened = 0, failed = 0;
    for (long tries = 0; tries < 200000 && (opened + failed < 300 || renames < 100); ++tries) {
        int error = 0;
        const std::string bytes = content_of(u"D:\\doc\\cpp\\README", &error);
        if (bytes == "readme") {
            ++opened;
        } else {
            ++failed;
            EXPECT_EQ(bytes, "readme") << "errno " << error;
        }
    }
    done = true;
    renamer.join();
    EXPECT_EQ(failed, 0) << "of " << opened + failed << " opens, " << renames.load() << " renames meanwhile";
    EXPECT_GE(renames.load(), 100);
}

// The names a listing of `pattern` gives, or "(error)" when it cannot be listed.
std::string listed(const char16_t* pattern) {
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(w(pattern), &data);
    if (h == INVALID_HANDLE_VALUE) return "(error)";
    std::string names;
    do {
        const auto* name = reinterpret_cast<const char16_t*>(data.cFileName);
        names += testing_support::utf8_of(std::u16string(name)) + " ";
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

// So does a listing of it: the disc's entries or an error, never the machine's.
TEST_P(confinement_test, a_directory_swapped_for_a_link_out_lists_the_discs_entries_or_nothing) {
    machine_world::write_file(outside + "/machine-only.txt", "outside");
    ASSERT_EQ(::symlink(outside.c_str(), (disc + "/link").c_str()), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) {
            ::renameat2(AT_FDCWD, (disc + "/sw").c_str(), AT_FDCWD, (disc + "/link").c_str(), RENAME_EXCHANGE);
            ::sched_yield();
        }
    });
    long lists = 0, errors = 0, foreign = 0;
    testing_support::race(
        [&] {
            const std::string names = listed(u"D:\\sw\\*");
            if (names == "(error)") {
                ++errors;
            } else if (names.find("machine-only") != std::string::npos) {
                ++foreign;
            } else {
                EXPECT_NE(names.find("f.txt"), std::string::npos) << names;
                ++lists;
            }
        },
        [&] { return lists > 0; });
    done = true;
    swapper.join();
    EXPECT_EQ(foreign, 0) << "of " << lists + errors + foreign << " listings";
    EXPECT_GT(lists, 0);
    std::printf("[ race     ] %ld listings of the disc's directory, %ld refused\n", lists, errors);
}

// Runs `body` in a child process with a mount namespace of its own, so that what it mounts goes
// with it however it ends. nullopt when no such namespace can be made here (it takes root);
// otherwise what went wrong, empty when nothing did.
std::optional<std::string> in_own_mount_namespace(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        int code = 77;
        std::string failure;
        if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0) {
            failure = body();
            code = 0;
        }
        if (::write(out[1], failure.data(), failure.size()) < 0) code = 1;
        ::_exit(code);
    }
    ::close(out[1]);
    std::string failure;
    char chunk[256];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) failure.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (the child ended with status " + std::to_string(status) + ")";
    return failure;
}

#define CDROMS_REQUIRE_NAMESPACE(result) \
    CDROMS_REQUIRE(result.has_value(), "no mount namespace of its own can be made here (it takes root)")

// A mount inside a disc's directory, a bind mount of the same file system among them, is no
// part of the disc.
TEST_P(confinement_test, a_bind_mount_inside_the_disc_is_outside_it) {
    machine_world::make_directory(disc + "/bound");
    const std::optional<std::string> failure = in_own_mount_namespace([&]() -> std::string {
        if (::mount(outside.c_str(), (disc + "/bound").c_str(), "none", MS_BIND, nullptr) != 0)
            return "cannot bind-mount: " + std::string(strerror(errno));
        int error = 0;
        if (content_of(u"D:\\bound\\f.txt", &error) != "") return "the bind mount's file opened";
        if (error != ENOENT) return "refused with errno " + std::to_string(error) + ", not ENOENT";
        if (content_of(u"D:\\own.txt") != "own") return "the disc's own file did not open";
        if (listed(u"D:\\bound\\*") != "(error)") return "the bind mount listed: " + listed(u"D:\\bound\\*");
        return std::string();
    });
    CDROMS_REQUIRE_NAMESPACE(failure);
    EXPECT_EQ(*failure, "");
}

INSTANTIATE_TEST_SUITE_P(, confinement_test, ::testing::Values(way::kernel, way::no_openat2, way::disturbed),
                         [](const ::testing::TestParamInfo<way>& p) {
                             return p.param == way::kernel ? "kernel" : p.param == way::no_openat2 ? "no_openat2" : "disturbed";
                         });

// The machine's own drive follows its disc's mounts in the kernel's own table, which the layer
// watches rather than reads at every look: every mount and unmount is seen at the next look.
TEST(machine_mounts, a_mount_or_unmount_of_a_drives_disc_is_seen_at_the_next_look) {
    machine_world world;
    machine_world::fake_system system = world.fake_system_roots();
    const std::string device = system.optical_drive("sr0");
    machine::set_system_roots({system.sys_block, "/proc/self/mountinfo", system.dev});
    const std::string first = world.disc("first"), second = world.disc("second");
    machine_world::write_file(first + "/f.txt", "first");
    machine_world::write_file(second + "/f.txt", "second");
    const std::optional<std::string> failure = in_own_mount_namespace([&]() -> std::string {
        // A file system mounted from the device's name, as the disc's would be.
        const auto mount_disc = [&](const std::string& where) {
            return ::mount(device.c_str(), where.c_str(), "tmpfs", MS_NOSUID, nullptr) == 0;
        };
        if (machine::attach_optical_drives().size() != 1) return "no drive found";
        if (machine::disc_in('D')) return "a disc before any was mounted";
        std::string seen;
        for (const std::string& where : {first, second}) {
            if (!mount_disc(where)) return "cannot mount: " + std::string(strerror(errno));
            machine_world::write_file(where + "/f.txt", where == first ? "first" : "second");
            seen += machine::disc_in('D') ? content_of(u"D:\\f.txt") : "(out)";
            if (::umount(where.c_str()) != 0) return "cannot unmount";
            seen += machine::disc_in('D') ? " (still in)" : " out ";
        }
        return seen == "first out second out " ? std::string() : "seen: " + seen;
    });
    CDROMS_REQUIRE_NAMESPACE(failure);
    EXPECT_EQ(*failure, "");
}

}  // namespace
