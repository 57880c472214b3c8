// Disc images as CD-ROM drives: mounted for real through FUSE (what a drive holding an image
// reads, what taking its disc out does to files still open, and which image counts as the
// disc), and mounted outside the program through loop devices, found in a fake /sys and
// mountinfo as on a desktop whose image mounter made them.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/linux/image_mount.h"
#include "platform/linux/syscalls.h"
#include "platform/platform.h"
#include "testing/cd_writer.h"
#include "testing/disc_images.h"
#include "testing/mode_discs.h"
#include "testing/files.h"
#include "testing/machine_world.h"
#include "testing/requirements.h"
#include "testing/text.h"
#include "testing/udf_writer.h"
#include "tests/platform/reading.h"

namespace {

using namespace platform;
using testing_support::machine_world;
using testing_support::w;
namespace fs = std::filesystem;

std::u16string file_system_of(const char16_t* root) {
    WCHAR name[16];
    if (!GetVolumeInformationW(w(root), nullptr, 0, nullptr, nullptr, nullptr, name, 16)) return u"<failed>";
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

std::u16string label_of(const char16_t* root) {
    WCHAR name[128];
    if (!GetVolumeInformationW(w(root), name, 128, nullptr, nullptr, nullptr, nullptr, 0)) return u"<failed>";
    return std::u16string(reinterpret_cast<const char16_t*>(name));
}

// The start of a driver waits as long as it reports progress, and refuses one silent for ten
// seconds: a hung driver still ends. Times are given, never waited for.
TEST(driver_start, waits_while_the_driver_reports_progress_and_refuses_it_silent) {
    const std::string p = "cdroms-imagefs: /i.iso: ";
    struct step {
        long at;
        std::string bytes;
    };
    const struct {
        const char* what;
        std::vector<step> said;
        long asked_at;
        bool refused;
        std::string progress;
    } cases[] = {
        {"silent from the start", {}, 10000, true, ""},
        {"not yet silent long enough", {}, 9999, false, ""},
        {"a report every 4 s for a minute", {{4000, p + "progress: 1 MiB of its entries read\n"},
                                             {8000, p + "progress: 2 MiB of its entries read\n"},
                                             {12000, p + "progress: 3 MiB of its entries read\n"},
                                             {16000, p + "progress: 4 MiB of its entries read\n"}},
         25999, false, "4 MiB of its entries read"},
        {"silent for 10 s after its last report", {{4000, p + "progress: 1 MiB of its entries read\n"}}, 14000, true,
         "1 MiB of its entries read"},
        {"a report written in two pieces counts once whole",
         {{4000, p + "progress: 1 MiB"}, {12000, " of its entries read\n"}}, 21999, false, "1 MiB of its entries read"},
        {"a line of another image is no report", {{4000, "cdroms-imagefs: /j.iso: progress: 1 MiB\n"}}, 10000, true, ""},
        {"a damaged entry is no report", {{4000, p + "damaged: /a: why\n"}}, 10000, true, ""},
    };
    for (const auto& c : cases) {
        platform::detail::driver_start start(p, 0);
        for (const step& s : c.said) start.heard(s.bytes, s.at);
        EXPECT_EQ(start.silent_too_long(c.asked_at), c.refused) << c.what;
        EXPECT_EQ(start.progress(), c.progress) << c.what;
        EXPECT_EQ(start.said().find(p + "progress: "), std::string::npos) << c.what << ": reports are not among its lines";
    }
    // Its other lines are kept, whole and in order, for the diagnostics and a refusal's reason.
    platform::detail::driver_start start(p, 0);
    start.heard(p + "damaged: /a: why\n" + p + "progress: 1 MiB\n" + p + "not a disc", 10);
    EXPECT_EQ(start.said(), p + "damaged: /a: why\n" + p + "not a disc");
}

// A world with an image of a small tree: Rock Ridge and Joliet names outside ASCII, a link, a
// file of known bytes.
class image_drive_test : public ::testing::Test {
protected:
    void SetUp() override {
        CDROMS_REQUIRE(testing_support::fuse_missing().empty(), testing_support::fuse_missing());
        content = world.disc("content");
        machine_world::write_file(content + "/docs/a.txt", "0123456789");
        machine_world::write_file(content + "/\xC3\x89t\xC3\xA9 2026/chanson \xE2\x98\x83.txt", "la chanson\n");
        fs::create_symlink("docs/a.txt", content + "/link");
        image = world.root() + "/data.iso";
        testing_support::make_iso(content, image, "D\xC3\xA9j\xC3\xA0 vu");
    }

    std::vector<std::string> mounts() const { return testing_support::mounts_under(world.root()); }

    machine_world world;
    std::string content, image;
};

TEST_F(image_drive_test, an_image_is_a_cdrom_with_its_own_label_and_names) {
    machine::attach_image_drive('D', image);
    EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_CDROM);
    EXPECT_EQ(label_of(u"D:\\"), u"D\u00e9j\u00e0 vu");
    EXPECT_EQ(machine::image_of('D'), image);
    ASSERT_EQ(mounts().size(), 1u);
    EXPECT_TRUE(fs::is_symlink("D:/link"));
    const int fd = _wopen(w(u"d:\\\u00c9T\u00c9 2026\\chanson \u2603.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 100), "la chanson\n");
    _close(fd);

    // A label given by the user is shown instead; the volume is still the image's.
    machine::attach_image_drive('E', image, std::string("MINE"));
    EXPECT_EQ(label_of(u"E:\\"), u"MINE");
    machine::detach_drive('D');
    machine::detach_drive('E');
    EXPECT_EQ(mounts(), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(world.root() + "/ns/.image-D"));
}

// An image's entries are hidden as the disc records them (ISO 9660's existence bit, UDF's
// hidden characteristic), whatever their names: an installation disc's .disk and .htaccess are
// entries like any other. A directory disc hides the names that begin with a dot.
TEST_F(image_drive_test, entries_are_hidden_as_the_disc_records_them) {
    const std::string tree = world.disc("install");
    for (const char* name : {".disk/info", ".htaccess", "secret", "README"}) machine_world::write_file(tree + "/" + name, name);
    const std::string iso = world.root() + "/install.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -R -J -hidden secret -o " + testing_support::quoted(iso) + " " +
                           testing_support::quoted(tree) + " 2>/dev/null").c_str()), 0);
    std::vector<testing_support::udf_entry> entries;
    for (const char* name : {".disk/info", ".htaccess", "secret", "README"})
        entries.push_back({testing_support::udf_entry::file, name, testing_support::udf_content::of(name)});
    entries[2].hidden = true;
    const std::string udf = world.root() + "/install.udf";
    testing_support::write_udf_image(udf, testing_support::udf_layout(), entries);
    machine::attach_image_drive('D', iso);
    machine::attach_image_drive('E', udf);
    world.cdrom('F', tree);

