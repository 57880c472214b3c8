// The contract's machine under Wine. Its drives are set up in the Wine prefix before the
// emulator starts (tests/platform_contract/wine-machine.sh: links in dosdevices, the drive
// types in the registry, the labels in .windows-label files), since the emulator reads them
// only when it starts. Here each case gets its own directories on K: and on the share, so that
// cases may run side by side.

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "tests/platform_contract/world.h"

namespace contract {
namespace {

// The pointer is valid only while `text` lives unchanged. A temporary, as in w(literal(path)),
// lasts until the end of the full expression, which covers the call it is passed to. The cast
// relies on wchar_t being 16 bits wide on Windows.
const wchar_t* w(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// For error messages only: each unit from 0x80 up becomes one '?', so a surrogate pair gives two.
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Reads the last error itself, so callers pass only what they were doing and to which path.
[[noreturn]] void fail(const std::string& what, const std::u16string& path) {
    throw std::runtime_error(what + " " + narrow(path) + ": error " + std::to_string(::GetLastError()));
}

// The literal form of a full path, which no length limit applies to.
std::u16string literal(const std::u16string& path) {
    // \\server\share\x becomes \\?\UNC\server\share\x. The prefix also turns off the folding of
    // "/", "." and "..", so `path` must already be full and use backslashes.
    if (path.compare(0, 2, u"\\\\") == 0) return u"\\\\?\\UNC\\" + path.substr(2);
    return u"\\\\?\\" + path;
}

void require_drive(const char* root, UINT type) {
    if (::GetDriveTypeA(root) != type)
        throw std::runtime_error(std::string("drive ") + root + " is not what the contract's machine needs; run the "
                                 "tests through scripts/wine-tests.sh, which prepares the Wine prefix");
}

// Empties the directory depth first, since RemoveDirectoryW takes only an empty one. Failures are
// ignored because the destructor calls this. `path` comes without the literal prefix, which is
// added at each call.
void remove_tree(const std::u16string& path) {
    WIN32_FIND_DATAW found;
    const std::u16string pattern = literal(path) + u"\\*";
    HANDLE search = ::FindFirstFileW(w(pattern), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
            // Following these would recurse into the same directory or its parent. `continue`
            // still runs the loop's condition, which moves on to the next entry.
            if (name == u"." || name == u"..") continue;
            const std::u16string child = path + u"\\" + name;
            // DeleteFileW refuses a read-only file, and make_read_only may have left some, so a
            // file's attributes are reset before it is deleted.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                ::SetFileAttributesW(w(literal(child)), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(w(literal(child)));
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(w(literal(path)));
}

// Tells apart the worlds made in one process; the process id in the directory name tells apart
// processes running at once.
std::atomic<int> cases{0};

}  // namespace

struct world::state {
    std::u16string disc_dir;
    std::u16string share_dir;
    std::u16string previous_directory;
};

world::world() : s_(new state) {
    // Checked before anything is created: the destructor does not run when the constructor throws,
    // so directories made earlier would stay behind.
    require_drive("C:\\", DRIVE_FIXED);
    require_drive("K:\\", DRIVE_CDROM);
    require_drive("M:\\", DRIVE_CDROM);
    require_drive("N:\\", DRIVE_CDROM);
    require_drive("Q:\\", DRIVE_NO_ROOT_DIR);

    wchar_t previous[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, previous);
    // On success the count leaves out the terminating null. A buffer that is too small gives the
    // size needed instead, hence the test against MAX_PATH.
    if (n == 0 || n >= MAX_PATH) throw std::runtime_error("cannot read the current directory");
    s_->previous_directory.assign(reinterpret_cast<const char16_t*>(previous), n);

    // The first world of process 1234 gets case-1234-0. The text is plain ASCII, so it can be
    // widened character by character.
    const std::string name = "case-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(cases++);
    const std::u16string unique(name.begin(), name.end());
    s_->disc_dir = u"K:\\" + unique;
    s_->share_dir = u"\\\\server\\share\\" + unique;
    make_directory(s_->disc_dir);
    make_directory(s_->share_dir);
}

// The current directory is restored first because Windows does not remove a directory that is a
// process's current one, and a case may have entered its own.
world::~world() {
    ::SetCurrentDirectoryW(w(s_->previous_directory));
    remove_tree(s_->disc_dir);
    remove_tree(s_->share_dir);
}

const std::u16string& world::disc_dir() const { return s_->disc_dir; }
const std::u16string& world::share_dir() const { return s_->share_dir; }

// Makes only the last component, so parents must be made first. A directory that already exists
// counts as success.
void world::make_directory(const std::u16string& path) {
    if (!::CreateDirectoryW(w(literal(path)), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        fail("cannot make directory", path);
}

namespace {

// `disposition` decides whether old contents survive. The share mode of 0 makes the open fail
// while another handle to the file is in use.
void write_at(const std::u16string& path, std::string_view bytes, std::int64_t offset, DWORD disposition) {
    HANDLE file = ::CreateFileW(w(literal(path)), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open file", path);
    DWORD ignored = 0;
    // A hole reads as zeros without taking room on the disk.
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD written = 0;
    // Seeking past the end is allowed and the write then extends the file: 3 bytes at offset 120
    // give a size of 123. A short write counts as failure. The result is kept rather than thrown
    // on at once, so that the handle is closed either way.
    const bool ok = ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    ::CloseHandle(file);
    if (!ok) fail("cannot write file", path);
}

}  // namespace

void world::write_file(const std::u16string& path, std::string_view bytes, std::int64_t offset) {
    // An existing file is emptied first.
    write_at(path, bytes, offset, CREATE_ALWAYS);
}

void world::write_into(const std::u16string& path, std::string_view bytes, std::int64_t offset) {
    // Fails if the file is not there, and keeps the bytes outside the written range.
    write_at(path, bytes, offset, OPEN_EXISTING);
}

void world::make_read_only(const std::u16string& path) {
    // Replaces the file's whole attribute set. Afterwards write_into and remove_file fail on it.
    if (!::SetFileAttributesW(w(literal(path)), FILE_ATTRIBUTE_READONLY)) fail("cannot make read-only", path);
}

void world::remove_file(const std::u16string& path) {
    if (!::DeleteFileW(w(literal(path)))) fail("cannot remove", path);
}

void world::enter(const std::u16string& directory) {
    // Passed without the literal prefix, unlike the other calls, so that completed relative names
    // begin with `directory` as the caller wrote it. The setting belongs to the whole process.
    if (!::SetCurrentDirectoryW(w(directory))) fail("cannot enter", directory);
}

}  // namespace contract
