// Drive letters, drive types and volume labels of the Linux stand-in.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"

namespace {

using namespace platform;
using testing_support::machine_world;

// Since stat follows links, an entry that still exists but leads nowhere counts as unreadable, and
// so does one that leads to a plain file.
bool readable_entry(const char* entry) {
    struct stat st;
    return ::stat(entry, &st) == 0 && S_ISDIR(st.st_mode);
}

// GoogleTest builds a new fixture object for each test, so each starts with its own world. Names
// such as "D:/" are ordinary relative paths to Linux, so the file checks depend on the current
// directory being the one that holds the drive entries.
class drives_test : public ::testing::Test {
protected:
    machine_world world;
};

TEST_F(drives_test, a_machine_without_drives_has_an_empty_bit_set) {
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_NO_ROOT_DIR);
}

TEST_F(drives_test, cdroms_beside_a_fixed_disk_report_their_bits_and_types) {
    world.cdrom('D', world.disc("one"));
    world.fixed_disk('E');
    world.cdrom('F', world.disc("two"));
    // Bit 0 stands for A, so D, E and F are bits 3, 4 and 5: 8 + 16 + 32 = 56.
    EXPECT_EQ(GetLogicalDrives(), (1u << 3) | (1u << 4) | (1u << 5));

    // A root is a letter of either case, a colon and at most one slash of either kind. "G:" is
    // well formed but has no drive; the last four are refused for their form: a path below the
    // root, no colon, nothing at all, and a digit for the letter.
    const struct {
        const char* root;
        UINT type;
    } cases[] = {
        {"D:", DRIVE_CDROM},     {"D:\\", DRIVE_CDROM},       {"d:", DRIVE_CDROM},  {"D:/", DRIVE_CDROM},
        {"E:", DRIVE_FIXED},     {"E:\\", DRIVE_FIXED},       {"F:", DRIVE_CDROM},  {"G:", DRIVE_NO_ROOT_DIR},
        {"D:\\x", DRIVE_NO_ROOT_DIR}, {"D", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR}, {"1:", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << "root \"" << c.root << '"';
}

TEST_F(drives_test, a_drive_whose_disc_is_out_stays_listed_and_reads_nowhere) {
    const std::string disc = world.disc("data");
    machine_world::write_file(disc + "/a.txt", "abc");
    world.cdrom('D', disc);
    // Shown readable first, so that the failures below can only come from the disc being taken
    // out.
    ASSERT_TRUE(readable_entry("D:/"));

    machine::take_disc_out('D');
    EXPECT_EQ(GetLogicalDrives(), 1u << 3);
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_CDROM);
    EXPECT_FALSE(machine::disc_in('D'));
    EXPECT_FALSE(readable_entry("D:/"));
    EXPECT_FALSE(std::filesystem::exists("D:/a.txt"));

    machine::put_disc_back('D');
    EXPECT_TRUE(machine::disc_in('D'));
    EXPECT_TRUE(std::filesystem::exists("D:/a.txt"));
}

TEST_F(drives_test, a_detached_drive_is_gone_with_its_entry) {
    world.cdrom('D', world.disc("data"));
    machine::detach_drive('D');
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_NO_ROOT_DIR);
    // Unlike stat, lstat does not follow a link, so its failure proves that the entry itself is
    // gone and not merely its target.
    struct stat st;
    EXPECT_NE(::lstat("D:", &st), 0);
}

TEST_F(drives_test, attaching_never_replaces_a_directory_of_the_namespace) {
    // The name is occupied before any drive is attached; the refusal must leave this directory in
    // place.
    std::filesystem::create_directory("E:");
    EXPECT_THROW(world.cdrom('E', world.disc("data")), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory("E:"));
    EXPECT_THROW(world.cdrom('?', world.disc("data")), std::invalid_argument);
}

