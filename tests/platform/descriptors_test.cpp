// The runtime's descriptors over files of the discs: opening by system path, reading, seeking,
// and what a descriptor does while its disc is out.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"
#include "testing/text.h"
#include "tests/platform/reading.h"

namespace {

using namespace platform;
using testing_support::machine_world;

using testing_support::w;

// A CD-ROM drive D: holding a disc with one file of known bytes.
class disc_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        disc = world.disc("data");
        machine_world::write_file(disc + "/docs/a.txt", "0123456789");
        world.cdrom('D', disc, std::string("DATA_01"));
    }
    void TearDown() override { linux_calls::reset(); }

    machine_world world;
    std::string disc;
};

TEST_F(disc_file_test, every_spelling_of_a_path_opens_the_same_file) {
    const char16_t* names[] = {
        u"D:\\docs\\a.txt", u"D:/docs/a.txt", u"d:\\docs\\a.txt", u"\\\\?\\D:\\docs\\a.txt",
        u"D:\\docs\\..\\docs\\.\\a.txt", u"D:\\\\docs\\a.txt",
    };
    for (const char16_t* name : names) {
        const int fd = _wopen(w(name), _O_RDONLY | _O_BINARY, 0);
        ASSERT_GE(fd, 3) << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_EQ(read_some(fd, 4), "0123");
        EXPECT_EQ(_close(fd), 0);
    }
    const int fd = _open("D:\\docs\\a.txt", _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 100), "0123456789");
    EXPECT_EQ(read_some(fd, 100), "");
    _close(fd);
}

// The system drops trailing dots and spaces from names and refuses some characters in them; a
// Linux disc may hold such names beside the ones they would fold to, and each opens as itself.
TEST_F(disc_file_test, names_the_system_would_refuse_or_fold_open_as_themselves) {
    machine_world::write_file(disc + "/docs/a.txt.", "dot");
    machine_world::write_file(disc + "/docs/a.txt ", "space");
    machine_world::write_file(disc + "/docs/...", "dots");
    machine_world::write_file(disc + "/docs/what? <this> \"is\" | *", "marks");
    machine_world::write_file(disc + "/docs/tab\there", "tab");
    const struct {
        const char16_t* name;
        const char* content;
    } cases[] = {
        {u"D:\\docs\\a.txt.", "dot"}, {u"D:\\docs\\a.txt ", "space"}, {u"D:\\docs\\...", "dots"},
        {u"\\\\?\\D:\\docs\\a.txt.", "dot"}, {u"D:\\docs\\what? <this> \"is\" | *", "marks"},
        {u"D:\\docs\\tab\there", "tab"},
    };
    for (const auto& c : cases) {
        const int fd = _wopen(w(c.name), _O_RDONLY | _O_BINARY, 0);
        ASSERT_GE(fd, 3);
        EXPECT_EQ(read_some(fd, 10), c.content);
        _close(fd);
    }
}

