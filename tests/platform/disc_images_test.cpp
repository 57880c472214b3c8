// Labels recorded on real discs (ISO 9660, Joliet, UDF), read from the device of a drive of the
// machine, here a disc image standing where the device node would be.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"
#include "testing/text.h"
#include "testing/udf_images.h"
#include "tests/platform/reading.h"

namespace {

using namespace platform;
using testing_support::machine_world;

using testing_support::w;

// Writes `units` as the Joliet volume identifier of an ISO image, padded with spaces as the
// format pads it. Nothing on such a disc checks its descriptors, so a label of any units is made
// this way.
void write_joliet_label(const std::string& image, const std::u16string& units) {
    std::fstream disc(image, std::ios::in | std::ios::out | std::ios::binary);
    for (int sector = 16; sector < 32; ++sector) {
        char head[6];
        disc.seekg(sector * 2048);
        disc.read(head, 6);
        if (static_cast<unsigned char>(head[0]) != 2 || std::string(head + 1, 5) != "CD001") continue;
        std::string id;
        for (std::size_t i = 0; i < 16; ++i) {
            const char16_t u = i < units.size() ? units[i] : u' ';
            id += static_cast<char>(u >> 8);
            id += static_cast<char>(u & 0xFF);
        }
        disc.seekp(sector * 2048 + 40);
        disc.write(id.data(), 32);
        return;
    }
    ADD_FAILURE() << "no Joliet descriptor in " << image;
}

// Writes `units` as the logical volume identifier of a UDF image of 512-byte blocks, the label
// a UDF disc shows, and seals the descriptor again with its checksum and CRC.
void write_udf_label(const std::string& image, const std::u16string& units) {
    constexpr std::uint32_t block = 512;
    std::fstream disc(image, std::ios::in | std::ios::out | std::ios::binary);
    const auto read = [&](std::uint64_t at, std::size_t n) {
        std::string s(n, '\0');
        disc.seekg(static_cast<std::streamoff>(at));
        disc.read(&s[0], static_cast<std::streamsize>(n));
        return s;
    };
    const auto u32 = [](const std::string& s, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
        return v;
    };
    const std::string anchor = read(256 * block, block);
    const std::uint32_t first = u32(anchor, 20), count = u32(anchor, 16) / block;
    for (std::uint32_t sector = first; sector < first + count; ++sector) {
        std::string d = read(std::uint64_t(sector) * block, block);
        if (d[0] != 6 || d[1] != 0) continue;
        std::string id(128, '\0');
        id[0] = 16;  // 16-bit units
        for (std::size_t i = 0; i < units.size(); ++i) {
            id[1 + 2 * i] = static_cast<char>(units[i] >> 8);
            id[2 + 2 * i] = static_cast<char>(units[i] & 0xFF);
        }
        id[127] = static_cast<char>(1 + 2 * units.size());
        d.replace(84, 128, id);
        const std::size_t crc_length = static_cast<unsigned char>(d[10]) | static_cast<unsigned char>(d[11]) << 8;
        unsigned crc = 0;
        for (std::size_t i = 16; i < 16 + crc_length; ++i) {
            crc ^= static_cast<unsigned>(static_cast<unsigned char>(d[i])) << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1) & 0xFFFF;
        }
        d[8] = static_cast<char>(crc & 0xFF);
        d[9] = static_cast<char>(crc >> 8);
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            if (i != 4) sum += static_cast<unsigned char>(d[i]);
        d[4] = static_cast<char>(sum & 0xFF);
        disc.seekp(static_cast<std::streamoff>(std::uint64_t(sector) * block));
        disc.write(d.data(), block);
        return;
    }
    ADD_FAILURE() << "no logical volume descriptor in " << image;
}

