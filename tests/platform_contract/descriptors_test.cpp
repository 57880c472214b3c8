// Opening, reading, seeking and describing files through the runtime's descriptors.

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/platform_contract/contract.h"

namespace contract {
namespace {

using namespace platform;

constexpr std::int64_t gib = std::int64_t(1) << 30;

std::string read_all(int fd) {
    std::string out;
    char chunk[512];
    int n;
    while ((n = _read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "errno " << errno;
    return out;
}

// Opens read-only and binary; -1 with errno as the call left it.
int open_for_reading(const std::u16string& name) { return _wopen(w(name), _O_RDONLY | _O_BINARY, 0); }

class files : public machine_test {
protected:
    void SetUp() override {
        machine.make_directory(dir);
        machine.write_file(file, "hello");
        machine.make_directory(share);
        machine.write_file(share + u"\\s.txt", "shared");
    }
    const std::u16string dir = machine.disc_dir() + u"\\docs";
    const std::u16string file = dir + u"\\f.bin";
    const std::u16string share = machine.share_dir() + u"\\pub";
};

TEST_F(files, every_spelling_of_a_name_opens_the_same_file) {
    machine.enter(dir);
    const std::u16string names[] = {
        file,
        u"f.bin",
        u"..\\docs\\f.bin",
        u"\\\\?\\" + file,
        u"\\\\.\\" + file,
        u"k" + file.substr(1),                                       // another case of the letter
        file.substr(0, file.size() - 5) + u"F.BIN",                  // another case of the name
        dir + u"\\.\\..\\docs\\f.bin",
    };
    for (const std::u16string& name : names) {
        const int fd = open_for_reading(name);
        ASSERT_NE(fd, -1) << printable(name) << ": errno " << errno;
        EXPECT_EQ(read_all(fd), "hello") << printable(name);
        EXPECT_EQ(_close(fd), 0);
    }
    std::string narrow;
    for (char16_t c : file) narrow += static_cast<char>(c);
    const int fd = _open(narrow.c_str(), _O_RDONLY | _O_BINARY, 0);
    ASSERT_NE(fd, -1) << narrow << ": errno " << errno;
    EXPECT_EQ(read_all(fd), "hello");
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(files, network_names_open_files_on_the_share) {
    const std::u16string tail = share.substr(2) + u"\\s.txt";  // server\share\...\s.txt
    for (const std::u16string& name : {u"\\\\" + tail, u"\\\\?\\UNC\\" + tail, u"\\\\.\\UNC\\" + tail}) {
        const int fd = open_for_reading(name);
        ASSERT_NE(fd, -1) << printable(name) << ": errno " << errno;
        EXPECT_EQ(read_all(fd), "shared") << printable(name);
        EXPECT_EQ(_close(fd), 0);
    }
}

TEST_F(files, prefixed_names_are_taken_literally) {
    const struct {
        std::u16string name;
        int error;
    } cases[] = {
        {u"\\\\?\\" + dir + u"\\..\\docs\\f.bin", EINVAL},
        {u"\\\\?\\" + dir + u"\\.\\f.bin", EINVAL},
        {u"\\\\?\\" + dir + u"\\\\f.bin", EINVAL},
        {u"\\\\?\\" + dir + u"/f.bin", EINVAL},  // '/' is no separator there, and no name holds it
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(open_for_reading(c.name), -1) << printable(c.name);
        EXPECT_EQ(errno, c.error) << printable(c.name);
    }
}

TEST_F(files, failed_opens_say_why) {
    machine.write_file(dir + u"\\taken", "");
    const struct {
        std::u16string name;
        int oflag;
        int error;
    } cases[] = {
        {dir + u"\\missing", _O_RDONLY, ENOENT},
        {dir + u"\\nodir\\f.bin", _O_RDONLY, ENOENT},
        {file + u"\\x", _O_RDONLY, ENOENT},
        {u"Q:\\f.bin", _O_RDONLY, ENOENT},
        {u"\\\\server\\nosuch\\f.bin", _O_RDONLY, ENOENT},
        {dir, _O_RDONLY, EACCES},
        {dir + u"\\", _O_RDONLY, EACCES},
        {u"K:\\", _O_RDONLY, EACCES},
        {file + u"\\", _O_RDONLY, EINVAL},
        // The system also refuses names holding < > " | ? * or control characters; a Linux disc
        // may hold such names, and the stand-in opens them (its own tests show it).
        {dir + u"\\taken", _O_WRONLY | _O_CREAT | _O_EXCL, EEXIST},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(_wopen(w(c.name), c.oflag | _O_BINARY, _S_IREAD | _S_IWRITE), -1) << printable(c.name);
        EXPECT_EQ(errno, c.error) << printable(c.name);
    }
    errno = 0;
    EXPECT_EQ(_wopen(nullptr, _O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(_open(nullptr, _O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(files, a_path_beyond_the_ordinary_limit_opens_by_its_literal_name) {
    for (const std::u16string& top : {dir, share}) {
        std::u16string deep = top;
        for (int i = 0; i < 6; ++i) {
            deep += u"\\" + std::u16string(48, static_cast<char16_t>(u'a' + i));
            machine.make_directory(deep);
        }
        const std::u16string name = deep + u"\\long.txt";
        ASSERT_GT(name.size(), 300u);
        machine.write_file(name, "deep");
        const std::u16string literal =
            top == share ? u"\\\\?\\UNC\\" + name.substr(2) : u"\\\\?\\" + name;
        const int fd = open_for_reading(literal);
        ASSERT_NE(fd, -1) << printable(literal) << ": errno " << errno;
        EXPECT_EQ(read_all(fd), "deep");
        EXPECT_EQ(_close(fd), 0);
    }
}

TEST_F(files, seeks_and_sizes_beyond_four_gibibytes) {
    const std::u16string sparse = dir + u"\\sparse.bin";
    const std::int64_t tail_at = 5 * gib + 3;
    machine.write_file(sparse, "tail", tail_at);
    const int fd = open_for_reading(sparse);
    ASSERT_NE(fd, -1) << "errno " << errno;

    stat_i64 st{};
    ASSERT_EQ(_fstati64(fd, &st), 0);
    EXPECT_EQ(st.st_size, tail_at + 4);

    EXPECT_EQ(_lseeki64(fd, tail_at, SEEK_SET), tail_at);
    char buffer[8] = {};
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "tail");
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), tail_at + 4);
    EXPECT_EQ(_lseeki64(fd, -4, SEEK_END), tail_at);
    EXPECT_EQ(_lseeki64(fd, -tail_at, SEEK_CUR), 0);

    // The hole reads as zeros, just past the 32-bit boundary too.
    EXPECT_EQ(_lseeki64(fd, 4 * gib + 1, SEEK_SET), 4 * gib + 1);
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(_read(fd, buffer, 2), 2);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);

    // Beyond the end is a place to be, with nothing to read.
    EXPECT_EQ(_lseeki64(fd, 6 * gib, SEEK_SET), 6 * gib);
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(files, failed_seeks_leave_the_position) {
    const int fd = open_for_reading(file);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(_lseeki64(fd, 2, SEEK_SET), 2);
    const struct {
        std::int64_t offset;
        int origin;
    } cases[] = {{-1, SEEK_SET}, {-3, SEEK_CUR}, {-6, SEEK_END}, {0, 3}, {0, -1}};
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(_lseeki64(fd, c.offset, c.origin), -1) << c.offset << " from " << c.origin;
        EXPECT_EQ(errno, EINVAL) << c.offset << " from " << c.origin;
        EXPECT_EQ(_lseeki64(fd, 0, SEEK_CUR), 2);
    }
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(files, the_record_of_a_file) {
    machine.write_file(dir + u"\\empty", "");
    machine.write_file(dir + u"\\ro.bin", "abc");
    machine.make_read_only(dir + u"\\ro.bin");
    const struct {
        std::u16string name;
        std::int64_t size;
        unsigned mode;
    } cases[] = {
        {file, 5, 0100666},
        {dir + u"\\empty", 0, 0100666},
        {dir + u"\\ro.bin", 3, 0100444},  // read-only: no write bits
    };
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const auto& c : cases) {
        const int fd = open_for_reading(c.name);
        ASSERT_NE(fd, -1) << printable(c.name);
        stat_i64 st;
        std::memset(&st, 0x55, sizeof st);
        ASSERT_EQ(_fstati64(fd, &st), 0) << printable(c.name);
        EXPECT_EQ(st.st_size, c.size) << printable(c.name);
        EXPECT_EQ(st.st_mode, c.mode) << printable(c.name) << ": mode 0" << std::oct << st.st_mode;
        EXPECT_EQ(st.st_nlink, 1);
        EXPECT_EQ(st.st_dev, 0u);
        EXPECT_EQ(st.st_rdev, 0u);
        EXPECT_EQ(st.st_ino, 0);
        EXPECT_LT(std::abs(st.modification_time - now), 86400) << printable(c.name);
        EXPECT_EQ(_close(fd), 0);
    }
}

TEST_F(files, bad_descriptors_and_arguments_are_refused) {
    const int fd = open_for_reading(file);
    ASSERT_NE(fd, -1);
    char buffer[8];
    const struct {
        void* buffer;
        unsigned count;
        int result;
        int error;
    } reads[] = {
        {buffer, 0x80000000u, -1, EINVAL},
        {nullptr, 4, -1, EINVAL},
        {nullptr, 0, 0, 0},
    };
    for (const auto& r : reads) {
        errno = 0;
        EXPECT_EQ(_read(fd, r.buffer, r.count), r.result) << r.count;
        EXPECT_EQ(errno, r.error) << r.count;
    }
    errno = 0;
    EXPECT_EQ(_fstati64(fd, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_close(fd), 0);

    const int writer = _wopen(w(dir + u"\\out"), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_NE(writer, -1) << "errno " << errno;
    errno = 0;
    EXPECT_EQ(_read(writer, buffer, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_close(writer), 0);

    for (const int bad : {fd, -1, 1000}) {  // fd is closed by now
        errno = 0;
        EXPECT_EQ(_read(bad, buffer, 1), -1) << bad;
        EXPECT_EQ(errno, EBADF) << bad;
        errno = 0;
        EXPECT_EQ(_lseeki64(bad, 0, SEEK_SET), -1) << bad;
        EXPECT_EQ(errno, EBADF) << bad;
        stat_i64 st;
        EXPECT_EQ(_fstati64(bad, &st), -1) << bad;
        errno = 0;
        EXPECT_EQ(_close(bad), -1) << bad;
        EXPECT_EQ(errno, EBADF) << bad;
    }
}

// The multibyte form in the plain "C" locale, whose code page holds no CJK character.
class multibyte : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

TEST_F(multibyte, convertible_text_is_written_with_its_terminator_when_there_is_room) {
    const struct {
        std::u16string text;
        std::size_t room;
        std::size_t result;
        const char* bytes;  // what the buffer holds afterwards, '~' untouched
    } cases[] = {
        {u"abc", 8, 3, "abc\0~~~~"},
        {u"abc", 4, 3, "abc\0~~~~"},
        {u"abc", 3, 3, "abc~~~~~"},  // no room for the terminator: none written
        {u"abc", 2, 2, "ab~~~~~~"},
        {u"", 8, 0, "\0~~~~~~~"},
    };
    for (const auto& c : cases) {
        char buffer[8];
        std::memset(buffer, '~', sizeof buffer);
        EXPECT_EQ(platform::wcstombs(buffer, w(c.text), c.room), c.result) << printable(c.text) << " room " << c.room;
        EXPECT_EQ(std::string(buffer, 8), std::string(c.bytes, 8)) << printable(c.text) << " room " << c.room;
    }
    EXPECT_EQ(platform::wcstombs(nullptr, w(u"abc"), 0), 3u);
}

TEST_F(multibyte, a_character_the_code_page_cannot_hold_fails_the_conversion) {
    for (const std::u16string text : {u"a\u4e2db", u"\u4e2d", u"x\xd800y"}) {
        char buffer[16];
        errno = 0;
        EXPECT_EQ(platform::wcstombs(buffer, w(text), sizeof buffer), static_cast<std::size_t>(-1)) << printable(text);
        EXPECT_EQ(errno, EILSEQ) << printable(text);
    }
    errno = 0;
    EXPECT_EQ(platform::wcstombs(nullptr, nullptr, 0), static_cast<std::size_t>(-1));
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace contract
