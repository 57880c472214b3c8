// Disc images mounted outside the program through loop devices are CD-ROM drives of the machine,
// found in a fake /sys and mountinfo as on a desktop whose image mounter made them.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/disc_images.h"
#include "testing/machine_world.h"
#include "testing/text.h"

namespace {

using namespace platform;
using testing_support::machine_world;
namespace fs = std::filesystem;

std::u16string label_of(const char16_t* root) {
    WCHAR name[128];
    if (!GetVolumeInformationW(testing_support::w(root), name, 128, nullptr, nullptr, nullptr, nullptr, 0))
        return u"<failed>";
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

// sr0 with no disc; loop0 an ISO image mounted as iso9660, loop1 a UDF image mounted as udf,
// loop2 a disk image mounted as ext4, loop3 attached to an image but not mounted, loop4 free.
class loop_drives_test : public ::testing::Test {
protected:
    void SetUp() override {
        fake = world.root() + "/fake";
        machine_world::make_directory(fake + "/sys/block/sr0");
        machine_world::make_directory(fake + "/dev");
        machine_world::make_directory(fake + "/sys/block/loop4/loop");
        content = world.disc("content");
        machine_world::write_file(content + "/readme.txt", "hello");
        iso = world.root() + "/cd image.iso";
        testing_support::make_iso(content, iso, "ISO_LOOP");
        udf = world.root() + "/dvd.udf";
        testing_support::make_udf(udf, "UDF_LOOP");
        loop(0, iso);
        loop(1, udf);
        loop(2, world.root() + "/disk.img");
        loop(3, iso);
        mount(true);
        machine::set_system_roots({fake + "/sys/block", fake + "/mountinfo", fake + "/dev"});
    }

    void loop(int n, const std::string& backing) {
        const std::string dir = fake + "/sys/block/loop" + std::to_string(n) + "/loop";
        machine_world::make_directory(dir);
        std::ofstream(dir + "/backing_file") << backing << "\n";
    }

    void mount(bool loop0_mounted) {
        std::ofstream out(fake + "/mountinfo");
        out << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (loop0_mounted) out << "40 22 7:0 / " << content << " ro,nosuid - iso9660 /dev/loop0 ro\n";
        out << "41 22 7:1 / " << content << " ro - udf /dev/loop1 ro\n";
        out << "42 22 7:2 / /mnt/disk rw - ext4 /dev/loop2 rw\n";
    }

    machine_world world;
    std::string fake, content, iso, udf;
};

TEST_F(loop_drives_test, mounted_disc_images_follow_the_optical_drives_labelled_from_their_images) {
    const auto found = machine::attach_optical_drives();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].device, fake + "/dev/sr0");
    EXPECT_EQ(found[1].letter, 'E');
    EXPECT_EQ(found[1].device, fake + "/dev/loop0");
    EXPECT_EQ(found[1].image, iso);
    EXPECT_EQ(found[1].mount_point, content);
    EXPECT_EQ(found[2].letter, 'F');
    EXPECT_EQ(found[2].image, udf);
    EXPECT_EQ(GetDriveTypeA("E:"), DRIVE_CDROM);
    EXPECT_EQ(label_of(u"E:\\"), u"ISO_LOOP");
    EXPECT_EQ(label_of(u"F:\\"), u"UDF_LOOP");
    EXPECT_TRUE(fs::exists("E:/readme.txt"));
    EXPECT_EQ(GetDriveTypeA("G:"), DRIVE_NO_ROOT_DIR);
}

TEST_F(loop_drives_test, an_image_unmounted_later_leaves_its_drive_empty_until_it_is_back) {
    machine::attach_optical_drives();
    mount(false);
    EXPECT_FALSE(machine::disc_in('E'));
    EXPECT_EQ(label_of(u"E:\\"), u"<failed>");
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(GetDriveTypeA("E:"), DRIVE_CDROM);
    mount(true);
    EXPECT_TRUE(machine::disc_in('E'));
    EXPECT_EQ(label_of(u"E:\\"), u"ISO_LOOP");
}

}  // namespace
