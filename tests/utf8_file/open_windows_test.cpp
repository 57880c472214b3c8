// Opening by UTF-8 path against the system's own runtime and file system: names with
// characters beyond ASCII, and a path longer than 244 units, which goes to the system with the
// literal prefix (the emulator opens such paths without it as well, so the prefix itself is
// shown by the tests that record the calls on Linux).

#include <gtest/gtest.h>

#include "utf8_file/utf8_file.h"  // before windows.h: see platform.h

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::_O_RDONLY;

std::string utf8_of(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// A fresh directory under the system's temporary one, removed with everything made in it.
class SystemFiles : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        root_ = std::wstring(temp) + L"utf8_file_" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(make_directory(root_));
    }
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (!DeleteFileW(it->c_str())) RemoveDirectoryW(it->c_str());
    }

    // Directories and files are made through the literal prefix, which has no length limit.
    bool make_directory(const std::wstring& path) {
        const std::wstring literal = L"\\\\?\\" + path;
        if (!CreateDirectoryW(literal.c_str(), nullptr)) return false;
        made_.push_back(literal);
        return true;
    }
    bool make_file(const std::wstring& path, const std::string& content) {
        const std::wstring literal = L"\\\\?\\" + path;
        const HANDLE h = CreateFileW(literal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        made_.push_back(literal);
        DWORD written = 0;
        const bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) != 0;
        CloseHandle(h);
        return ok && written == content.size();
    }

    static std::string read_all(int fd) {
        std::string out;
        char block[64];
        for (int n; (n = utf8_file::read_bytes(fd, block, sizeof block)) > 0;) out.append(block, std::size_t(n));
        return out;
    }

    // The toolkit's form of a system path: '/' as separator.
    static std::string toolkit_path(const std::wstring& path) {
        std::string out = utf8_of(path);
        for (char& c : out)
            if (c == '\\') c = '/';
        return out;
    }

    std::wstring root_;

private:
    std::vector<std::wstring> made_;
};

TEST_F(SystemFiles, SystemIsOfTheNtFamily) { EXPECT_TRUE(utf8_file::use_wide_api); }

TEST_F(SystemFiles, NameBeyondAsciiOpens) {
    const std::wstring dir = root_ + L"\\caf\u00E9";
    ASSERT_TRUE(make_directory(dir));
    ASSERT_TRUE(make_file(dir + L"\\\u20AC \U0001F600.txt", "euro"));
    const int fd = utf8_file::open_utf8(toolkit_path(dir + L"\\\u20AC \U0001F600.txt").c_str(), _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(read_all(fd), "euro");
    platform::_close(fd);
}

TEST_F(SystemFiles, PathLongerThan244UnitsOpens) {
    std::wstring path = root_;
    for (int i = 0; i < 3; ++i) {
        path += L"\\" + std::wstring(90, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(make_directory(path));
    }
    path += L"\\file.txt";
    ASSERT_GT(path.size(), 270u);
    ASSERT_TRUE(make_file(path, "deep"));
    const int fd = utf8_file::open_utf8(toolkit_path(path).c_str(), _O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(read_all(fd), "deep");
    platform::_close(fd);
}

TEST_F(SystemFiles, FailuresGiveTheirErrors) {
    errno = 0;
    EXPECT_EQ(utf8_file::open_utf8(toolkit_path(root_ + L"\\missing.txt").c_str(), _O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(utf8_file::open_utf8((toolkit_path(root_) + "/\xC0\x80").c_str(), _O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