TEST_F(disc_file_test, failed_opens_set_the_runtime_error) {
    const struct {
        const char16_t* name;
        int oflag;
        int error;
    } cases[] = {
        {u"D:\\docs\\missing.txt", _O_RDONLY, ENOENT},
        {u"D:\\docs\\a.txt\\below", _O_RDONLY, ENOENT},
        {u"Q:\\docs\\a.txt", _O_RDONLY, ENOENT},
        {u"D:\\docs", _O_RDONLY, EACCES},
        // A literal name holding ".." is no name the system accepts, and never climbs out.
        {u"\\\\?\\D:\\docs\\..\\docs\\a.txt", _O_RDONLY, EINVAL},
        {u"\\\\?\\D:\\..\\..\\etc\\passwd", _O_RDONLY, EINVAL},
        {u"", _O_RDONLY, ENOENT},
        {u"D:\\docs\\a.txt", _O_WRONLY | _O_RDWR, EINVAL},
        {u"D:\\docs\\a.txt", _O_TEXT | _O_BINARY, EINVAL},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(_wopen(w(c.name), c.oflag, 0), -1);
        EXPECT_EQ(errno, c.error) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    errno = 0;
    EXPECT_EQ(_wopen(nullptr, _O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(disc_file_test, only_regular_files_open) {
    ASSERT_EQ(::mkfifo((disc + "/docs/pipe").c_str(), 0644), 0);  // would block an open for ever
    for (const char16_t* name : {u"D:\\docs\\pipe", u"D:\\docs"}) {
        errno = 0;
        EXPECT_EQ(_wopen(w(name), _O_RDONLY | _O_BINARY, 0), -1);
        EXPECT_EQ(errno, EACCES);
    }
}

// Linux before 5.6 has no openat2; where renames keep disturbing the kernel's lookups, openat2
// refuses with EAGAIN. The layer walks the path by hand below the disc's root in both.
int no_openat2(int, const char*, open_how*, size_t) {
    errno = ENOSYS;
    return -1;
}
int disturbed_openat2(int, const char*, open_how*, size_t) {
    errno = EAGAIN;
    return -1;
}

// A disc is its volume: a link on it that leads to the machine's own files opens nothing, one
// that stays inside the volume opens what it leads to; alike where the kernel holds the open
// below the disc's root and where the layer walks the path by hand.
TEST_F(disc_file_test, links_open_only_what_lies_inside_the_volume) {
    machine_world::write_file(world.root() + "/secret.txt", "the machine's");
    const struct {
        const char* link;
        std::string target;
    } links[] = {
        {"etc", "/etc"},
        {"docs/zero", "/dev/zero"},
        {"docs/absolute", world.root() + "/secret.txt"},
        {"docs/climbing", "../../../secret.txt"},
        {"docs/world", "../../.."},
        {"docs/same", "a.txt"},
        {"docs/around", "../docs/./a.txt"},
        {"alias", "docs"},
        {"docs/root", disc},
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), (disc + "/" + l.link).c_str()), 0) << l.link;
    const struct {
        const char16_t* name;
        const char* content;  // null: no such file
    } cases[] = {
        {u"D:\\etc\\passwd", nullptr},
        {u"D:\\docs\\zero", nullptr},
        {u"D:\\docs\\absolute", nullptr},
        {u"D:\\docs\\climbing", nullptr},
        {u"D:\\docs\\world\\secret.txt", nullptr},
        {u"D:\\docs\\same", "0123456789"},
        {u"D:\\docs\\around", "0123456789"},
        {u"D:\\alias\\a.txt", "0123456789"},
        // An absolute link that leads into the disc's own directory stays inside.
        {u"D:\\docs\\root\\docs\\a.txt", "0123456789"},
        {u"D:\\into", "0123456789"},
        {u"D:\\beside", nullptr},     // a name that merely begins as the disc's directory does
        {u"D:\\docs\\loop", nullptr},
    };
    ASSERT_EQ(::symlink((disc + "//./docs/a.txt").c_str(), (disc + "/into").c_str()), 0);
    ASSERT_EQ(::symlink((disc + "-other/docs/a.txt").c_str(), (disc + "/beside").c_str()), 0);
    machine_world::write_file(disc + "-other/docs/a.txt", "beside the disc");
    ASSERT_EQ(::symlink("loop", (disc + "/docs/loop").c_str()), 0);
    const struct {
        const char* how;
        int (*openat2)(int, const char*, open_how*, size_t);
    } ways[] = {
        {"held below the root by the kernel", nullptr},
        {"walked by hand: no openat2", no_openat2},
        {"walked by hand: every lookup disturbed", disturbed_openat2},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        if (way.openat2) linux_calls::calls().openat2 = way.openat2;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
            errno = 0;
            const int fd = _wopen(w(c.name), _O_RDONLY | _O_BINARY, 0);
            if (!c.content) {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, ENOENT);
                continue;
            }
            ASSERT_GE(fd, 3);
            EXPECT_EQ(read_some(fd, 100), c.content);
            _close(fd);
        }
        // Nor does an open that would create or truncate act through such a link first.
        errno = 0;
        EXPECT_EQ(_wopen(w(u"D:\\docs\\world\\made.txt"), _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(std::filesystem::exists(world.root() + "/made.txt"));
        for (const int oflag : {_O_WRONLY | _O_TRUNC, _O_WRONLY | _O_CREAT | _O_TRUNC}) {
            errno = 0;
            EXPECT_EQ(_wopen(w(u"D:\\docs\\absolute"), oflag, _S_IREAD | _S_IWRITE), -1);
            EXPECT_EQ(errno, ENOENT);
        }
        EXPECT_EQ(std::filesystem::file_size(world.root() + "/secret.txt"), 13u);
        const int made = _wopen(w(u"D:\\docs\\made.txt"), _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE);
        EXPECT_GE(made, 3);
        _close(made);
    }
    linux_calls::reset();

    // A disc attached through a link of the machine's is the directory the link leads to.
    ASSERT_EQ(::symlink((world.root() + "/discs").c_str(), (world.root() + "/via").c_str()), 0);
    world.cdrom('E', world.root() + "/via/data");
    const int fd = _wopen(w(u"E:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 100), "0123456789");
    _close(fd);
    errno = 0;
    EXPECT_EQ(_wopen(w(u"E:\\etc\\passwd"), _O_RDONLY | _O_BINARY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(disc_file_test, a_file_opens_while_its_disc_is_in_only) {
    machine::take_disc_out('D');
    errno = 0;
    EXPECT_EQ(_wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(disc_file_test, seeks_move_the_position_that_reads_start_from) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(_lseeki64(fd, 6, SEEK_SET), 6);
    EXPECT_EQ(read_some(fd, 2), "67");
    EXPECT_EQ(_lseeki64(fd, -3, SEEK_CUR), 5);
    EXPECT_EQ(read_some(fd, 1), "5");
    EXPECT_EQ(_lseeki64(fd, -1, SEEK_END), 9);
    EXPECT_EQ(read_some(fd, 5), "9");
    EXPECT_EQ(_lseeki64(fd, 1000, SEEK_SET), 1000);
    EXPECT_EQ(read_some(fd, 5), "");

    errno = 0;
    EXPECT_EQ(_lseeki64(fd, -1, SEEK_SET), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), 1000);  // a refused seek leaves the position alone
    EXPECT_EQ(_lseeki64(fd, 0, 3), -1);

    stat_i64 record;
    ASSERT_EQ(_fstati64(fd, &record), 0);
    EXPECT_EQ(record.st_size, 10);
    EXPECT_NE(record.st_mode & 0x8000, 0);
    _close(fd);
}

TEST_F(disc_file_test, closed_and_unknown_descriptors_are_refused) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY, 0);
    ASSERT_EQ(_close(fd), 0);
    char byte;
    for (int bad : {fd, -1, 0, 2, 9999}) {
        errno = 0;
        EXPECT_EQ(_read(bad, &byte, 1), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(_lseeki64(bad, 0, SEEK_SET), -1);
        EXPECT_EQ(_close(bad), -1);
    }
    // A count the result cannot tell is refused before anything is read.
    const int open = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY, 0);
    errno = 0;
    EXPECT_EQ(_read(open, &byte, static_cast<unsigned int>(INT_MAX) + 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(read_some(open, 3), "012");
    _close(open);
}

// The size a reader checks after each piece is the descriptor's own while every read since
// the last look returned all it asked for: Linux is asked for the first look, after a read that
// came short, at the end the last look gave, and once the file was opened again.
TEST_F(disc_file_test, the_size_is_asked_of_linux_only_when_a_read_may_have_seen_it_change) {
    static int asked;
    asked = 0;
    linux_calls::calls().fstat = [](int f, struct stat* st) {
        ++asked;
        return ::fstat(f, st);
    };
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    stat_i64 record;
    const auto look = [&] {
        const int before = asked;
        EXPECT_EQ(_fstati64(fd, &record), 0);
        EXPECT_EQ(record.st_size, 10);
        return asked > before ? "asked" : "known";
    };
    char buffer[8];
    EXPECT_STREQ(look(), "asked");
    EXPECT_STREQ(look(), "asked");  // nothing read since: the file may have changed meanwhile
    ASSERT_EQ(_read(fd, buffer, 3), 3);
    EXPECT_STREQ(look(), "known");
    ASSERT_EQ(_read(fd, buffer, 3), 3);
    EXPECT_STREQ(look(), "known");
    ASSERT_EQ(_read(fd, buffer, 8), 4);  // short: the end, or a file that shrank
    EXPECT_STREQ(look(), "asked");
    ASSERT_EQ(_lseeki64(fd, 6, SEEK_SET), 6);
    ASSERT_EQ(_read(fd, buffer, 4), 4);  // to the end: a file that grew shows only here
    EXPECT_STREQ(look(), "asked");
    ASSERT_EQ(_lseeki64(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(_read(fd, buffer, 2), 2);
    EXPECT_STREQ(look(), "known");
    // The medium goes away under a read, and the next read opens the file again.
    static bool fail_once;
    fail_once = true;
    linux_calls::calls().pread = [](int f, void* b, size_t n, off_t o) -> ssize_t {
        if (std::exchange(fail_once, false)) {
            errno = ENOMEDIUM;
            return -1;
        }
        return ::pread(f, b, n, o);
    };
    EXPECT_EQ(_read(fd, buffer, 2), -1);
    ASSERT_EQ(_read(fd, buffer, 2), 2);
    EXPECT_STREQ(look(), "asked");
    _close(fd);
}

// A read that waits on its disc holds up no other call of the layer: a listing, an open and a
// read of another drive, and of another file of the same drive, go on meanwhile.
TEST_F(disc_file_test, a_slow_read_holds_up_no_call_on_another_object) {
    const std::string other = world.disc("other");
    machine_world::write_file(other + "/b.txt", "other disc");
    machine_world::write_file(disc + "/docs/c.txt", "same disc");
    world.cdrom('E', other, std::string("OTHER"));
    // Reads of D:\docs\a.txt wait until they are let go.
    static std::mutex lock;
    static std::condition_variable changed;
    static bool reading, let_go;
    static ino_t slow;
    reading = let_go = false;
    struct stat st;
    ASSERT_EQ(::stat((disc + "/docs/a.txt").c_str(), &st), 0);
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
    const auto release = [] {
        std::lock_guard<std::mutex> hold(lock);
        let_go = true;
        changed.notify_all();
    };
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    std::string slow_read;
    std::thread reader([&] { slow_read = read_some(fd, 4); });
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [] { return reading; })) << "the read never started";
    }
    // Meanwhile, on another thread: what a host does with the other objects.
    std::string seen;
    bool done = false;
    std::thread other_calls([&] {
        std::string result;
        for (const char16_t* name : {u"E:\\b.txt", u"D:\\docs\\c.txt"}) {
            const int file = _wopen(w(name), _O_RDONLY | _O_BINARY, 0);
            result += read_some(file, 20) + ";";
            _close(file);
        }
        for (const char16_t* pattern : {u"E:\\*", u"D:\\docs\\*"}) {
            WIN32_FIND_DATAW found;
            const HANDLE h = FindFirstFileW(w(pattern), &found);
            int names = 0;
            if (h != INVALID_HANDLE_VALUE) {
                do ++names;
                while (FindNextFileW(h, &found));
                FindClose(h);
            }
            result += std::to_string(names) + ";";
        }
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
    release();
    other_calls.join();
    reader.join();
    EXPECT_TRUE(finished) << "the other calls waited for the slow read";
    EXPECT_EQ(seen, "other disc;same disc;1;4;");
    EXPECT_EQ(slow_read, "0123");
    _close(fd);
}

TEST_F(disc_file_test, a_descriptor_reads_again_once_the_same_disc_is_back) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 3), "012");

    machine::take_disc_out('D');
    char buffer[4];
    errno = 0;
    EXPECT_EQ(_read(fd, buffer, 4), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), 3);

    machine::put_disc_back('D');
    EXPECT_EQ(read_some(fd, 4), "3456");
    _close(fd);
}

TEST_F(disc_file_test, another_disc_in_the_drive_keeps_the_descriptor_failing) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    machine::take_disc_out('D');

    // The same files under another label are another disc; so is another directory.
    machine::insert_disc('D', disc, std::string("OTHER"));
    char buffer[4];
    EXPECT_EQ(_read(fd, buffer, 4), -1);
    EXPECT_EQ(errno, EIO);
    const std::string copy = world.disc("copy");
    machine_world::write_file(copy + "/docs/a.txt", "abcdefghij");
    machine::insert_disc('D', copy, std::string("DATA_01"));
    EXPECT_EQ(_read(fd, buffer, 4), -1);

    machine::insert_disc('D', disc, std::string("DATA_01"));
    EXPECT_EQ(read_some(fd, 4), "0123");
    _close(fd);
}

// The same volume is the same directory under the same label, to the last character: a disc
// whose label or directory only begins or extends like the first one's is another disc.
TEST_F(disc_file_test, only_the_very_same_volume_lets_a_descriptor_read_again) {
    const std::string longer = disc + "2";
    const std::string shorter = disc.substr(0, disc.size() - 1);
    machine_world::write_file(longer + "/docs/a.txt", "abcdefghij");
    machine_world::write_file(shorter + "/docs/a.txt", "abcdefghij");
    const struct {
        const char* what;
        std::string directory;
        machine::label_t label;
    } others[] = {
        {"a longer label", disc, std::string("DATA_012")},
        {"a shorter label", disc, std::string("DATA_0")},
        {"an empty label", disc, std::string()},
        {"a label that cannot be read", disc, std::nullopt},
        {"a longer directory", longer, std::string("DATA_01")},
        {"a shorter directory", shorter, std::string("DATA_01")},
    };
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read_some(fd, 2), "01");
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        machine::take_disc_out('D');
        machine::insert_disc('D', other.directory, other.label);
        char buffer[4];
        errno = 0;
        EXPECT_EQ(_read(fd, buffer, 4), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), 2);
    }
    machine::take_disc_out('D');
    machine::insert_disc('D', disc, std::string("DATA_01"));
    EXPECT_EQ(read_some(fd, 3), "234");
    _close(fd);
}

