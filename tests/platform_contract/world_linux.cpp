// The contract's machine on the Linux stand-in: a drive namespace in a temporary directory,
// drives attached through the machine interface, the share a directory of the namespace.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "testing/machine_world.h"
#include "tests/platform_contract/world.h"
#include "testing/text.h"

namespace fs = std::filesystem;

namespace contract {
namespace {

// Where a system path leads from the drive namespace: K:\a\b is K:/a/b, \\server\share\x is
// UNC/server/share/x.
fs::path linux_path(const std::u16string& system_path) {
    std::string path = testing_support::utf8_of(system_path);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.compare(0, 2, "//") == 0) path = "UNC" + path.substr(1);
    return fs::path(path);
}

// The files that fail as a disc that went wrong does, by inode: the Linux calls the layer makes
// for them fail through the layer's call table. (A link to a kernel file that fails would do on
// the system, but the stand-in shows nothing a link leads to outside the volume.)
std::set<ino_t> unreadable_files;
std::set<ino_t> unopenable_files;

bool one_of(int fd, const std::set<ino_t>& files) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && files.count(st.st_ino) != 0;
}

ssize_t failing_pread(int fd, void* buffer, size_t count, off_t offset) {
    if (one_of(fd, unreadable_files)) {
        errno = EIO;
        return -1;
    }
    return platform::linux_calls::real().pread(fd, buffer, count, offset);
}

int refusing_open(const char* path, int flags, mode_t mode) {
    const int fd = platform::linux_calls::real().open(path, flags, mode);
    if (!(flags & O_PATH) && one_of(fd, unopenable_files)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int refusing_openat(int dir, const char* path, int flags, mode_t mode) {
    const int fd = platform::linux_calls::real().openat(dir, path, flags, mode);
    if (!(flags & O_PATH) && one_of(fd, unopenable_files)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int refusing_openat2(int dir, const char* path, open_how* how, size_t size) {
    const int fd = platform::linux_calls::real().openat2(dir, path, how, size);
    if (!(how->flags & O_PATH) && one_of(fd, unopenable_files)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

ino_t file_made(const std::string& path) {
    testing_support::machine_world::write_file(path, "bytes no read reaches");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot make " + path);
    return st.st_ino;
}

}  // namespace

struct world::state {
    testing_support::machine_world machine;
    std::u16string disc_dir = u"K:\\case";
    std::u16string share_dir = u"\\\\server\\share\\case";
};

world::world() : s_(new state) {
    s_->machine.fixed_disk('C');
    s_->machine.cdrom('K', s_->machine.disc("k"), std::string("DATA_01"));
    s_->machine.cdrom('M', s_->machine.disc("m"), std::string());
    s_->machine.cdrom('N', s_->machine.disc("n"), std::string(u8"caf\u00e9 \u4e2d"));
    unreadable_files = {file_made(s_->machine.disc("k") + "/unreadable.bin"),
                        file_made(s_->machine.disc("n") + "/.unreadable")};
    unopenable_files = {file_made(s_->machine.disc("k") + "/unopenable")};
    platform::linux_calls::table& calls = platform::linux_calls::calls();
    calls.pread = failing_pread;
    calls.open = refusing_open;
    calls.openat = refusing_openat;
    calls.openat2 = refusing_openat2;
    s_->machine.share("server", "share");
    make_directory(s_->disc_dir);
    make_directory(s_->share_dir);
}

world::~world() {
    platform::linux_calls::reset();
    unreadable_files.clear();
    unopenable_files.clear();
}

const std::u16string& world::disc_dir() const { return s_->disc_dir; }
const std::u16string& world::share_dir() const { return s_->share_dir; }

void world::make_directory(const std::u16string& path) { fs::create_directories(linux_path(path)); }

void world::write_file(const std::u16string& path, std::string_view bytes, std::int64_t offset) {
    std::ofstream out(linux_path(path), std::ios::binary | std::ios::trunc);
    out.seekp(offset);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + testing_support::utf8_of(path));
}

void world::write_into(const std::u16string& path, std::string_view bytes, std::int64_t offset) {
    std::fstream out(linux_path(path), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write into " + testing_support::utf8_of(path));
}

void world::make_read_only(const std::u16string& path) {
    fs::permissions(linux_path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void world::remove_file(const std::u16string& path) { fs::remove(linux_path(path)); }

void world::enter(const std::u16string& directory) { platform::machine::set_current_directory(directory); }

}  // namespace contract
