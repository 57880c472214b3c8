// Opening by UTF-8 path on the older system family, through a loadable object that computes
// its start-up flag when it is loaded, after the family has been chosen. The user's default
// code page is a single-byte one.

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "tests/utf8_file/locales.h"
#include "tests/utf8_file/world.h"

namespace {

using platform::_O_RDONLY;

// The loaded module and its two functions are static, because the module computes its flag only
// once per load and every test here must see that one result. The world is an ordinary member, so
// each test gets a new one.
class OlderFamily : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything reads the user's default locale: the system takes it once.
        setenv("LC_ALL", single_byte_locale, 1);
        // The family must be chosen before dlopen, which runs the module's initialisers. A later
        // choice would leave the flag computed for whatever family was in force.
        platform::machine::choose_family(platform::machine::family::windows_9x);
        handle = dlopen(UTF8_FILE_PROBE, RTLD_NOW | RTLD_LOCAL);
        // On failure the function pointers stay null, and SetUp then fails each test before it
        // could call through them.
        if (!handle) return;
        uses_wide_api = reinterpret_cast<bool (*)()>(dlsym(handle, "probe_use_wide_api"));
        open_utf8 = reinterpret_cast<int (*)(const char*, int, int)>(dlsym(handle, "probe_open_utf8"));
    }

    void SetUp() override {
        ASSERT_NE(handle, nullptr) << dlerror();
        ASSERT_NE(uses_wide_api, nullptr);
        ASSERT_NE(open_utf8, nullptr);
        REQUIRE_LOCALE(single_byte_locale);
        ASSERT_EQ(current_ctype(), "C");
    }

    std::string read_all(int fd) const {
        std::string out;
        char block[64];
        // The loop ends at 0, the end of the file, and also at -1, so a failed read shows up as
        // text that is too short.
        for (int n; (n = platform::_read(fd, block, sizeof block)) > 0;) out.append(block, std::size_t(n));
        return out;
    }

    static inline void* handle = nullptr;
    static inline bool (*uses_wide_api)() = nullptr;
    static inline int (*open_utf8)(const char*, int, int) = nullptr;

    utf8_file_world world;
};

TEST_F(OlderFamily, LoadedModuleUsesTheMultibyteApi) { EXPECT_FALSE(uses_wide_api()); }

TEST_F(OlderFamily, PathWithEAcuteOpensInTheUsersCodePageAndTheLocaleComesBack) {
    world.write_file("D:/caf\xC3\xA9/\xC3\xA9t\xC3\xA9.txt", "latin");
    const int fd = open_utf8("D:/caf\xC3\xA9/\xC3\xA9t\xC3\xA9.txt", _O_RDONLY, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(read_all(fd), "latin");
    platform::_close(fd);
    EXPECT_EQ(current_ctype(), "C");
}

TEST_F(OlderFamily, LocaleSetBeforeTheOpenComesBack) {
    // Starting from a locale other than "C" catches an open that puts back a fixed "C" instead of
    // the locale it found.
    const ctype_locale start("C.UTF-8");
    ASSERT_TRUE(start.ok());
    world.write_file("D:/\xC3\xA9.txt");
    const int fd = open_utf8("D:/\xC3\xA9.txt", _O_RDONLY, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    platform::_close(fd);
    EXPECT_EQ(current_ctype(), "C.UTF-8");
}

TEST_F(OlderFamily, PathLongerThan244UnitsOpens) {
    const std::string e100 = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
        return s;
    }();
    // 3 + 100 + 1 + 100 + 1 + 60 + 4 = 269 units. Each é is one unit but two bytes, so the same
    // path is 469 bytes in UTF-8.
    const std::string path = "D:/" + e100 + "/" + e100 + "/" + std::string(60, 'f') + ".txt";  // 269 units
    world.write_file(path, "deep");
    const int fd = open_utf8(path.c_str(), _O_RDONLY, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(read_all(fd), "deep");
    platform::_close(fd);
}

TEST_F(OlderFamily, FailuresGiveTheirErrors) {
    // The file with the euro sign exists, so its EINVAL can come only from the refused conversion
    // and not from a missing file.
    world.write_file("D:/\xE2\x82\xAC.txt");
    const struct {
        const char* what;
        const char* path;
        int error;
    } cases[] = {
        {"euro sign, not in the code page", "D:/\xE2\x82\xAC.txt", EINVAL},
        {"l with stroke, not in the code page", "D:/\xC5\x82.txt", EINVAL},
        {"invalid UTF-8", "D:/\xC0\x80", EINVAL},
        {"null path", nullptr, EINVAL},
        {"missing file", "D:/missing.txt", ENOENT},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or the EINVAL of one case could satisfy the next without being
        // set again.
        errno = 0;
        EXPECT_EQ(open_utf8(c.path, _O_RDONLY, 0), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what << ": " << std::strerror(errno);
        // A refused conversion leaves by another way than a successful open, and the locale must
        // come back on that way too.
        EXPECT_EQ(current_ctype(), "C") << c.what;
    }
}

}  // namespace