// A descriptor opens its file again only while it is still the file it opened: the same name on
// the same disc may have become another file while the disc was out.
TEST_F(disc_file_test, a_file_changed_while_its_disc_was_out_is_not_read_on) {
    const struct {
        const char* what;
        void (*change)(const std::string& file, const std::string& spare);
        bool same_file;
    } cases[] = {
        {"left alone", [](const std::string&, const std::string&) {}, true},
        {"replaced by a file of the same size and time",
         [](const std::string& file, const std::string& spare) { ASSERT_EQ(::rename(spare.c_str(), file.c_str()), 0); },
         false},
        {"rewritten in place",
         [](const std::string& file, const std::string&) { machine_world::write_file(file, "0123456789!"); }, false},
        {"touched",
         [](const std::string& file, const std::string&) {
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0);
         },
         false},
        {"rewritten in place with its time put back",
         [](const std::string& file, const std::string&) {
             const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
             struct stat before, after;
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             // Until the change time has moved on: the clock it is taken from is coarse.
             for (int tries = 0; tries < 100000; ++tries) {
                 machine_world::write_file(file, "abcdefghij");
                 ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
                 ASSERT_EQ(::stat(file.c_str(), &after), 0);
                 if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
             }
             ASSERT_EQ(after.st_mtim.tv_sec, 1000000000);
         },
         false},
    };
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "file" + std::to_string(n++);
        const std::string file = disc + "/docs/" + name, spare = disc + "/" + name + ".new";
        machine_world::write_file(file, "0123456789");
        machine_world::write_file(spare, "abcdefghij");
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, spare.c_str(), long_ago, 0), 0);
        const std::u16string system_name = u"D:\\docs\\" + std::u16string(name.begin(), name.end());
        const int fd = _wopen(w(system_name.c_str()), _O_RDONLY | _O_BINARY, 0);
        ASSERT_GE(fd, 3);
        EXPECT_EQ(read_some(fd, 3), "012");
        machine::take_disc_out('D');
        EXPECT_EQ(read_some(fd, 3), "<failed>");
        c.change(file, spare);
        machine::put_disc_back('D');
        if (c.same_file) {
            EXPECT_EQ(read_some(fd, 3), "345");
        } else {
            errno = 0;
            EXPECT_EQ(read_some(fd, 3), "<failed>");
            EXPECT_EQ(errno, EIO);
            EXPECT_EQ(read_some(fd, 3), "<failed>");  // and so on, as long as it is another file
        }
        _close(fd);
    }
}

