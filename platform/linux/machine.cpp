// The machine state: drives, their discs, the system family and the current directory.

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "platform/linux/image_mount.h"
#include "platform/linux/internal.h"

namespace platform {

namespace detail {
namespace {

drive_record drives[drive_count];
machine::system_roots roots;
std::u16string current_dir = u"C:\\";

// An empty drive's namespace entry points here: /dev/null is no directory, so nothing below it
// can ever exist, and every lookup through the entry fails as it does on an empty drive.
constexpr const char* no_disc_target = "/dev/null/no disc";

int index_of(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') throw std::invalid_argument(std::string("not a drive letter: ") + letter);
    return letter - 'A';
}

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Points the namespace entry of a drive at `target`, replacing a link made earlier. An entry
// that is not a link (a directory standing for a fixed disk, say) is never removed.
void point_entry(int index, const std::string& target) {
    const std::string name = entry_name(index);
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            fail("drive entry " + name + " exists and is not a link");
        }
        if (::unlink(name.c_str()) != 0) fail("cannot replace drive entry " + name);
    }
    if (::symlink(target.c_str(), name.c_str()) != 0) fail("cannot make drive entry " + name);
}

void remove_entry(int index) {
    const std::string name = entry_name(index);
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(name.c_str());
}

std::string absolute(const std::string& directory) {
    if (!directory.empty() && directory[0] == '/') return directory;
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer)) fail("cannot read the working directory");
    return std::string(buffer) + "/" + directory;
}

void show_disc(int index) {
    drive_record& d = drives[index];
    forget_medium(index);  // another disc, or none: what was known of the last one goes
    point_entry(index, d.disc_in ? d.directory : no_disc_target);
}

// The whole of a file that may be read while it changes (the kernel's tables): in one go, with
// the plain calls; empty when it cannot be read.
std::string whole_table(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The next field of a line of the kernel's tables, which blanks part; empty at its end.
std::string_view next_field(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = std::string_view();
        return line;
    }
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    const std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The mount point of `device` in a mountinfo file, with its octal escapes undone; empty when
// the device is not mounted (with `disc_only`, not mounted as a disc's file system).
std::string mount_point_of(const std::string& device, bool disc_only = false) {
    const std::string table = whole_table(roots.mountinfo);
    std::string_view rest = table;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // id parent major:minor root mount-point options [optional...] - fstype source super
        for (int skipped = 0; skipped < 4; ++skipped) next_field(line);
        const std::string_view mount_point = next_field(line);
        for (std::string_view field = next_field(line); !field.empty() && field != "-"; field = next_field(line)) {}
        const std::string_view fstype = next_field(line), source = next_field(line);
        if (source != device || (disc_only && fstype != "iso9660" && fstype != "udf")) continue;
        std::string decoded;
        for (std::size_t i = 0; i < mount_point.size(); ++i) {
            if (mount_point[i] == '\\' && i + 3 < mount_point.size() && is_octal(mount_point[i + 1]) &&
                is_octal(mount_point[i + 2]) && is_octal(mount_point[i + 3])) {
                decoded += static_cast<char>((mount_point[i + 1] - '0') << 6 | (mount_point[i + 2] - '0') << 3 | (mount_point[i + 3] - '0'));
                i += 3;
            } else {
                decoded += mount_point[i];
            }
        }
        return decoded;
    }
    return std::string();
}

// The image a loop device reads, as /sys/block/loopN/loop/backing_file names it; empty when
// it reads none.
std::string backing_file_of(const std::string& name) {
    std::ifstream in(roots.sys_block + "/" + name + "/loop/backing_file");
    std::string path;
    std::getline(in, path);
    return path;
}

// An image drive's mount point: hidden in the drive namespace, beside the drive's entry.
std::string image_mount_point(int index) { return absolute(".image-" + std::string(1, static_cast<char>('A' + index))); }

// Mounts `image` in the attached drive `index`, whose disc is out, and shows it.
void mount_image(int index, const std::string& image, std::optional<std::string> label) {
    drive_record& d = drives[index];
    const std::string file = absolute(image);
    auto mount = std::make_unique<image_mount>(file, image_mount_point(index));
    // The label of the file system the driver shows, unless the user gave one.
    if (!label) label = mount->label();
    d.mount = std::move(mount);
    d.image = file;
    d.directory = d.mount->mount_point();
    d.label = std::move(label);
    d.disc_in = true;
    d.driver_ended = false;
    show_disc(index);
}

}  // namespace

std::recursive_mutex& state_lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& drive_lock(int index) {
    static std::recursive_mutex locks[drive_count];
    return locks[index];
}

