// What the layer knows of the medium in each drive: read once per medium, and again only when
// the medium may have changed.
//
// A real disc's identity is its label and type and its volume records, as the reader of disc
// images tells them; reading them costs up to record_source::budget bytes of the device, which no
// open and no look at the volume may pay again for a disc already known. The medium is known
// again when the drive's disc changes (the machine's own calls), when the mount changes, when the
// file the records are read from changes (another image, another medium counted by the device),
// or when a read has found the medium gone.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "disc_format/disc_format.h"
#include "platform/linux/image_mount.h"
#include "platform/linux/internal.h"
#include "platform/linux/syscalls.h"

namespace platform {
namespace detail {
namespace {

// A block device's disk sequence number, which Linux moves on at every new medium; 0 where it
// keeps none (before Linux 5.15, or no block device).
std::uint64_t media_changes_of(const std::string& device) {
    const std::string attribute = sys_block_root() + "/" + device.substr(device.rfind('/') + 1) + "/diskseq";
    const int fd = ::open(attribute.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

// The state of the file a disc is read from, by its name or, where it is held open (`held`),
// through that; false when there is none.
bool state_of(const std::string& source, int held, source_state& state) {
    struct stat st;
    if ((held >= 0 ? linux_calls::calls().fstat(held, &st) : linux_calls::calls().fstatat(AT_FDCWD, source.c_str(), &st, 0)) != 0)
        return false;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.node = st.st_rdev;
    state.size = st.st_size;
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    state.media_changes = S_ISBLK(st.st_mode) ? media_changes_of(source) : 0;
    return true;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

linux_file open_root(const std::string& directory) {
    if (directory.empty()) {
        errno = ENOENT;
        return linux_file();
    }
    return linux_file(linux_calls::calls().open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
}

// A disc's bytes as its tree is read: the device, through the layer's call table.
class device_source : public disc_format::source {
public:
    device_source(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        if (at > size_ || n > size_ - at) return false;
        auto* to = static_cast<char*>(into);
        while (n > 0) {
            const ssize_t got = linux_calls::calls().pread(fd_, to, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            to += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

// The size of the file or block device open as `fd`; 0 when it cannot be told.
std::uint64_t size_of(int fd) {
    struct stat st;
    if (linux_calls::calls().fstat(fd, &st) != 0) return 0;
    if (!S_ISBLK(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t bytes = 0;
    return linux_calls::calls().ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
}

// What the disc read from `source` records hidden.
hidden_names read_hidden_names(const std::string& source) {
    hidden_names out;
    const linux_file file(linux_calls::calls().open(source.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!file.is_open()) return out;
    device_source disc(file.get(), size_of(file.get()));
    disc_format::volume v;
    try {
        if (!disc_format::read_volume(disc, v).ok) return out;
    } catch (const std::bad_alloc&) {
        return out;  // a tree larger than there is memory for: its names decide, as a directory's
    }
    for (const disc_format::node& n : v.nodes) {
        if (!n.hidden || &n == &v.nodes[0]) continue;
        // The directory's path, from the root down.
        std::vector<std::uint32_t> up;
        for (std::uint32_t at = n.parent; at != 0 && up.size() < v.nodes.size(); at = v.nodes[at].parent) up.push_back(at);
        std::u16string path;
        for (auto i = up.rbegin(); i != up.rend(); ++i) {
            if (!path.empty()) path += u'/';
            path += folded(v.nodes[*i].name);
        }
        out.by_directory[path].insert(folded(n.name));
    }
    out.read = true;
    return out;
}

}  // namespace

std::shared_ptr<const hidden_names> hidden_on_disc(int index) {
    drive_record& d = drive(index);
    if (!current_medium(index)) return nullptr;
    if (!d.medium.hidden) d.medium.hidden = std::make_shared<const hidden_names>(read_hidden_names(d.disc_source()));
    return d.medium.hidden;
}

// Plain arithmetic over bytes the caller holds: a fuzz build leaves it out of coverage and the
// sanitizers, where up to the records' budget of bytes, checked one by one, was what a disc's
// identity cost.
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address", "undefined")))
#endif
DWORD fnv1a(std::string_view text) {
    DWORD h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

bool source_state::operator==(const source_state& o) const {
    return device == o.device && inode == o.inode && node == o.node && size == o.size &&
           same_time(modified, o.modified) && same_time(changed, o.changed) && media_changes == o.media_changes;
}

bool operator==(const volume_id& a, const volume_id& b) {
    return a.attached == b.attached && a.directory == b.directory && a.label == b.label && a.type == b.type &&
           a.records == b.records;
}

void forget_medium(int index) {
    drive_record& d = drive(index);
    d.medium = known_medium();
    // Known again from the start: an image's driver is asked too, once.
    if (d.mount) d.mount->doubt();
}

const known_medium* current_medium(int index) {
    drive_record& d = drive(index);
    if (!d.present()) return nullptr;
    refresh_optical(index);
    if (!d.disc_in) {
        forget_medium(index);
        return nullptr;
    }
    const std::string& directory = d.machines_own() ? d.mount_point : d.directory;
    static const std::string none;
    const std::string& source = d.read_from_disc() ? d.disc_source() : none;
    // Taken before the records are read: a change while they are read is seen at the next look.
    // An image this layer mounted is looked at, and read, through the file its driver reads.
    const int held = d.mount ? d.mount->image_file() : -1;
    source_state state;
    if (d.read_from_disc() && !state_of(source, held, state)) {
        forget_medium(index);
        return nullptr;
    }
    known_medium& known = d.medium;
    if (known.valid && known.directory == directory && known.label == d.label && known.source == source &&
        known.state == state)
        return &known;

    forget_medium(index);
    known_medium fresh;
    volume_id volume;
    fresh.directory = directory;
    fresh.label = d.label;
    fresh.source = source;
    fresh.state = state;
    if (d.read_from_disc()) {
        const linux_file opened(held >= 0 ? -1 : linux_calls::calls().open(source.c_str(), O_RDONLY | O_CLOEXEC, 0));
        const int file = held >= 0 ? held : opened.get();
        if (file < 0) return nullptr;
        record_source disc(file);
        std::optional<medium_identity> found = identify_medium(disc);
        if (!found) return nullptr;  // mounted, but the medium is gone; asked again next time
        // An image of tracks is identified by what its driver read through its table.
        if (d.mount && !d.mount->records().empty()) found->records = d.mount->records();
        volume.attached = false;
        fresh.serial = fnv1a(found->records);
        volume.records = std::move(found->records);
        // A disc that shows neither ISO 9660 nor UDF is still what can be read of it; its
        // descriptors check their files when they open them again, so another such disc is
        // caught there.
        fresh.identified = found->identified;
        fresh.disc_label = found->label;
        fresh.disc_type = found->type;
        fresh.records_modes = !found->identified || found->records_modes;
        if (fresh.identified) {
            volume.type = fresh.disc_type;
            volume.label = fresh.disc_label;
        }
    } else {
        volume.directory = d.directory;
        volume.label = d.label;
        fresh.serial = fnv1a(d.directory + '\n' + d.label.value_or(std::string()));
    }
    fresh.volume = std::make_shared<const volume_id>(std::move(volume));
    if (!d.machines_own()) fresh.root = std::make_shared<const linux_file>(open_root(directory));
    fresh.valid = true;
    known = std::move(fresh);
    return &known;
}

const record_digest* image_tree(int index) {
    drive_record& d = drive(index);
    if (!d.mount || !d.medium.valid) {
        errno = ENOMEDIUM;
        return nullptr;
    }
    if (!d.medium.tree) {
        const linux_file root(linux_calls::calls().open(d.mount->mount_point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        record_digest tree;
        if (!root.is_open()) return nullptr;
        const ssize_t n = linux_calls::calls().fgetxattr(root.get(), disc_format::tree_identity_attribute, tree.data(), tree.size());
        if (n != static_cast<ssize_t>(tree.size())) {
            if (n >= 0) errno = EIO;  // no identity the driver would give: nothing to tell a file by
            return nullptr;
        }
        d.medium.tree = tree;
    }
    return &*d.medium.tree;
}

bool still_in_after_failure(int drive_index, int error) {
    if (drive_index < 0 || (error != EIO && error != ENOTCONN && error != ECONNABORTED)) return true;
    std::lock_guard<std::recursive_mutex> hold(drive_lock(drive_index));
    drive_record& d = drive(drive_index);
    if (d.machines_own() || d.image.empty()) return true;
    if (d.mount) d.mount->doubt();
    const bool in = current_volume(drive_index) != nullptr;
    errno = error;
    return in;
}

std::shared_ptr<const volume_id> current_volume(int index) {
    const known_medium* medium = current_medium(index);
    return medium ? medium->volume : nullptr;
}

bool holds_volume(int index, const volume_id& volume) {
    const drive_record& d = drive(index);
    mount_again_if_driver_ended(index);
    if (!d.present() || d.read_from_disc()) {
        const known_medium* medium = current_medium(index);
        return medium && (medium->volume.get() == &volume || *medium->volume == volume);
    }
    return d.disc_in && volume.attached && d.directory == volume.directory && d.label == volume.label;
}

std::shared_ptr<const linux_file> volume_root(int index) {
    drive_record& d = drive(index);
    if (d.machines_own()) {
        auto root = std::make_shared<const linux_file>(open_root(d.mount_point));
        return root->is_open() ? root : nullptr;
    }
    if (!d.medium.valid && !current_medium(index)) {
        errno = ENOENT;
        return nullptr;
    }
    // A directory that was not there when the disc went in may be there now.
    if (!d.medium.root || !d.medium.root->is_open())
        d.medium.root = std::make_shared<const linux_file>(open_root(d.medium.directory));
    return d.medium.root->is_open() ? d.medium.root : nullptr;
}

}  // namespace detail
}  // namespace platform