// While its disc is in, the open file is the file: a change to it is seen, and does not make it
// another file once the disc has been out and back.
TEST_F(disc_file_test, a_file_that_changes_while_its_disc_is_in_stays_the_file) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    ASSERT_EQ(::truncate((disc + "/docs/a.txt").c_str(), 5), 0);
    stat_i64 record;
    ASSERT_EQ(_fstati64(fd, &record), 0);
    EXPECT_EQ(record.st_size, 5);
    machine::take_disc_out('D');
    EXPECT_EQ(read_some(fd, 3), "<failed>");
    machine::put_disc_back('D');
    EXPECT_EQ(read_some(fd, 10), "01234");
    _close(fd);
}

// Linux's own word that the medium went away, injected through the call table.
TEST_F(disc_file_test, a_read_that_finds_the_medium_gone_lets_go_and_reopens) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    static int failures;
    static int opens;
    failures = 1;
    opens = 0;
    linux_calls::calls().pread = [](int f, void* b, size_t n, off_t o) -> ssize_t {
        if (failures > 0) {
            --failures;
            errno = ENOMEDIUM;
            return -1;
        }
        return ::pread(f, b, n, o);
    };
    // The file opened again, however it is opened: below the drive's root in one call, or a
    // name at a time where Linux has no openat2 (valgrind knows none), or by path. Only the file
    // is counted, not the directories on its way.
    linux_calls::calls().open = [](const char* p, int flags, mode_t mode) {
        const int fd = ::open(p, flags, mode);
        if (fd >= 0 && !(flags & (O_PATH | O_DIRECTORY))) ++opens;
        return fd;
    };
    linux_calls::calls().openat = [](int dir, const char* p, int flags, mode_t mode) {
        const int fd = linux_calls::real().openat(dir, p, flags, mode);
        if (fd >= 0 && !(flags & (O_PATH | O_DIRECTORY))) ++opens;
        return fd;
    };
    linux_calls::calls().openat2 = [](int dir, const char* p, open_how* how, size_t size) {
        const int fd = linux_calls::real().openat2(dir, p, how, size);
        if (fd >= 0 && !(how->flags & O_PATH)) ++opens;
        return fd;
    };
    char buffer[4];
    errno = 0;
    EXPECT_EQ(_read(fd, buffer, 4), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read_some(fd, 4), "0123");
    EXPECT_EQ(opens, 1);
    _close(fd);
}