every_drive::every_drive() {
    for (int i = 0; i < drive_count; ++i) drive_lock(i).lock();
    state_lock().lock();
}

every_drive::~every_drive() {
    state_lock().unlock();
    for (int i = drive_count; i-- > 0;) drive_lock(i).unlock();
}

drive_record& drive(int index) { return drives[index]; }

std::string entry_name(int index) { return std::string(1, static_cast<char>('A' + index)) + ":"; }

namespace {

// A count that moves on whenever the mount table may have changed. The kernel's own table says
// so through poll(2), which is far cheaper than reading it again at every open; a file standing
// for it (a test's) says nothing, and moves the count at every look.
class mount_table_watch {
public:
    ~mount_table_watch() { stop(); }

    std::uint64_t changes() {
        if (fd_ < 0 || watched_ != roots.mountinfo) {
            stop();
            watched_ = roots.mountinfo;
            fd_ = ::open(watched_.c_str(), O_RDONLY | O_CLOEXEC);
            struct statfs fs;
            kernels_ = fd_ >= 0 && ::fstatfs(fd_, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
            return ++count_;  // read after the watch began, so no change is missed between
        }
        if (!kernels_) return ++count_;
        pollfd p = {fd_, POLLPRI, 0};
        if (::poll(&p, 1, 0) != 0) ++count_;  // a change, or a watch that failed: read again
        return count_;
    }

    void stop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ++count_;
    }

private:
    int fd_ = -1;
    std::string watched_;
    bool kernels_ = false;
    std::uint64_t count_ = 1;
};

mount_table_watch mount_watch;

}  // namespace

std::string sys_block_root() { return roots.sys_block; }

void refresh_optical(int index) {
    drive_record& d = drives[index];
    if (d.mount && d.mount->driver_ended()) {
        // A driver killed, or gone wrong: the medium is gone, as if taken out.
        d.disc_in = false;
        show_disc(index);
        let_go_of_files_on(index);
        d.mount.reset();
        d.driver_ended = true;
    }
    if (!d.machines_own()) return;
    std::uint64_t changes;
    {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        changes = mount_watch.changes();
    }
    if (d.mounts_seen == changes) return;
    d.mounts_seen = changes;
    // A loop device may have been given another image meanwhile; it holds a disc only while
    // a disc's file system is mounted from it.
    const std::string name = d.device.substr(d.device.rfind('/') + 1);
    const bool loop = name.compare(0, 4, "loop") == 0;
    if (loop) d.image = backing_file_of(name);
    // The device as mountinfo names it: /dev/sr0 even when the node was looked up elsewhere.
    std::string mounted = mount_point_of(d.device, loop);
    if (mounted.empty()) mounted = mount_point_of("/dev/" + name, loop);
    if (mounted == d.mount_point) return;
    d.mount_point = mounted;
    d.disc_in = !mounted.empty();
    forget_medium(index);  // another disc, or none: what was known of the last one goes now
    try {
        point_entry(index, d.disc_in ? mounted : no_disc_target);
    } catch (const std::exception&) {
        // The entry keeps leading where it did; the record already tells the truth.
    }
}

void ask_after_the_disc(int index) {
    drive_record& d = drives[index];
    if (d.mount) d.mount->doubt();
    refresh_optical(index);
}

void mount_again_if_driver_ended(int index) {
    drive_record& d = drives[index];
    refresh_optical(index);
    if (d.disc_in || !d.driver_ended || d.image.empty()) return;
    try {
        mount_image(index, d.image, d.label);
    } catch (const std::exception&) {
        // The image cannot be reached or read now: the drive stays empty, and is asked for again.
    }
}

}  // namespace detail

namespace machine {

using namespace detail;

void attach_drive(char letter, UINT type, const std::string& directory, label_t label) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold_drive(drive_lock(index));
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    drive_record d;
    d.kind = drive_kind::attached;
    d.type = type;
    d.directory = absolute(directory);
    d.label = std::move(label);
    d.disc_in = true;
    drives[index] = std::move(d);
    show_disc(index);
}

void detach_drive(char letter) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold_drive(drive_lock(index));
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    if (drives[index].present()) remove_entry(index);
    let_go_of_files_on(index);
    drives[index] = drive_record();
}

void take_disc_out(char letter) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    drive_record& d = drives[index];
    if (!d.present() || d.machines_own()) throw std::invalid_argument("no attached drive " + entry_name(index));
    d.disc_in = false;
    d.driver_ended = false;
    show_disc(index);
    if (d.mount) {
        // The image is unmounted; the record keeps which image it was, for put_disc_back.
        let_go_of_files_on(index);
        d.mount.reset();
    }
}

