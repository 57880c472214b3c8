// The contract's machine on the Linux stand-in: a drive namespace in a temporary directory,
// drives attached through the machine interface, the share a directory of the namespace.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/machine.h"
#include "testing/machine_world.h"
#include "tests/platform_contract/world.h"
#include "tests/utf8_file/reference.h"

namespace fs = std::filesystem;

namespace contract {
namespace {

std::string utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        out += utf8_reference::text_of(utf8_reference::encode(cp));
    }
    return out;
}

// Where a system path leads from the drive namespace: K:\a\b is K:/a/b, \\server\share\x is
// UNC/server/share/x.
fs::path linux_path(const std::u16string& system_path) {
    std::string path = utf8(system_path);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.compare(0, 2, "//") == 0) path = "UNC" + path.substr(1);
    return fs::path(path);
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
    // Reading this process's memory at address 0 fails with EIO, as a disc that went wrong does;
    // a write-only attribute of the kernel's is a file that nobody opens for reading.
    fs::create_symlink("/proc/self/mem", s_->machine.disc("k") + "/unreadable.bin");
    fs::create_symlink("/proc/self/mem", s_->machine.disc("n") + "/.unreadable");
    fs::create_symlink("/sys/bus/platform/uevent", s_->machine.disc("k") + "/unopenable");
    fs::create_directories("UNC/server");
    fs::create_directory_symlink(s_->machine.disc("share"), "UNC/server/share");
    make_directory(s_->disc_dir);
    make_directory(s_->share_dir);
}

world::~world() = default;

const std::u16string& world::disc_dir() const { return s_->disc_dir; }
const std::u16string& world::share_dir() const { return s_->share_dir; }

void world::make_directory(const std::u16string& path) { fs::create_directories(linux_path(path)); }

void world::write_file(const std::u16string& path, std::string_view bytes, std::int64_t offset) {
    std::ofstream out(linux_path(path), std::ios::binary | std::ios::trunc);
    out.seekp(offset);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + utf8(path));
}

void world::make_read_only(const std::u16string& path) {
    fs::permissions(linux_path(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void world::remove_file(const std::u16string& path) { fs::remove(linux_path(path)); }

void world::enter(const std::u16string& directory) { platform::machine::set_current_directory(directory); }

}  // namespace contract