TEST_F(disc_file_test, a_short_read_is_passed_on_as_it_came) {
    const int fd = _wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    linux_calls::calls().pread = [](int f, void* b, size_t n, off_t o) { return ::pread(f, b, n > 2 ? 2 : n, o); };
    EXPECT_EQ(read_some(fd, 8), "01");
    EXPECT_EQ(read_some(fd, 8), "23");
    _close(fd);
}

TEST_F(disc_file_test, an_open_refused_by_linux_keeps_its_error) {
    linux_calls::calls().open = [](const char*, int, mode_t) {
        errno = EMFILE;
        return -1;
    };
    EXPECT_EQ(_wopen(w(u"D:\\docs\\a.txt"), _O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EMFILE);
}

TEST_F(disc_file_test, sizes_and_offsets_beyond_four_gibibytes_are_exact) {
    const std::string sparse = disc + "/big.bin";
    {
        const int f = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(::pwrite(f, "Z", 1, 5'000'000'000LL), 1);
        ::close(f);
    }
    const int fd = _wopen(w(u"D:\\big.bin"), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3);
    stat_i64 record;
    ASSERT_EQ(_fstati64(fd, &record), 0);
    EXPECT_EQ(record.st_size, 5'000'000'001LL);
    EXPECT_EQ(_lseeki64(fd, 5'000'000'000LL, SEEK_SET), 5'000'000'000LL);
    EXPECT_EQ(read_some(fd, 4), "Z");
    _close(fd);
}

TEST_F(disc_file_test, a_path_longer_than_linux_takes_in_one_call_still_opens) {
    // Made a directory at a time: no single Linux call takes the whole path either.
    std::u16string name = u"\\\\?\\D:";
    const std::string part(200, 'd');
    int dir = ::open(disc.c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(::mkdirat(dir, part.c_str(), 0755), 0);
        const int below = ::openat(dir, part.c_str(), O_DIRECTORY | O_RDONLY);
        ::close(dir);
        dir = below;
        name += u"\\" + std::u16string(part.begin(), part.end());
    }
    const int file = ::openat(dir, "deep.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(dir);
    name += u"\\deep.txt";
    ASSERT_GT(name.size(), 4096u);
    const int fd = _wopen(w(name.c_str()), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 3) << errno;
    EXPECT_EQ(read_some(fd, 10), "deep");
    _close(fd);
}

TEST(wide_to_multibyte, characters_the_code_page_lacks_are_refused) {
    // The C library starts in the "C" locale, whose code page holds ASCII only.
    char out[16];
    EXPECT_EQ(platform::wcstombs(out, w(u"abc"), sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
    errno = 0;
    EXPECT_EQ(platform::wcstombs(out, w(u"a\u00e9"), sizeof out), static_cast<std::size_t>(-1));
    EXPECT_EQ(errno, EILSEQ);
    const WCHAR lone_surrogate[] = {'a', 0xD800, 0};
    EXPECT_EQ(platform::wcstombs(out, lone_surrogate, sizeof out), static_cast<std::size_t>(-1));
    // Room runs out: what fits is written, without a terminator.
    char small[2] = {'x', 'x'};
    EXPECT_EQ(platform::wcstombs(small, w(u"abc"), 2), 2u);
    EXPECT_EQ(std::string(small, 2), "ab");
    EXPECT_EQ(platform::wcstombs(nullptr, w(u"abc"), 0), 3u);
}

}  // namespace