TEST_F(drives_test, labels_come_from_the_machine_state) {
    world.cdrom('D', world.disc("labelled"), std::string("DATA_01"));
    // An empty label is still a label: the query succeeds and gives "". The nullopt of F means
    // that no label can be read, and the query fails.
    world.cdrom('E', world.disc("unlabelled"), std::string());
    world.cdrom('F', world.disc("unreadable"), std::nullopt);
    world.cdrom('G', world.disc("taken out"), std::string("GONE"));
    machine::take_disc_out('G');
    // The label goes in as UTF-8 and comes out as UTF-16: these six bytes become four units.
    world.cdrom('H', world.disc("unicode"), std::string("D\xC3\xA9j\xC3\xA0"));

    const struct {
        const char16_t* root;
        BOOL ok;
        std::u16string label;
    } cases[] = {
        {u"D:\\", 1, u"DATA_01"}, {u"E:\\", 1, u""},     {u"F:\\", 0, u""}, {u"G:\\", 0, u""},
        {u"H:\\", 1, u"D\u00e9j\u00e0"}, {u"K:\\", 0, u""}, {u"1:\\", 0, u""},
    };
    for (const auto& c : cases) {
        // Only the first element gets the marker; the rest are zero. A call that succeeded without
        // writing would leave a one-character string, which cannot pass for the empty label of E.
        WCHAR name[128] = {0x7777};
        DWORD longest = 0, flags = 0;
        const BOOL ok = GetVolumeInformationW(reinterpret_cast<LPCWSTR>(c.root), name, 128, nullptr, &longest, &flags,
                                              nullptr, 0);
        EXPECT_EQ(ok != 0, c.ok != 0) << "root " << std::u16string(c.root).size();
        if (ok) {
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), c.label);
        }
    }

    char name[128];
    ASSERT_NE(GetVolumeInformationA("D:\\", name, sizeof name, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(name, "DATA_01");
    EXPECT_EQ(GetVolumeInformationA("G:\\", name, sizeof name, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(drives_test, a_label_longer_than_its_room_is_refused_not_cut) {
    world.cdrom('D', world.disc("labelled"), std::string("DATA_01"));
    // "DATA_01" has seven characters and needs an eighth place for its terminator, so this buffer
    // is exactly one too short.
    WCHAR name[7];
    EXPECT_EQ(GetVolumeInformationW(reinterpret_cast<LPCWSTR>(u"D:\\"), name, 7, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
}

// The machine's own optical drives, found through a fake /sys/block, /dev and mountinfo.
class optical_drives_test : public drives_test {
protected:
    // The device and the mounted directory must exist before write_mountinfo runs, as it puts both
    // paths in its line. The disk sda is there to be passed over, and the space in "mounted disc"
    // makes the escaping matter.
    void SetUp() override {
        system = world.fake_system_roots();
        device0 = system.optical_drive("sr0");
        system.optical_drive("sr1");
        machine_world::make_directory(system.sys_block + "/sda");
        mounted = world.disc("mounted disc");
        machine_world::write_file(mounted + "/readme.txt", "hello");
        write_mountinfo(true);
    }

    void write_mountinfo(bool sr0_mounted) {
        std::string escaped;
        // The kernel writes a space in a mountinfo path as octal \040, because spaces separate the
        // fields: "mounted disc" becomes "mounted\040disc". Nothing else is escaped here, so the
        // path must hold no tab, newline or backslash.
        for (char c : mounted) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        system.mounts(sr0_mounted ? "40 22 11:0 / " + escaped + " ro,nosuid shared:9 - iso9660 " + device0 + " ro\n" : "");
    }

    machine_world::fake_system system;
    std::string mounted, device0;
};

TEST_F(optical_drives_test, each_drive_takes_the_first_free_letter_from_d_on) {
    // With E taken beforehand, sr0 gets D and sr1 has to skip to F. sr1 has no mount line, yet it
    // still gets a letter, with an empty mount point.
    world.fixed_disk('E');
    const auto found = machine::attach_optical_drives();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].letter, 'D');
    EXPECT_EQ(found[0].mount_point, mounted);
    EXPECT_EQ(found[1].letter, 'F');
    EXPECT_EQ(found[1].mount_point, "");
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("F:"), DRIVE_CDROM);
    EXPECT_TRUE(std::filesystem::exists("D:/readme.txt"));
    EXPECT_FALSE(machine::disc_in('F'));
    EXPECT_FALSE(readable_entry("F:/"));
    // Found once: a second look attaches nothing more.
    EXPECT_TRUE(machine::attach_optical_drives().empty());
}

TEST_F(optical_drives_test, a_disc_unmounted_later_leaves_its_drive_empty) {
    machine::attach_optical_drives();
    ASSERT_TRUE(machine::disc_in('D'));
    // Nothing is attached again after this: the drive's state must follow the mount table as it
    // reads at the time of asking.
    write_mountinfo(false);
    EXPECT_FALSE(machine::disc_in('D'));
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_CDROM);
    EXPECT_FALSE(readable_entry("D:/"));
    write_mountinfo(true);
    EXPECT_TRUE(machine::disc_in('D'));
    EXPECT_TRUE(std::filesystem::exists("D:/readme.txt"));
}

TEST_F(optical_drives_test, a_machine_without_optical_drives_attaches_none) {
    // The mount table still lists sr0 as mounted, so this also shows that a mount line alone makes
    // no drive.
    machine::set_system_roots({world.root() + "/nowhere", system.mountinfo, world.root() + "/nowhere"});
    EXPECT_TRUE(machine::attach_optical_drives().empty());
    EXPECT_EQ(GetLogicalDrives(), 0u);
}

TEST(system_family, the_os_version_word_tells_the_family) {
    // The family is told by bit 15 of _osver, set for 9x and clear for NT. The choice outlives the
    // test, which leaves NT selected for whatever runs later in the same process.
    machine::choose_family(machine::family::windows_9x);
    EXPECT_NE(_osver & 0x8000u, 0u);
    machine::choose_family(machine::family::nt);
    EXPECT_LT(_osver, 0x8000u);
}

}  // namespace