    const std::map<std::string, bool> as_recorded = {{".disk", false}, {".htaccess", false}, {"README", false}, {"secret", true}};
    EXPECT_EQ(hidden_of(u"D:\\*"), as_recorded);
    EXPECT_EQ(hidden_of(u"E:\\*"), as_recorded);
    EXPECT_EQ(hidden_of(u"F:\\*"), (std::map<std::string, bool>{{".disk", true}, {".htaccess", true}, {"README", false}, {"secret", false}}));
    EXPECT_EQ(hidden_of(u"D:\\.disk\\*"), (std::map<std::string, bool>{{".", false}, {"..", false}, {"info", false}}));
    // And counted so, for what a copy says it left out.
    for (const char* root : {"D:/", "E:/"}) EXPECT_EQ(machine::hidden_entries(root), 1u) << root;
    EXPECT_EQ(machine::hidden_entries("F:/"), 2u);
    EXPECT_EQ(machine::hidden_entries("D:/.disk"), 0u);
}

// What each kind of disc records of its entries' modes and dates, as _wstati64 gives them and
// the volume says: Rock Ridge and UDF record modes, Joliet without Rock Ridge none.
TEST_F(image_drive_test, a_disc_records_modes_and_dates_as_its_file_system_does) {
    char letter = 'D';
    for (const testing_support::mode_disc& disc : testing_support::mode_discs()) {
        const std::string made = world.root() + "/" + std::string(1, letter) + ".img";
        testing_support::make_mode_disc(disc, made, world.root() + "/source");
        machine::attach_image_drive(letter, made);
        const std::u16string root = std::u16string(1, char16_t(letter)) + u":\\";
        DWORD flags = 0;
        ASSERT_TRUE(GetVolumeInformationW(w(root.c_str()), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) << disc.name;
        EXPECT_EQ((flags & FILE_PERSISTENT_ACLS) != 0, disc.records_modes) << disc.name;
        for (const testing_support::mode_entry& e : testing_support::mode_tree()) {
            std::u16string path = root;
            for (const char* c = e.path; *c; ++c) path += *c == '/' ? u'\\' : char16_t(*c);
            stat_i64 record{};
            ASSERT_EQ(_wstati64(w(path.c_str()), &record), 0) << disc.name << " " << e.path;
            EXPECT_EQ((record.st_mode & _S_IFDIR) != 0, e.directory) << disc.name << " " << e.path;
            if (disc.records_modes) {
                EXPECT_EQ(static_cast<mode_t>(record.st_mode & 0777), disc.copied_mode(e, 0)) << disc.name << " " << e.path;
            }
            EXPECT_EQ(record.modification_time, disc.date) << disc.name << " " << e.path;
        }
        const std::vector<machine::link_entry> links = machine::links_in(std::string(1, letter) + ":/");
        if (disc.records_links) {
            ASSERT_EQ(links.size(), 1u) << disc.name;
            EXPECT_EQ(links[0].name, testing_support::dangling_link);
            EXPECT_EQ(links[0].target, testing_support::dangling_target);
            EXPECT_EQ(links[0].modified, disc.date) << disc.name;
        } else {
            EXPECT_TRUE(links.empty()) << disc.name;
        }
        ++letter;
    }
}

TEST_F(image_drive_test, names_recorded_in_joliet_only_are_read_too) {
    const std::string joliet = world.root() + "/joliet.iso";
    testing_support::make_joliet_only_iso(content, joliet, "JOLIET");
    machine::attach_image_drive('D', joliet);
    const int fd = _wopen(w(u"D:\\\u00c9t\u00e9 2026\\chanson \u2603.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 100), "la chanson\n");
    _close(fd);
}

TEST_F(image_drive_test, what_cannot_be_mounted_is_refused_saying_why) {
    const std::string junk = world.root() + "/junk.iso";
    machine_world::write_file(junk, std::string(100000, 'x'));
    // What the driver itself refuses: a primary volume descriptor's mark and nothing of sense after it.
    const std::string broken = world.root() + "/broken.iso";
    machine_world::write_file(broken, std::string(32768, 'x') + "\x01" "CD001" + std::string(60000, 'x'));
    const struct {
        std::string image;
        std::string says;
    } cases[] = {
        {junk, "not a disc image"},
        {broken, "cannot be mounted: the ISO 9660 logical block size 30840 is not one of 512, 1024, 2048"},
        {world.root() + "/missing.iso", "No such file"},
        {content, "not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        try {
            machine::attach_image_drive('D', c.image);
            ADD_FAILURE() << "mounted";
        } catch (const machine::image_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_NO_ROOT_DIR);
        EXPECT_EQ(mounts(), std::vector<std::string>());
    }
    EXPECT_EQ(fs::directory_iterator(world.root() + "/ns"), fs::directory_iterator());
}

TEST_F(image_drive_test, an_unmounted_image_reads_as_a_disc_taken_out_until_it_is_back) {
    machine::attach_image_drive('D', image);
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(read_some(fd, 2), "01");

    // A program holding a file of the image does not keep the disc in: its reads fail as the
    // medium gone once they reach the driver (what the kernel keeps of the image it has read
    // is the image's, and may still be read from the kernel).
    const std::string linux_path = world.root() + "/ns/.image-D/\xC3\x89t\xC3\xA9 2026/chanson \xE2\x98\x83.txt";
    const int other = ::open(linux_path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);

    machine::take_disc_out('D');
    EXPECT_EQ(mounts(), std::vector<std::string>());
    EXPECT_FALSE(machine::disc_in('D'));
    EXPECT_EQ(read_some(fd, 2), "<failed>");
    EXPECT_EQ(errno, EIO);
    char byte;
    EXPECT_EQ(::pread(other, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ENOTCONN);
    ::close(other);

    machine::put_disc_back('D');
    EXPECT_EQ(read_some(fd, 4), "2345");
    _close(fd);
}

// A driver killed is a medium gone, as a disc taken out; the next read asks for the volume, and
// the image, still there, is mounted again and read on.
TEST_F(image_drive_test, a_driver_killed_is_a_disc_gone_until_its_volume_is_asked_for) {
    machine::attach_image_drive('D', image);
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(read_some(fd, 2), "01");
    const std::vector<pid_t> drivers = testing_support::processes_naming(world.root() + "/ns/.image-D");
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (machine::disc_in('D') && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(machine::disc_in('D'));
    EXPECT_EQ(label_of(u"D:\\"), u"<failed>");
    EXPECT_EQ(mounts(), std::vector<std::string>());

    EXPECT_EQ(read_some(fd, 4), "2345");
    EXPECT_TRUE(machine::disc_in('D'));
    EXPECT_EQ(mounts().size(), 1u);
    _close(fd);
}

// Waits until the process `pid` has ended, its files closed (a zombie, or gone); false if it
// never does.
bool has_ended(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos || stat.compare(end + 2, 1, "Z") == 0) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A driver's connection can be gone before its pidfd says it ended (its threads on their way
// out): the call that meets the connection gone, whatever it is, finds the disc out, its driver
// asked then, and the drive shows no disc from there on, as after a driver gone; the next read
// mounts the image again. Here the pidfd is kept quiet, and the driver killed.
TEST_F(image_drive_test, a_call_that_meets_the_driver_gone_finds_the_disc_out_before_its_pidfd_says_so) {
    const struct {
        const char* what;
        std::function<void(int fd)> call;  // on the drive, its file docs/a.txt open as `fd`
    } cases[] = {
        {"a file opened", [](int) {
             errno = 0;
             EXPECT_EQ(_wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0), -1);
             EXPECT_EQ(errno, ENOENT);
         }},
        {"a directory listed", [](int) {
             WIN32_FIND_DATAW found;
             EXPECT_EQ(FindFirstFileW(w(u"D:\\docs\\*"), &found), INVALID_HANDLE_VALUE);
             EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
         }},
        {"a file read", [](int fd) { EXPECT_EQ(read_some(fd, 2), "<failed>"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine::attach_image_drive('D', image);
        const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
        ASSERT_GE(fd, 3);
        ASSERT_EQ(read_some(fd, 2), "01");
        const std::vector<pid_t> drivers = testing_support::processes_naming(world.root() + "/ns/.image-D");
        ASSERT_EQ(drivers.size(), 1u);
        linux_calls::calls().poll = [](pollfd*, nfds_t, int) { return 0; };
        ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);
        ASSERT_TRUE(has_ended(drivers[0]));
        c.call(fd);
        EXPECT_EQ(label_of(u"D:\\"), u"<failed>");
        EXPECT_EQ(mounts(), std::vector<std::string>());
        linux_calls::reset();
        EXPECT_EQ(read_some(fd, 4), "2345");
        _close(fd);
        machine::detach_drive('D');
    }
}

TEST_F(image_drive_test, another_image_with_the_same_label_and_files_is_another_disc) {
    const std::string impostor = world.root() + "/impostor.iso";
    testing_support::make_iso(content, impostor, "D\xC3\xA9j\xC3\xA0 vu", 1766000001);
    machine::attach_image_drive('D', image);
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(read_some(fd, 2), "01");
    machine::take_disc_out('D');

    machine::insert_image('D', impostor);
    EXPECT_EQ(label_of(u"D:\\"), u"D\u00e9j\u00e0 vu");
    EXPECT_EQ(read_some(fd, 2), "<failed>");
    machine::take_disc_out('D');

    // The same image under another name is the same disc: its identity is read from it.
    const std::string copy = world.root() + "/copy of data.iso";
    fs::copy_file(image, copy);
    machine::insert_image('D', copy);
    EXPECT_EQ(read_some(fd, 2), "23");
    _close(fd);
}

TEST_F(image_drive_test, an_audio_cd_of_other_tracks_is_another_disc) {
    // Both without a label (their file system CDDA), their first tracks alike in bytes and time; only the track
    // the other has more tells them apart.
    const auto audio_cd = [this](const std::string& name, int tracks) {
        std::string samples(std::size_t(100) * 2352, '\0');
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 31);
        std::string sheet = "FILE \"" + name + ".bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
        if (tracks == 2) sheet += "FILE \"" + name + ".bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";
        machine_world::write_file(world.root() + "/" + name + ".bin", samples);
        const std::string cue = world.root() + "/" + name + ".cue";
        machine_world::write_file(cue, sheet);
        const struct timespec times[2] = {{1766000000, 0}, {1766000000, 0}};
        ::utimensat(AT_FDCWD, cue.c_str(), times, 0);
        return cue;
    };
    const std::string first = audio_cd("first", 1), other = audio_cd("other", 2);
    // Its samples given, with their sheet beside: the same disc.
    machine::attach_image_drive('D', world.root() + "/first.bin");
    EXPECT_EQ(label_of(u"D:\\"), u"");
    EXPECT_EQ(file_system_of(u"D:\\"), u"CDDA");
    machine::take_disc_out('D');
    machine::insert_image('D', first);
    EXPECT_EQ(label_of(u"D:\\"), u"");
    const int fd = _wopen(w(u"D:\\Track 01.wav"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(read_some(fd, 4), "RIFF");
    machine::take_disc_out('D');

    machine::insert_image('D', other);
    EXPECT_EQ(label_of(u"D:\\"), u"");
    EXPECT_EQ(read_some(fd, 4), "<failed>");
    machine::take_disc_out('D');

    machine::insert_image('D', first);
    // The RIFF chunk's size, 36 bytes and the samples, follows.
    EXPECT_EQ(read_some(fd, 4), std::string("\xE4\x96\x03\x00", 4));
    _close(fd);
}

// The image's bytes, and the same with the places of two files of one size and time exchanged
// in their ISO 9660 records (the tree the driver reads): every volume descriptor stays as it
// was.
struct swapped_images {
    std::string bytes, swapped;
};
swapped_images with_places_exchanged(const std::string& image, const std::string& a, const std::string& b) {
    swapped_images out;
    std::ifstream in(image, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A record's identifier follows its length byte at 32; its place is at 2, both byte orders.
    const auto record_of = [&](const std::string& id) {
        const std::string with_length = std::string(1, static_cast<char>(id.size())) + id;
        const std::size_t at = out.bytes.find(with_length);
        EXPECT_NE(at, std::string::npos) << id;
        return at - 32;
    };
    const std::size_t ra = record_of(a), rb = record_of(b);
    out.swapped = out.bytes;
    out.swapped.replace(ra + 2, 8, out.bytes, rb + 2, 8);
    out.swapped.replace(rb + 2, 8, out.bytes, ra + 2, 8);
    return out;
}

// An image written over while its disc was out, by one whose volume descriptors are the same to
// the byte but whose file lies elsewhere, is another disc for that file: its identity is its
// record's place and its extents, not its size and time alone.
TEST_F(image_drive_test, an_image_whose_file_lies_elsewhere_is_not_read_on) {
    machine_world::write_file(content + "/docs/a.bin", std::string(4096, 'a'));
    machine_world::write_file(content + "/docs/b.bin", std::string(4096, 'b'));
    testing_support::make_iso(content, image, "SWAP");
    const swapped_images images = with_places_exchanged(image, "A.BIN;1", "B.BIN;1");
    const struct {
        const char* what;
        bool swapped;
        bool renamed;
    } cases[] = {{"the same image again", false, false},
                 {"written over in place", true, false},
                 {"renamed over", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine_world::write_file(image, images.bytes);
        machine::attach_image_drive('D', image);
        const int fd = _wopen(w(u"D:\\docs\\a.bin"), _O_RDONLY | _O_BINARY, 0);
        ASSERT_GE(fd, 3);
        ASSERT_EQ(read_some(fd, 2), "aa");
        machine::take_disc_out('D');
        const std::string& next = c.swapped ? images.swapped : images.bytes;
        if (c.renamed) {
            machine_world::write_file(image + ".new", next);
            ASSERT_EQ(::rename((image + ".new").c_str(), image.c_str()), 0);
        } else {
            machine_world::write_file(image, next);
        }
        machine::put_disc_back('D');
        if (c.swapped) {
            errno = 0;
            EXPECT_EQ(read_some(fd, 2), "<failed>");
            EXPECT_EQ(errno, EIO);
        } else {
            EXPECT_EQ(read_some(fd, 2), "aa");
        }
        _close(fd);
        machine::detach_drive('D');
    }
}

// Waits until the driver of the image at `mount_point` says its image changed, as statfs tells
// the program that mounted it; false if it never does.
bool driver_saw_change(const std::string& mount_point) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct statfs fs;
    while (::statfs(mount_point.c_str(), &fs) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return errno == EIO;
}

// An image written over in place while it is mounted is a medium taken out from the first
// change on: no read after it gives bytes, neither through a descriptor nor from what the
// kernel kept of a file read before. The next read asks for the disc again, and the image is
// mounted again and checked: the same records read on.
TEST_F(image_drive_test, an_image_written_while_mounted_fails_every_read_until_it_is_checked_again) {
    std::string big(4 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    machine_world::write_file(content + "/big", big);
    testing_support::make_iso(content, image, "BIG");
    std::string bytes;
    {
        std::ifstream in(image, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    machine::attach_image_drive('D', image);
    const int fd = _wopen(w(u"D:\\big"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(read_some(fd, 1 << 20), big.substr(0, 1 << 20));
    // Another program holding the same file, read whole: the kernel keeps its pages.
    const std::string mount_point = world.root() + "/ns/.image-D";
    const int other = ::open((mount_point + "/big").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    std::string seen(big.size(), '\0');
    ASSERT_EQ(::pread(other, &seen[0], seen.size(), 0), static_cast<ssize_t>(seen.size()));

    // The image written again with the very bytes it holds: a change all the same.
    {
        const int writer = ::open(image.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::pwrite(writer, bytes.data(), 2048, 0), 2048);
        ::close(writer);
    }
    ASSERT_TRUE(driver_saw_change(mount_point));
    char byte;
    EXPECT_EQ(::pread(other, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EIO);
    ::close(other);
    errno = 0;
    EXPECT_EQ(read_some(fd, 16), "<failed>");
    EXPECT_EQ(errno, EIO);

    // Asked for again, the image is mounted anew: the same records, so the same file.
    EXPECT_EQ(read_some(fd, 1 << 20), big.substr(1 << 20, 1 << 20));
    _close(fd);
}

// The label and file system a volume shows, as one text: "label | file system".
std::u16string shown_volume(const char16_t* root) {
    WCHAR name[128], file_system[32];
    if (!GetVolumeInformationW(w(root), name, 128, nullptr, nullptr, nullptr, file_system, 32)) return u"<failed>";
    return std::u16string(reinterpret_cast<const char16_t*>(name)) + u" | " +
           std::u16string(reinterpret_cast<const char16_t*>(file_system));
}

// What is on a disc is told one way: an image given to a drive, the same image put in again,
// and the same image as the device of a drive of the machine show the same label and file
// system, the side the image's names are best read from.
TEST_F(image_drive_test, an_image_shows_one_label_however_it_comes_into_a_drive) {
    const std::string q = testing_support::quoted(content);
    const struct {
        const char* what;
        std::string command;  // writes IMAGE
        std::u16string shown;
    } cases[] = {
        {"plain ISO 9660", "xorriso -as mkisofs -quiet -V PLAIN_01 -o IMAGE " + q, u"PLAIN_01 | CDFS"},
        {"Rock Ridge and Joliet", "xorriso -as mkisofs -quiet -R -J -V 'D\xC3\xA9j\xC3\xA0 vu' -o IMAGE " + q,
         u"D\u00e9j\u00e0 vu | CDFS"},
        {"Joliet only", "xorriso -report_about SORRY -outdev IMAGE -volid JOLIET -rockridge off -joliet on -map " + q + " / -commit",
         u"JOLIET | CDFS"},
        {"UDF only", "truncate -s 8M IMAGE && mkudffs --media-type=dvd --label='\xC3\x9Cnicode UDF' IMAGE", u"\u00dcnicode UDF | UDF"},
        {"ISO 9660 beside UDF", "genisoimage -quiet -J -udf -V BRIDGE -o IMAGE " + q, u"BRIDGE | UDF"},
    };
    machine_world::fake_system system = world.fake_system_roots();
    const std::string device = system.optical_drive("sr0");
    system.mounts("40 22 11:0 / " + content + " ro - iso9660 " + device + " ro\n");
    ASSERT_EQ(machine::attach_optical_drives().size(), 1u);  // D:
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string made = world.root() + "/kind" + std::to_string(n++) + ".img";
        std::string command = c.command;
        for (std::size_t at; (at = command.find("IMAGE")) != std::string::npos;) command.replace(at, 5, testing_support::quoted(made));
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;

        machine::attach_image_drive('E', made);
        EXPECT_EQ(shown_volume(u"E:\\"), c.shown);
        machine::take_disc_out('E');
        machine::insert_image('E', made);
        EXPECT_EQ(shown_volume(u"E:\\"), c.shown);
        machine::detach_drive('E');
        system.optical_drive("sr0", made);
        EXPECT_EQ(shown_volume(u"D:\\"), c.shown);
    }
}

// An image with one damaged directory is the rest of its disc: its other files read, the
// damaged one is listed and fails to list, and the drive tells which entry and why.
TEST_F(image_drive_test, the_rest_of_a_damaged_image_reads) {
    machine_world::write_file(content + "/sub/inside.txt", "inside");
    testing_support::make_iso(content, image, "DAMAGED");
    {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The directory record of "sub" (its identifier follows its length at 32): its extent
        // moved past the image's end, in both byte orders.
        const std::size_t record = bytes.find(std::string("\x03SUB", 4)) - 32;
        ASSERT_LT(record, bytes.size());
        const char past[8] = {'\xFF', '\xFF', '\xFF', '\x00', '\x00', '\xFF', '\xFF', '\xFF'};
        f.seekp(static_cast<std::streamoff>(record + 2));
        f.write(past, 8);
    }
    machine::attach_image_drive('D', image);
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 10), "0123456789");
    _close(fd);
    EXPECT_TRUE(fs::is_directory("D:/sub"));
    std::error_code ec;
    fs::directory_iterator listing("D:/sub", ec);
    EXPECT_EQ(ec.value(), EIO);
    const std::vector<std::string> said = machine::image_diagnostics('D');
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "/sub: the ISO 9660 directory at block 16777215 lies past the end of the image");
}

// Which track's file system a disc of several tracks shows is said as the damaged entries are.
TEST_F(image_drive_test, a_mixed_mode_image_says_which_track_it_serves) {
    using namespace testing_support;
    const std::vector<cd_track> tracks = {cd_track{cd_layout::mode1_2352, read_whole(image), 0, ""},
                                          cd_track{cd_layout::audio_2352, audio_noise(20, 1), 150, ""}};
    const std::string bin = world.root() + "/mixed.bin", cue = world.root() + "/mixed.cue";
    machine_world::write_file(bin, track_file(tracks));
    machine_world::write_file(cue, cue_sheet(tracks, "mixed.bin"));
    machine::attach_image_drive('D', cue);
    EXPECT_EQ(label_of(u"D:\\"), u"D\u00E9j\u00E0 vu");
    EXPECT_EQ(file_system_of(u"D:\\"), u"CDFS");
    const std::vector<std::string> said = machine::image_diagnostics('D');
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the file system of track 1 of 2"), std::string::npos) << said[0];
}

// A host may mount on a thread of its own that ends once the image is in (a window's): the
// image's driver outlives that thread, and the disc reads on.
TEST_F(image_drive_test, an_image_mounted_on_a_thread_that_ends_stays_in) {
    std::thread([&] { machine::attach_image_drive('D', image); }).join();
    std::thread([&] { machine::take_disc_out('D'); machine::insert_image('D', image); }).join();
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 10), "0123456789");
    _close(fd);
    EXPECT_TRUE(machine::disc_in('D'));
    EXPECT_EQ(mounts().size(), 1u);
}

TEST_F(image_drive_test, a_directory_and_an_image_take_turns_in_a_drive) {
    world.cdrom('D', content, std::string("DIR"));
    machine::take_disc_out('D');
    machine::insert_image('D', image);
    EXPECT_EQ(mounts().size(), 1u);
    EXPECT_THROW(machine::insert_image('D', image), std::invalid_argument);
    machine::take_disc_out('D');
    machine::insert_disc('D', content, std::string("DIR"));
    EXPECT_EQ(mounts(), std::vector<std::string>());
    EXPECT_EQ(machine::image_of('D'), "");
    EXPECT_TRUE(fs::exists("D:/docs/a.txt"));
}

// The files open in the processes whose command line names `word`, as their /proc links read.
std::vector<std::string> files_of_processes_naming(const std::string& word) {
    std::vector<std::string> files;
    // Processes come and go while /proc is read (ESRCH, ENOENT): such an error ends nothing but
    // the look at that process.
    std::error_code ec;
    for (fs::directory_iterator p("/proc", ec), end; !ec && p != end; p.increment(ec)) {
        // A process may end while it is read: its command line then reads as nothing.
        const std::string cmdline = testing_support::command_line_of(p->path().string());
        if (cmdline.find(word) == std::string::npos || p->path().filename() == std::to_string(::getpid())) continue;
        std::error_code fd_ec;
        for (fs::directory_iterator fd(p->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
            std::error_code link_ec;
            files.push_back(fs::read_symlink(fd->path(), link_ec).string());
        }
    }
    return files;
}

TEST_F(image_drive_test, the_driver_holds_nothing_of_the_program_open) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);  // inherited by every child unless closed
    struct stat st;
    ASSERT_EQ(::fstat(ends[1], &st), 0);
    machine::attach_image_drive('D', image);
    const std::vector<std::string> held = files_of_processes_naming(world.root() + "/ns/.image-D");
    EXPECT_FALSE(held.empty());
    for (const std::string& f : held) EXPECT_NE(f, "pipe:[" + std::to_string(st.st_ino) + "]");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(image_drive_test, the_mount_ends_with_the_process_that_made_it_however_it_ends) {
    // A mount made here first: the process that forks below has begun what mounts keep for it
    // (the thread drivers are started from), which its child lacks.
    machine::attach_image_drive('E', image);
    machine::detach_drive('E');
    const pid_t child = ::fork();
    if (child == 0) {
        machine::attach_image_drive('D', image);
        ::kill(::getpid(), SIGKILL);  // no clean-up of its own at all
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mounts().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(mounts(), std::vector<std::string>());
}

// sr0 with no disc; loop0 an ISO image mounted as iso9660, loop1 a UDF image mounted as udf,
// loop2 a disk image mounted as ext4, loop3 attached to an image but not mounted, loop4 free.
class loop_drives_test : public ::testing::Test {
protected:
    void SetUp() override {
        system = world.fake_system_roots();
        system.optical_drive("sr0");
        machine_world::make_directory(system.sys_block + "/loop4/loop");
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
    }

    void loop(int n, const std::string& backing) { system.loop_device(n, backing); }

    void mount(bool loop0_mounted) {
        system.mounts((loop0_mounted ? "40 22 7:0 / " + content + " ro,nosuid - iso9660 /dev/loop0 ro\n" : std::string()) +
                      "41 22 7:1 / " + content + " ro - udf /dev/loop1 ro\n" +
                      "42 22 7:2 / /mnt/disk rw - ext4 /dev/loop2 rw\n");
    }

    machine_world world;
    machine_world::fake_system system;
    std::string content, iso, udf;
};

TEST_F(loop_drives_test, mounted_disc_images_follow_the_optical_drives_labelled_from_their_images) {
    const auto found = machine::attach_optical_drives();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].device, system.dev + "/sr0");
    EXPECT_EQ(found[1].letter, 'E');
    EXPECT_EQ(found[1].device, system.dev + "/loop0");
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