void put_disc_back(char letter) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    drive_record& d = drives[index];
    if (!d.present() || d.machines_own()) throw std::invalid_argument("no attached drive " + entry_name(index));
    ask_after_the_disc(index);
    if (!d.image.empty() && !d.disc_in) {
        mount_image(index, d.image, d.label);
        return;
    }
    d.disc_in = true;
    show_disc(index);
}

void insert_disc(char letter, const std::string& directory, label_t label) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    drive_record& d = drives[index];
    if (!d.present() || d.machines_own()) throw std::invalid_argument("no attached drive " + entry_name(index));
    let_go_of_files_on(index);
    d.mount.reset();
    d.image.clear();
    d.directory = absolute(directory);
    d.label = std::move(label);
    d.disc_in = true;
    show_disc(index);
}

void attach_image_drive(char letter, const std::string& image, std::optional<std::string> label) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold_drive(drive_lock(index));
    {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        drive_record d;
        d.kind = drive_kind::attached;
        d.type = DRIVE_CDROM;
        drives[index] = std::move(d);
    }
    point_entry(index, no_disc_target);
    try {
        mount_image(index, image, std::move(label));  // under the drive's lock alone
    } catch (...) {
        remove_entry(index);
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        drives[index] = drive_record();
        throw;
    }
}

void insert_image(char letter, const std::string& image, std::optional<std::string> label) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    drive_record& d = drives[index];
    if (!d.present() || d.machines_own()) throw std::invalid_argument("no attached drive " + entry_name(index));
    ask_after_the_disc(index);
    if (d.disc_in) throw std::invalid_argument("drive " + entry_name(index) + " holds a disc");
    mount_image(index, image, std::move(label));
}

std::string image_of(char letter) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    return drives[index].image;
}

std::vector<std::string> image_diagnostics(char letter) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    const drive_record& d = drives[index];
    return d.mount ? d.mount->diagnostics() : std::vector<std::string>();
}

bool disc_in(char letter) {
    const int index = index_of(letter);
    std::lock_guard<std::recursive_mutex> hold(drive_lock(index));
    drive_record& d = drives[index];
    ask_after_the_disc(index);
    return d.present() && d.disc_in;
}

void set_system_roots(const system_roots& r) {
    const every_drive hold;
    roots = r;
}

std::vector<optical_drive> attach_optical_drives() {
    const every_drive hold;
    std::vector<std::string> names;
    for (int n = 0; n < 64; ++n) {
        const std::string name = "sr" + std::to_string(n);
        struct stat st;
        if (::stat((roots.sys_block + "/" + name).c_str(), &st) == 0) names.push_back(name);
    }
    // Loop devices that hold a disc's file system, mounted; other loops hold other things.
    for (int n = 0; n < 256; ++n) {
        const std::string name = "loop" + std::to_string(n);
        if (backing_file_of(name).empty()) continue;
        if (!mount_point_of(roots.dev + "/" + name, true).empty() || !mount_point_of("/dev/" + name, true).empty())
            names.push_back(name);
    }
    std::vector<optical_drive> found;
    int next = 'D' - 'A';
    for (const std::string& name : names) {
        const std::string device = roots.dev + "/" + name;
        bool known = false;
        for (const drive_record& d : drives) known = known || (d.machines_own() && d.device == device);
        if (known) continue;
        struct stat st;
        while (next < drive_count && (drives[next].present() || ::lstat(entry_name(next).c_str(), &st) == 0)) ++next;
        if (next >= drive_count) break;
        drive_record d;
        d.kind = drive_kind::machine;
        d.type = DRIVE_CDROM;
        d.device = device;
        drives[next] = std::move(d);
        point_entry(next, no_disc_target);
        refresh_optical(next);
        found.push_back({static_cast<char>('A' + next), device, drives[next].mount_point, drives[next].image});
    }
    return found;
}

void choose_family(family f) { _osver = f == family::nt ? detail::nt_osver : detail::windows_9x_osver; }

void set_current_directory(const std::u16string& full_path) {
    std::u16string folded;
    if (!detail::full_path(full_path, folded)) throw std::invalid_argument("not a full path");
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    current_dir = folded;
}

std::u16string current_directory() {
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    return current_dir;
}

void reset() {
    const every_drive hold;
    for (int i = 0; i < drive_count; ++i) {
        if (drives[i].present()) remove_entry(i);
        let_go_of_files_on(i);
        drives[i] = drive_record();
    }
    roots = system_roots();
    current_dir = u"C:\\";
    _osver = detail::nt_osver;
}

}  // namespace machine
}  // namespace platform
