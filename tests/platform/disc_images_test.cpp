// Labels recorded on real discs (ISO 9660, Joliet, UDF), read from the device of a drive of the
// machine, here a disc image standing where the device node would be.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"

namespace {

using namespace platform;
using testing_support::machine_world;

const WCHAR* w(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }

// One optical drive of the machine, sr0, whose "device" is a disc image and whose disc is
// "mounted" on a directory holding the same files.
class disc_image_test : public ::testing::Test {
protected:
    void SetUp() override {
        fake = world.root() + "/fake";
        machine_world::make_directory(fake + "/sys/block/sr0");
        machine_world::make_directory(fake + "/dev");
        content = world.disc("content");
        machine_world::write_file(content + "/docs/a.txt", "0123456789");
        device = fake + "/dev/sr0";
        mount(true);
        machine::set_system_roots({fake + "/sys/block", fake + "/mountinfo", fake + "/dev"});
    }
    void TearDown() override { linux_calls::reset(); }

    // Makes an image of `content` and puts it in the drive.
    std::string make_image(const std::string& kind, const std::string& label) {
        const std::string image = world.root() + "/" + kind + "-" + std::to_string(images++) + ".img";
        std::string command;
        if (kind == "iso9660") {
            command = "xorriso -as mkisofs -quiet -V '" + label + "' -o '" + image + "' '" + content + "'";
        } else if (kind == "joliet") {
            command = "xorriso -as mkisofs -quiet -J -joliet-long -V '" + label + "' -o '" + image + "' '" + content + "'";
        } else {
            command = "truncate -s 4M '" + image + "' && mkudffs --media-type=hd --label='" + label + "' '" + image + "'";
        }
        EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        put_in(image);
        return image;
    }

    void put_in(const std::string& image) {
        ::unlink(device.c_str());
        EXPECT_EQ(::symlink(image.c_str(), device.c_str()), 0);
    }

    void mount(bool mounted) {
        std::ofstream out(fake + "/mountinfo");
        out << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (mounted) out << "40 22 11:0 / " << content << " ro - iso9660 " << device << " ro\n";
    }

    std::u16string label_of_d() {
        WCHAR name[128];
        if (!GetVolumeInformationW(w(u"D:\\"), name, 128, nullptr, nullptr, nullptr, nullptr, 0)) return u"<failed>";
        return std::u16string(reinterpret_cast<const char16_t*>(name));
    }

    machine_world world;
    std::string fake, content, device;
    int images = 0;
};

TEST_F(disc_image_test, the_label_is_read_from_the_disc_itself) {
    const struct {
        const char* kind;
        const char* label;
        std::u16string expected;
    } cases[] = {
        {"iso9660", "DATA_01", u"DATA_01"},
        {"joliet", "D\xC3\xA9j\xC3\xA0 vu", u"D\u00e9j\u00e0 vu"},
        {"udf", "\xC3\x9Cnicode UDF", u"\u00dcnicode UDF"},
    };
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        make_image(c.kind, c.label);
        EXPECT_EQ(label_of_d(), c.expected);
    }
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_CDROM);
}

TEST_F(disc_image_test, a_drive_without_a_readable_disc_gives_no_label) {
    machine::attach_optical_drives();
    std::ofstream(device) << "not a disc";
    EXPECT_EQ(label_of_d(), u"<failed>");
    make_image("iso9660", "DATA_01");
    mount(false);
    EXPECT_EQ(label_of_d(), u"<failed>");
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

TEST_F(disc_image_test, a_descriptor_reads_again_only_once_the_same_disc_is_back) {
    const std::string first = make_image("iso9660", "DATA_01");
    machine::attach_optical_drives();
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    char buffer[4];
    ASSERT_EQ(_read(fd, buffer, 2), 2);

    // The disc goes: the next read finds the medium gone.
    mount(false);
    linux_calls::calls().pread = [](int, void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(_read(fd, buffer, 2), -1);
    EXPECT_EQ(errno, EIO);
    linux_calls::reset();
    EXPECT_EQ(_read(fd, buffer, 2), -1);

    // Another disc comes in, even one of the same files under the same label: still failing.
    make_image("iso9660", "OTHER");
    mount(true);
    EXPECT_EQ(_read(fd, buffer, 2), -1);
    sleep(1);  // a disc made a second later records another creation time
    make_image("iso9660", "DATA_01");
    EXPECT_EQ(_read(fd, buffer, 2), -1);

    // The same disc is back: the read goes on where it stopped.
    put_in(first);
    ASSERT_EQ(_read(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    _close(fd);
}

}  // namespace
