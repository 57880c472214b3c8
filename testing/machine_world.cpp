#include "testing/machine_world.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

machine_world::machine_world() {
    // Under $TMPDIR when it names a directory, so that a run that made one removes its own.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    pattern += "/cdroms-world-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    root_ = pattern;
    previous_cwd_ = fs::current_path().string();
    fs::create_directory(root_ + "/ns");
    fs::current_path(root_ + "/ns");
    platform::machine::reset();
}

machine_world::~machine_world() {
    platform::machine::reset();
    std::error_code ignored;
    fs::current_path(previous_cwd_, ignored);
    // Directories made unreadable by a test are given back first, so that all of it goes.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::string machine_world::disc(const std::string& name) {
    const std::string path = root_ + "/discs/" + name;
    fs::create_directories(path);
    return path;
}

void machine_world::cdrom(char letter, const std::string& directory, platform::machine::label_t label) {
    platform::machine::attach_drive(letter, platform::DRIVE_CDROM, directory, std::move(label));
}

void machine_world::fixed_disk(char letter) {
    const std::string target = disc(std::string("fixed-") + letter);
    fs::create_directory_symlink(target, std::string(1, letter) + ":");
}

std::string machine_world::share(const std::string& server, const std::string& share_name) {
    const std::string target = disc("share-" + server + "-" + share_name);
    fs::create_directories("UNC/" + server);
    fs::create_directory_symlink(target, "UNC/" + server + "/" + share_name);
    return target;
}

machine_world::fake_system machine_world::fake_system_roots() {
    fake_system f;
    f.root = root_ + "/fake";
    f.sys_block = f.root + "/sys/block";
    f.dev = f.root + "/dev";
    f.mountinfo = f.root + "/mountinfo";
    fs::create_directories(f.sys_block);
    fs::create_directories(f.dev);
    f.mounts();
    platform::machine::set_system_roots({f.sys_block, f.mountinfo, f.dev});
    return f;
}

std::string machine_world::fake_system::optical_drive(const std::string& name, const std::string& disc) const {
    fs::create_directories(sys_block + "/" + name);
    const std::string device = dev + "/" + name;
    fs::remove(device);
    if (disc.empty()) {
        write_file(device, "");
    } else {
        fs::create_symlink(disc, device);
    }
    return device;
}

void machine_world::fake_system::loop_device(int n, const std::string& backing) const {
    write_file(sys_block + "/loop" + std::to_string(n) + "/loop/backing_file", backing + "\n");
}

void machine_world::fake_system::mounts(const std::string& lines) const {
    write_file(mountinfo, "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n" + lines);
}

// With the plain calls, its directories made only when they are missing: a fuzz target writes
// the machine's mount table twice an input.
void machine_world::write_file(const std::string& path, const std::string& content) {
    const auto open_it = [&path] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); };
    int fd = open_it();
    if (fd < 0 && errno == ENOENT) {
        fs::create_directories(fs::path(path).parent_path());
        fd = open_it();
    }
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

void machine_world::make_directory(const std::string& path) { fs::create_directories(path); }

}  // namespace testing_support