// One optical drive of the machine, sr0, whose "device" is a disc image and whose disc is
// "mounted" on a directory holding the same files.
class disc_image_test : public ::testing::Test {
protected:
    void SetUp() override {
        system = world.fake_system_roots();
        content = world.disc("content");
        machine_world::write_file(content + "/docs/a.txt", "0123456789");
        device = system.optical_drive("sr0");
        mount(true);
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
        } else if (kind == "udf-dvd") {
            command = "truncate -s 64M '" + image + "' && mkudffs --media-type=dvd --label='" + label + "' '" + image + "'";
        } else {
            command = "truncate -s 4M '" + image + "' && mkudffs --media-type=hd --label='" + label + "' '" + image + "'";
        }
        EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        put_in(image);
        return image;
    }

    void put_in(const std::string& image) { system.optical_drive("sr0", image); }

    void mount(bool mounted) {
        system.mounts(mounted ? "40 22 11:0 / " + content + " ro - iso9660 " + device + " ro\n" : "");
    }

    // The disc goes while `fd` reads from it: the next read finds the medium gone.
    void take_disc_out(int fd) {
        mount(false);
        linux_calls::calls().pread = [](int, void*, size_t, off_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        char byte;
        EXPECT_EQ(_read(fd, &byte, 1), -1);
        EXPECT_EQ(errno, EIO);
        linux_calls::reset();
    }

    DWORD serial_of_d() {
        DWORD serial = 0;
        EXPECT_TRUE(GetVolumeInformationW(w(u"D:\\"), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
        return serial;
    }

    std::u16string label_of_d() {
        WCHAR name[128];
        if (!GetVolumeInformationW(w(u"D:\\"), name, 128, nullptr, nullptr, nullptr, nullptr, 0)) return u"<failed>";
        return std::u16string(reinterpret_cast<const char16_t*>(name));
    }

    machine_world world;
    machine_world::fake_system system;
    std::string content, device;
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

// Another disc in the drive keeps a descriptor failing, even one of the same files under the same
// label; the same disc back lets it read on. UDF discs of 2048-byte blocks hold alike sectors at
// 16 and on whatever their label: their volume descriptor sequences tell them apart.
TEST_F(disc_image_test, a_descriptor_reads_again_only_once_the_same_disc_is_back) {
    machine::attach_optical_drives();
    for (const std::string kind : {"iso9660", "udf-dvd"}) {
        SCOPED_TRACE(kind);
        const std::string first = make_image(kind, "DATA_01");
        mount(true);
        const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
        ASSERT_GE(fd, 3);
        char buffer[4];
        ASSERT_EQ(_read(fd, buffer, 2), 2);
        take_disc_out(fd);
        EXPECT_EQ(_read(fd, buffer, 2), -1);

        make_image(kind, "OTHER");
        mount(true);
        EXPECT_EQ(_read(fd, buffer, 2), -1);
        if (kind == "iso9660") sleep(1);  // a disc made a second later records another creation time
        make_image(kind, "DATA_01");
        EXPECT_EQ(label_of_d(), u"DATA_01");
        EXPECT_EQ(_read(fd, buffer, 2), -1);
        EXPECT_EQ(errno, EIO);

        put_in(first);
        ASSERT_EQ(_read(fd, buffer, 4), 4);
        EXPECT_EQ(std::string(buffer, 4), "2345");
        _close(fd);
    }
}

// Two reproducible builds under one label, of the same names and sizes, record the same volume
// descriptors to the byte, and with enough directories before the file that differs their first
// directory sectors too. The file itself, of another time, tells them apart.
TEST_F(disc_image_test, a_reproducible_build_of_another_file_is_told_apart_by_the_file) {
    std::string builds[2];
    std::string contents[2];
    for (int n = 0; n < 2; ++n) {
        contents[n] = world.disc("build" + std::to_string(n));
        std::vector<std::string> directories = {contents[n], contents[n] + "/z"};
        for (int d = 0; d < 40; ++d) directories.push_back(contents[n] + "/a" + std::to_string(100 + d));
        for (const std::string& dir : directories) machine_world::make_directory(dir);
        const std::string file = contents[n] + "/z/changed.txt";
        machine_world::write_file(file, n == 0 ? "first build" : "other build");
        const struct timespec file_times[2] = {{1600000000 + n * 3600, 0}, {1600000000 + n * 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), file_times, 0), 0);
        // The directories of a reproducible build carry fixed times too.
        const struct timespec build_times[2] = {{1500000000, 0}, {1500000000, 0}};
        for (const std::string& dir : directories) ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), build_times, 0), 0);
        builds[n] = world.root() + "/build" + std::to_string(n) + ".iso";
        const std::string command = "SOURCE_DATE_EPOCH=1700000000 xorriso -as mkisofs -quiet -J -joliet-long -V SAME -o '" +
                                    builds[n] + "' '" + contents[n] + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    content = contents[0];
    put_in(builds[0]);
    mount(true);
    machine::attach_optical_drives();
    const DWORD serial = serial_of_d();
    const int fd = _wopen(w(u"D:\\z\\changed.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    char buffer[5];
    ASSERT_EQ(_read(fd, buffer, 5), 5);
    take_disc_out(fd);

    content = contents[1];
    put_in(builds[1]);
    mount(true);
    EXPECT_EQ(serial_of_d(), serial);  // the volume records cannot tell the two apart
    EXPECT_EQ(_read(fd, buffer, 5), -1);
    EXPECT_EQ(errno, EIO);

    content = contents[0];
    put_in(builds[0]);
    mount(true);
    ASSERT_EQ(_read(fd, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), " buil");
    _close(fd);
}

// A mounted disc that shows neither ISO 9660 nor UDF has no label, but its files open; another
// such disc is told apart by the file, as a disc of alike records is.
TEST_F(disc_image_test, a_disc_of_no_known_file_system_opens_and_is_told_apart_by_its_files) {
    std::ofstream(device) << "not a disc";
    machine::attach_optical_drives();
    EXPECT_EQ(label_of_d(), u"<failed>");
    EXPECT_EQ(GetLastError(), ERROR_UNRECOGNIZED_VOLUME);
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    char buffer[4];
    ASSERT_EQ(_read(fd, buffer, 2), 2);
    take_disc_out(fd);

    const std::string first = content;
    content = world.disc("other");
    machine_world::write_file(content + "/docs/a.txt", "abcdefghij");
    mount(true);
    EXPECT_EQ(_read(fd, buffer, 2), -1);

    content = first;
    mount(true);
    ASSERT_EQ(_read(fd, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "23");
    _close(fd);
}

// A Joliet or UDF label is UTF-16; a unit of it without its partner is shown as U+FFFD and the
// rest as written. A label that is not UTF-8 at all is shown byte for byte.
TEST_F(disc_image_test, a_label_keeps_all_but_its_bad_utf16_units) {
    const struct {
        const char* what;
        const char* kind;
        std::u16string units;
        std::u16string shown;
    } cases[] = {
        {"a lone high surrogate", "joliet", u"AB\xD800" u"CD", u"AB\uFFFDCD"},
        {"a lone low surrogate", "joliet", u"AB\xDC00" u"CD", u"AB\uFFFDCD"},
        {"a reversed pair", "joliet", u"AB\xDE00\xD83D" u"C", u"AB\uFFFD\uFFFDC"},
        {"a pair cut at the end", "udf", u"\U0001F600\U0001F600\U0001F600\xD83D", u"\U0001F600\U0001F600\U0001F600\uFFFD"},
        {"a lone low surrogate", "udf", u"\xDE00xyz", u"\uFFFDxyz"},
        {"a reversed pair", "udf", u"A\xDE00\xD83D" u"B\U0001F600", u"A\uFFFD\uFFFDB\U0001F600"},
    };
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ", " + c.what);
        const std::string image = make_image(c.kind, "PLACEHOLDER");
        if (std::string(c.kind) == "joliet")
            write_joliet_label(image, c.units);
        else
            write_udf_label(image, c.units);
        EXPECT_EQ(label_of_d(), c.shown);
    }
    machine::attach_drive('E', DRIVE_CDROM, content, std::string("caf\xE9 \xED\xA0"));
    WCHAR name[128];
    ASSERT_TRUE(GetVolumeInformationW(w(u"E:\\"), name, 128, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"caf\u00e9 \u00ed\u00a0");
}

// A disc slow to be identified (a drive spinning up) holds up the calls on its own drive alone:
// an open, a read, a listing and the volume of another drive, and the list of drives, go on
// meanwhile.
TEST_F(disc_image_test, a_disc_slow_to_identify_holds_up_no_call_on_another_drive) {
    const std::string image = make_image("iso9660", "SLOW");
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);
    const std::string other = world.disc("other");
    machine_world::write_file(other + "/b.txt", "other disc");
    world.cdrom('E', other, std::string("OTHER"));
    // Reads of the image D: holds wait until they are let go.
    static std::mutex lock;
    static std::condition_variable changed;
    static bool reading, let_go;
    static ino_t slow;
    reading = let_go = false;
    struct stat st;
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    slow = st.st_ino;
    linux_calls::calls().pread = [](int f, void* b, size_t n, off_t o) -> ssize_t {
        struct stat file;
        if (::fstat(f, &file) == 0 && file.st_ino == slow) {
            std::unique_lock<std::mutex> hold(lock);
            reading = true;
            changed.notify_all();
            changed.wait(hold, [] { return let_go; });
        }
        return ::pread(f, b, n, o);
    };
    std::u16string slow_label;
    std::thread identifying([&] { slow_label = label_of_d(); });
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [] { return reading; })) << "D: was never read";
    }
    std::string seen;
    bool done = false;
    std::thread other_calls([&] {
        const int file = _wopen(w(u"E:\\b.txt"), _O_RDONLY | _O_BINARY, 0);
        std::string result = read_some(file, 20) + ";";
        _close(file);
        WIN32_FIND_DATAW found;
        const HANDLE h = FindFirstFileW(w(u"E:\\*"), &found);
        result += h != INVALID_HANDLE_VALUE ? "listed;" : "not listed;";
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
        WCHAR name[64];
        result += GetVolumeInformationW(w(u"E:\\"), name, 64, nullptr, nullptr, nullptr, nullptr, 0)
                      ? testing_support::utf8_of(reinterpret_cast<const char16_t*>(name)) + ";"
                      : "no label;";
        result += std::to_string(GetLogicalDrives() & 0x18) + ";" + std::to_string(GetDriveTypeA("D:\\"));
        std::lock_guard<std::mutex> hold(lock);
        seen = result;
        done = true;
        changed.notify_all();
    });
    bool finished;
    {
        std::unique_lock<std::mutex> hold(lock);
        finished = changed.wait_for(hold, std::chrono::seconds(30), [&] { return done; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        let_go = true;
        changed.notify_all();
    }
    other_calls.join();
    identifying.join();
    EXPECT_TRUE(finished) << "the calls on E: waited for D: to be identified";
    EXPECT_EQ(seen, "other disc;listed;OTHER;24;" + std::to_string(DRIVE_CDROM));
    EXPECT_EQ(slow_label, u"SLOW");
}

// A disc of the machine's own drives hides what it records hidden, as the reader of disc images
// reads it from the device, and its names that begin with a dot are entries like any other.
TEST_F(disc_image_test, a_machine_drive_hides_what_its_disc_records_hidden) {
    for (const char* name : {".disk/info", ".htaccess", "secret", "docs/secret"}) machine_world::write_file(content + "/" + name, name);
    const std::string image = world.root() + "/hidden.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -R -J -hidden secret -o '" + image + "' '" + content + "' 2>/dev/null").c_str()), 0);
    put_in(image);
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);
    EXPECT_EQ(hidden_of(u"D:\\*"), (std::map<std::string, bool>{{".disk", false}, {".htaccess", false}, {"docs", false}, {"secret", true}}));
    EXPECT_EQ(hidden_of(u"D:\\DOCS\\*"),
              (std::map<std::string, bool>{{".", false}, {"..", false}, {"a.txt", false}, {"secret", true}}));
    // A device whose tree cannot be read: the names decide, as on a directory.
    machine_world::write_file(image, std::string(100000, 'x'));
    EXPECT_EQ(hidden_of(u"D:\\*"), (std::map<std::string, bool>{{".disk", true}, {".htaccess", true}, {"docs", false}, {"secret", false}}));
    // The file a rewritable UDF disc keeps its unusable blocks in is hidden as the disc records
    // it, where the kernel's listing (here the folder standing for it) shows it.
    ASSERT_EQ(::truncate(image.c_str(), 40 << 20), 0);
    ASSERT_EQ(std::system(("mkudffs --media-type=cdrw --udfrev=1.50 '" + image + "' >/dev/null 2>&1").c_str()), 0);
    machine_world::write_file(content + "/Non-Allocatable Space", "");
    EXPECT_EQ(hidden_of(u"D:\\*")["Non-Allocatable Space"], true);
}

// The bytes read through the layer's call table, which a disc's records are read through.
std::size_t bytes_read = 0;
ssize_t counting_pread(int fd, void* buffer, size_t count, off_t offset) {
    bytes_read += count;
    return linux_calls::real().pread(fd, buffer, count, offset);
}

// An image whose UDF structures chain without end (64 logical volumes, each naming an integrity
// extent of 64 blocks of 4096 bytes that goes on in itself) costs no more than a fixed read of
// its records, once for as long as it stays in the drive: every open and every look at the
// volume after the first is answered from what was read. The same disc put back reads on;
// another image of it, or a disc that went away under a read, is read again.
TEST_F(disc_image_test, a_disc_is_read_once_per_medium_and_never_beyond_a_fixed_size) {
    const std::string image = make_image("joliet", "HOSTILE");
    testing_support::make_hostile_image(image, image);
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);
    linux_calls::calls().pread = counting_pread;

    EXPECT_EQ(label_of_d(), u"HOSTILE");
    const std::size_t first = bytes_read;
    EXPECT_GT(first, 2048u);
    EXPECT_LE(first, 256u * 1024);
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    for (int n = 0; n < 100; ++n) {
        _close(_wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0));
        label_of_d();
    }
    EXPECT_EQ(bytes_read, first) << "read again for a disc already known";

    // The same image again, as another file: read again, and the same volume.
    const std::string copy = world.root() + "/copy.img";
    testing_support::write_whole(copy, testing_support::read_whole(image));
    put_in(copy);
    EXPECT_EQ(label_of_d(), u"HOSTILE");
    EXPECT_EQ(bytes_read, 2 * first);
    take_disc_out(fd);
    linux_calls::calls().pread = counting_pread;
    mount(true);
    char buffer[4];
    ASSERT_EQ(_read(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(bytes_read, 3 * first + 4);
    _close(fd);
}

// A file system that tells no file's extent (a FUSE driver's) is asked once for the medium, not
// at every open: each asking is a round trip to its driver. A file opened then is opened again
// after the disc was out without asking its extent either, and reads on.
int ioctls = 0;
int refusing_ioctl(int, unsigned long, void*) {
    ++ioctls;
    errno = ENOTTY;
    return -1;
}

TEST_F(disc_image_test, a_file_system_that_tells_no_extent_is_not_asked_again_for_the_medium) {
    make_image("iso9660", "DATA_01");
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);
    ioctls = 0;
    linux_calls::calls().ioctl = refusing_ioctl;
    _close(_wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0));
    EXPECT_EQ(ioctls, 2);  // FIEMAP, then FIBMAP
    for (int n = 0; n < 10; ++n) _close(_wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0));
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(ioctls, 2);
    take_disc_out(fd);  // the real calls again, which tell extents here
    mount(true);
    char buffer[4];
    ASSERT_EQ(_read(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    _close(fd);
}

}  // namespace
