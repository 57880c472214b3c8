// The runtime's descriptors over Linux files.
//
// A descriptor is the runtime's own number, not a Linux one: it keeps its position itself and
// reads with pread, and it remembers the file by its path and the volume it was opened on.
// That is what lets it behave as a handle of the system does when a disc is taken out: reads
// fail with EIO while the disc is out, and go on at the same position once the same volume is
// back. On Linux a file opened on a disc that was taken out stays dead even after the disc
// returns (its mount is gone), and while open it keeps the mount busy; so when a read finds the
// medium gone the descriptor lets go of its Linux file, and opens the same file again at the
// next read, once the drive holds the same volume again.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cwctype>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/internal.h"
#include "platform/linux/syscalls.h"

namespace platform {
namespace detail {
namespace {

// What a descriptor knows of its file, to tell it again when it opens the file anew after a disc
// change: its size, its modification time and its change time (which no one can set back, so a
// file written and given its old time again is still told), and where it lies: its inode on an
// attached disc, the start of its data on a real disc when the file system tells that (a real
// disc mounted again numbers its inodes anew on some file systems), and on an image this layer
// mounted the place of its record (the inode number its driver gives) and the identity of the
// tree it was found in (the driver's digest of every record's place, extents, size and times:
// the same place in a tree of the same identity is the same file).
struct file_facts {
    bool by_inode = true;
    bool by_record = false;
    record_digest tree{};
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_seconds = 0;
    long modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    long changed_nanoseconds = 0;
    std::optional<std::uint64_t> extent;
    bool extent_asked = false;  // a file system that tells none is not asked (facts_of)

    bool same_file(const file_facts& o) const {
        return size == o.size && modified_seconds == o.modified_seconds &&
               modified_nanoseconds == o.modified_nanoseconds && changed_seconds == o.changed_seconds &&
               changed_nanoseconds == o.changed_nanoseconds && extent == o.extent &&
               (!by_inode || (device == o.device && inode == o.inode)) &&
               (!by_record || (inode == o.inode && tree == o.tree));
    }
};

// A Linux file as descriptors hold it: shared with the reads in flight, so that letting go of
// it (a disc taken out, a close) never closes a number another thread is reading through; the
// file is closed when the last of them is done.
using shared_file = std::shared_ptr<linux_file>;

struct descriptor {
    // Set at the open and never changed: read under no lock.
    std::string path;        // from the drive namespace
    int drive = -1;          // the drive it lies on, when the machine knows that drive
    std::shared_ptr<const volume_id> volume;  // the volume it was opened on
    int linux_flags = 0;
    bool readable = true;
    bool append = false;

    // What follows is the descriptor's own state, under its own lock, which no call holds while
    // it waits on Linux: two threads reading two descriptors never wait for each other.
    std::mutex lock;
    file_facts file;         // the file it opened, as last seen
    shared_file handle;      // null once let go
    std::int64_t position = 0;
    // The record _fstati64 last answered with, kept while every read since returned all it was
    // asked for and the file was not opened again. It answers again once something was read
    // since and the position has not reached the end it gives (what a reader that checks the
    // size after each piece asks): Linux is asked for the first answer, after a short read, and
    // at the end, where a file that grew or changed shows.
    std::optional<stat_i64> record;
    bool read_since_record = false;
};

// The runtime's descriptors 0, 1 and 2 are the standard streams; files start at 3. The table is
// locked only to find, add or remove a descriptor.
constexpr int first_file = 3;
std::mutex table_lock;
std::vector<std::shared_ptr<descriptor>> table;

std::shared_ptr<descriptor> lookup(int fd) {
    std::lock_guard<std::mutex> hold(table_lock);
    if (fd < first_file || static_cast<std::size_t>(fd - first_file) >= table.size()) return nullptr;
    return table[fd - first_file];
}

// The errno values with which Linux says that the medium under a file went away.
bool medium_gone(int error) {
    // ENOTCONN: the FUSE driver of a disc image went away, as it does when the image is unmounted;
    // ECONNABORTED: it went away while this read was with it.
    return error == EIO || error == ENOMEDIUM || error == ENODATA || error == ENOENT || error == ENXIO ||
           error == ENODEV || error == ESTALE || error == ENOTCONN || error == ECONNABORTED;
}

// open(2) for paths of any length, of files on no drive the machine knows: beyond PATH_MAX the
// path is walked a directory at a time.
linux_file open_linux(const std::string& path, int flags, mode_t mode) {
    if (path.size() < PATH_MAX) return linux_file(linux_calls::calls().open(path.c_str(), flags, mode));
    linux_file dir;
    std::size_t start = 0;
    for (;;) {
        const int at = dir.is_open() ? dir.get() : AT_FDCWD;
        const std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) return linux_file(linux_calls::calls().openat(at, path.c_str() + start, flags, mode));
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        linux_file next(linux_calls::calls().openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (!next.is_open()) return next;
        dir = std::move(next);
    }
}

// Where the data of a file on a real disc starts, when its file system says. `refused` is set
// when the file system tells no extent of a file that has data (FUSE drivers, for one), which
// then holds for every file of it.
std::optional<std::uint64_t> first_extent(int fd, off_t size, bool& refused) {
    // The request and room for the one extent asked for behind it.
    alignas(fiemap) unsigned char room[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    fiemap* request = reinterpret_cast<fiemap*>(room);
    request->fm_length = FIEMAP_MAX_OFFSET;
    request->fm_flags = FIEMAP_FLAG_SYNC;
    request->fm_extent_count = 1;
    constexpr unsigned int unplaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_NOT_ALIGNED;
    const bool mapped = linux_calls::calls().ioctl(fd, FS_IOC_FIEMAP, request) == 0;
    if (mapped && request->fm_mapped_extents == 1 && !(request->fm_extents[0].fe_flags & unplaced))
        return request->fm_extents[0].fe_physical;
    // The disc file systems map blocks only one at a time, and only for a privileged caller.
    int block = 0;
    const bool blocks = linux_calls::calls().ioctl(fd, FIBMAP, &block) == 0;
    if (blocks && block > 0) return static_cast<std::uint64_t>(block);
    refused = !mapped && (!blocks || size > 0);
    return std::nullopt;
}

// What a descriptor knows of the file open as `fd` on the drive it was `opened` on, to be
// compared with `before` when it is the file opened again. A file system that told no extent of
// a file with data is not asked again while its medium is known (each asking is a round trip to
// a FUSE driver; the caller tells the drive when `opened.extents_refused` turns true); a file
// whose extent was not asked is told by the rest.
file_facts facts_of(int fd, const struct stat& st, opened_on_machine& opened, const file_facts* before = nullptr) {
    const bool real_disc = opened.drive >= 0 && opened.real_disc;
    file_facts facts;
    facts.by_inode = !real_disc;
    // An image this layer mounted: its driver numbers its files by their records and tells its
    // tree's identity, asked once per medium (plan_open); no extent is asked of a file.
    facts.by_record = opened.drive >= 0 && opened.image_mounted;
    if (facts.by_record) facts.tree = opened.tree;
    facts.device = st.st_dev;
    facts.inode = st.st_ino;
    facts.size = st.st_size;
    facts.modified_seconds = st.st_mtim.tv_sec;
    facts.modified_nanoseconds = st.st_mtim.tv_nsec;
    facts.changed_seconds = st.st_ctim.tv_sec;
    facts.changed_nanoseconds = st.st_ctim.tv_nsec;
    if (real_disc && !facts.by_record && !opened.extents_refused && (!before || before->extent_asked)) {
        bool refused = false;
        facts.extent_asked = true;
        facts.extent = first_extent(fd, st.st_size, refused);
        opened.extents_refused = refused;
    }
    return facts;
}

// Tells the drive that its file system told no extent of a file (facts_of). Caller holds the
// drive's lock.
void remember_extents_refused(const opened_on_machine& opened) {
    if (opened.drive >= 0 && opened.extents_refused && drive(opened.drive).medium.valid)
        drive(opened.drive).medium.extents_refused = true;
}

// A drive's root as an open below it needs it: the held descriptor, and the directory an
// absolute link on the disc names it by (an attached disc's directory, the mount point of a
// disc of the machine's own).
struct volume_base {
    int root = -1;
    std::string_view directory;
};

// The names of a path, but the empty ones and ".": "/a//b/./c" is a, b, c.
std::vector<std::string> names_of(std::string_view path) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") names.emplace_back(name);
        start = slash + 1;
    }
    return names;
}

// The mount a file open as `fd` lies on; 0 where Linux does not tell (before 5.8).
std::uint64_t mount_of(int fd) {
    struct statx record;
    if (linux_calls::calls().statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &record) != 0 || !(record.stx_mask & STATX_MNT_ID))
        return 0;
    return record.stx_mnt_id;
}

// What a link says, read through a descriptor of the link itself (O_PATH | O_NOFOLLOW) or as
// `name` of the directory `dir`. False with errno when it is no link.
bool link_text(int dir, const char* name, std::string& text) {
    char target[PATH_MAX];
    const ssize_t n = linux_calls::calls().readlinkat(dir, name, target, sizeof target);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) >= sizeof target) {
        errno = ENAMETOOLONG;
        return false;
    }
    text.assign(target, static_cast<std::size_t>(n));
    return true;
}

// Opens `relative` below the volume's root a name at a time, as the kernel resolves a path
// beneath a directory, but deciding every step from descriptors held here: each directory is
// opened from the one before it without following a link, must lie on the root's file system
// and mount, and ".." leads back to the directory held before it, never above the root. A link
// (with `links`) is followed by hand: a relative one from the directory that holds it, an
// absolute one only when its text leads into the volume's own directory, from the root by the
// rest of its text. Whatever leads elsewhere fails with EXDEV. Nothing renamed or swapped
// meanwhile, here or anywhere on the machine, can lead the walk out or make it fail but by
// what it finds.
linux_file walk_below(const volume_base& base, std::string_view relative, int flags, mode_t mode, bool links) {
    linux_calls::table& calls = linux_calls::calls();
    struct stat root_record;
    if (calls.fstat(base.root, &root_record) != 0) return linux_file();
    const std::uint64_t root_mount = mount_of(base.root);
    const auto inside = [&](int fd) {
        struct stat st;
        if (calls.fstat(fd, &st) == 0 && st.st_dev == root_record.st_dev && mount_of(fd) == root_mount) return true;
        errno = EXDEV;
        return false;
    };
    // The names still to walk, the next one last.
    std::vector<std::string> pending = names_of(relative);
    std::reverse(pending.begin(), pending.end());
    bool directory_wanted = !relative.empty() && relative.back() == '/';
    if (pending.empty()) pending.emplace_back(".");
    std::vector<linux_file> held;  // the directories walked into below the root
    const auto here = [&] { return held.empty() ? base.root : held.back().get(); };
    int links_followed = 0;
    // Puts what the link `text` says before the names still to walk; false with errno when it
    // leads out of the volume.
    const auto follow = [&](const std::string& text) {
        if (++links_followed > 40) {
            errno = ELOOP;
            return false;
        }
        if (text.empty()) {
            errno = ENOENT;
            return false;
        }
        std::vector<std::string> names = names_of(text);
        if (text[0] == '/') {
            const std::vector<std::string> own = names_of(base.directory);
            if (names.size() < own.size() || !std::equal(own.begin(), own.end(), names.begin())) {
                errno = EXDEV;
                return false;
            }
            names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(own.size()));
            held.clear();
        }
        if (pending.empty() && text.back() == '/') directory_wanted = true;
        if (pending.empty() && names.empty()) names.emplace_back(".");
        pending.insert(pending.end(), names.rbegin(), names.rend());
        return true;
    };
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name == "..") {
            if (held.empty()) {
                errno = EXDEV;
                return linux_file();
            }
            held.pop_back();
            if (last) pending.emplace_back(".");
            continue;
        }
        if (last) {
            linux_file file(calls.openat(here(), name.c_str(), flags | O_NOFOLLOW | (directory_wanted ? O_DIRECTORY : 0), mode));
            // O_PATH opens a link itself where any other open refuses it: it is followed as well.
            struct stat st;
            if (file.is_open() && links && (flags & O_PATH) && !(flags & O_NOFOLLOW) &&
                calls.fstat(file.get(), &st) == 0 && S_ISLNK(st.st_mode)) {
                std::string text;
                if (!link_text(file.get(), "", text) || !follow(text)) return linux_file();
                continue;
            }
            if (file.is_open()) return inside(file.get()) ? std::move(file) : linux_file();
            const int error = errno;
            std::string text;
            if (!links || (flags & O_NOFOLLOW) || (error != ELOOP && error != ENOTDIR) ||
                !link_text(here(), name.c_str(), text)) {
                errno = error;
                return linux_file();
            }
            if (!follow(text)) return linux_file();
            continue;
        }
        linux_file next(calls.openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        struct stat st;
        if (!next.is_open() || calls.fstat(next.get(), &st) != 0) return linux_file();
        if (S_ISLNK(st.st_mode)) {
            std::string text;
            if (!links) {
                errno = ELOOP;
                return linux_file();
            }
            if (!link_text(next.get(), "", text) || !follow(text)) return linux_file();
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return linux_file();
        }
        if (!inside(next.get())) return linux_file();
        held.push_back(std::move(next));
    }
    errno = ENOENT;  // not reached: the last name opens or fails above
    return linux_file();
}

// How the kernel resolves a path below a drive's root: never above the root, by no link or
// "..", never onto another mount (a bind mount inside the disc is no part of it), never through
// the process's own magic links.
constexpr std::uint64_t below_root = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;

// How long the kernel's refusals of a lookup that a rename or mount elsewhere on the machine
// disturbed are tried again before the path is walked by hand.
constexpr std::chrono::milliseconds disturbed_lookups{5};

// openat2 below `dir`. EAGAIN means the kernel could not be sure of a ".." while something was
// renamed or mounted anywhere on the machine: the open is tried again for a while, and fails
// with EAGAIN only when every try was disturbed.
int openat2_below(int dir, const char* path, int flags, mode_t mode) {
    open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = below_root;
    std::optional<std::chrono::steady_clock::time_point> until;
    for (;;) {
        const int fd = linux_calls::calls().openat2(dir, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) return fd;
        const auto now = std::chrono::steady_clock::now();
        if (!until) until = now + disturbed_lookups;
        if (now >= *until) {
            errno = EAGAIN;
            return -1;
        }
        ::sched_yield();
    }
}

// Opens `relative` below the root of a drive's volume. The kernel decides at every step that it
// stays inside (openat2): where a file is found is where it is opened, so nothing swapped in
// meanwhile can lead the open out. The path is walked by hand below the root (walk_below) where
// the kernel cannot: before Linux 5.6, while renames elsewhere keep disturbing its lookups, and
// where it refuses a link that leaves the root by its path, which may lead back in (an absolute
// link into the disc's own directory). A path longer than one call takes is walked following
// no link, as the system walks such paths. EXDEV for what leads out of the volume. `relative`
// is the end of a NUL-terminated text.
linux_file open_below(const volume_base& base, std::string_view relative, int flags, mode_t mode) {
    if (relative.size() >= PATH_MAX) return walk_below(base, relative, flags, mode, false);
    linux_file file(openat2_below(base.root, relative.empty() ? "." : relative.data(), flags, mode));
    if (file.is_open() || (errno != ENOSYS && errno != EAGAIN && errno != EXDEV)) return file;
    return walk_below(base, relative, flags, mode, true);
}

// A descriptor of a drive the machine knows opens only what lies inside that drive's volume.
bool on_held_drive(int drive_index) { return drive_index >= 0 && drive(drive_index).present(); }

// What an open on drive `drive_index` needs of the machine, asked under the drive's lock: the
// volume it is opened on, the root it is opened below, and what a descriptor keeps of the drive;
// for a file (`file`), on an image this layer mounted, the identity of the tree it is found in,
// asked of the driver once per medium, which no listing needs. False with errno: ENOMEDIUM when
// the drive holds no disc.
bool plan_open(int drive_index, bool file, opened_on_machine& out, std::shared_ptr<const linux_file>& root,
               std::string& directory) {
    if (drive_index < 0) return true;
    std::lock_guard<std::recursive_mutex> hold(drive_lock(drive_index));
    if (!on_held_drive(drive_index)) return true;
    out.volume = current_volume(drive_index);
    if (!out.volume) {
        errno = ENOMEDIUM;
        return false;
    }
    root = volume_root(drive_index);
    if (!root) return false;
    const drive_record& r = drive(drive_index);
    directory = r.machines_own() ? r.mount_point : r.directory;
    out.drive = drive_index;
    out.real_disc = r.read_from_disc();
    out.extents_refused = r.medium.extents_refused;
    out.image_mounted = r.mount != nullptr;
    out.files_let_go = r.files_let_go;
    if (out.image_mounted && file) {
        const record_digest* tree = image_tree(drive_index);
        if (!tree) {
            if (!still_in_after_failure(drive_index, errno)) errno = ENOMEDIUM;
            return false;
        }
        out.tree = *tree;
    }
    return true;
}

// An open on the drive `opened` was planned for ("D:/docs/a.txt"): on a drive the machine knows,
// made below the root of the drive's volume (open_below); elsewhere by path. An open that
// creates or truncates acts on its file before it could be looked at: it follows no link in the
// last place of its path. Made under no lock.
linux_file open_acting(const std::string& path, int flags, mode_t mode, const opened_on_machine& opened,
                       const linux_file* root, const std::string& directory) {
    if (opened.drive < 0) return open_linux(path, flags, mode);
    const volume_base base{root->get(), directory};
    const std::size_t entry = entry_name(opened.drive).size() + 1;  // "D:/"
    const bool acting = (flags & (O_CREAT | O_TRUNC)) != 0;
    return open_below(base, std::string_view(path).substr(std::min(entry, path.size())), flags | (acting ? O_NOFOLLOW : 0),
                      mode);
}

// Lets go of the descriptor's Linux file, if it is still `handle`: a read in flight that holds
// the file keeps it until it is done.
void let_go(descriptor& d, const shared_file& handle) {
    shared_file gone;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        if (d.handle != handle) return;
        gone = std::move(d.handle);
        d.record.reset();
    }
}

// A read that found the medium gone: the descriptor lets go of its file, and what is known of
// the medium is read again at the next look, whatever the drive says of it meanwhile.
void medium_gone_under(descriptor& d, const shared_file& handle) {
    let_go(d, handle);
    if (d.drive < 0) return;
    std::lock_guard<std::recursive_mutex> hold(drive_lock(d.drive));
    forget_medium(d.drive);
}

// The descriptor's Linux file, opened again after a disc change; null with errno EIO while the
// disc is out or another disc is in. Called with no lock held.
shared_file ensure_open(descriptor& d) {
    shared_file handle;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        handle = d.handle;
    }
    opened_on_machine planned;
    std::shared_ptr<const linux_file> root;
    std::string directory;
    if (d.drive >= 0) {
        bool in = true;
        {
            std::lock_guard<std::recursive_mutex> hold(drive_lock(d.drive));
            // An attached disc is known to be out without asking Linux; a disc read from a device
            // or an image says so through its reads, and is looked at again only once a read has
            // failed.
            if (!drive(d.drive).read_from_disc() || !handle) in = d.volume && holds_volume(d.drive, *d.volume);
        }
        if (!in) {
            let_go(d, handle);
            errno = EIO;
            return nullptr;
        }
        if (handle) return handle;
        if (!plan_open(d.drive, true, planned, root, directory) || planned.drive < 0) {
            errno = EIO;
            return nullptr;
        }
    }
    if (handle) return handle;
    linux_file reopened =
        open_acting(d.path, d.linux_flags & ~(O_CREAT | O_EXCL | O_TRUNC), 0, planned, root.get(), directory);
    if (!reopened.is_open()) {
        still_in_after_failure(planned.drive, errno);  // the driver asked, where it may have gone
        errno = EIO;
        return nullptr;
    }
    const int fd = reopened.get();
    file_facts before;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        before = d.file;
    }
    // The same name on the same volume may be another file now: one put in its place while the
    // disc was out, or the same file of another disc whose volume records are alike to the last
    // byte. Its bytes are never passed off as those of the file that was opened.
    struct stat st;
    if (linux_calls::calls().fstat(fd, &st) != 0 || !facts_of(fd, st, planned, &before).same_file(before)) {
        errno = EIO;
        return nullptr;
    }
    auto opened = std::make_shared<linux_file>(std::move(reopened));
    // The disc may have been taken out while the file was opened: a file opened then is let go
    // of as every other file of the drive was.
    std::unique_lock<std::recursive_mutex> machine;
    if (planned.drive >= 0) {
        machine = std::unique_lock<std::recursive_mutex>(drive_lock(planned.drive));
        remember_extents_refused(planned);
        if (drive(planned.drive).files_let_go != planned.files_let_go) {
            errno = EIO;
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.handle) {
        d.handle = std::move(opened);
        d.record.reset();
    }
    return d.handle;
}

// The system finds a name whatever its case; Linux does not. Each component of `path` that does
// not exist as written is replaced by an entry of its directory that differs from it in case
// only; from the first component that matches nothing on, the rest is left as written. The
// first component, the namespace entry ("D:", "UNC"), is the stand-in's own and kept.
std::string with_names_found(const std::string& path) {
    const int saved = errno;
    std::size_t slash = path.find('/');
    if (slash == std::string::npos) return path;
    std::string out = path.substr(0, slash);
    linux_file dir(linux_calls::calls().openat(AT_FDCWD, out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    for (std::size_t start = slash + 1;; start = slash + 1) {
        slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        std::string part = path.substr(start, last ? std::string::npos : slash - start);
        if (dir.is_open() && !part.empty()) {
            const linux_file exact(linux_calls::calls().openat(dir.get(), part.c_str(), O_PATH | O_CLOEXEC, 0));
            if (!exact.is_open()) {
                const std::u16string wanted = folded(part);
                directory_stream entries = list_directory(
                    linux_file(linux_calls::calls().openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)));
                while (const dirent* entry = entries ? linux_calls::calls().readdir(entries.get()) : nullptr) {
                    if (!wanted.empty() && folded(entry->d_name) == wanted) {
                        part = entry->d_name;
                        break;
                    }
                }
            }
        }
        out += '/';
        out += part;
        if (last) break;
        dir = linux_file(dir.is_open() && !part.empty()
                             ? linux_calls::calls().openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)
                             : -1);
    }
    dir.reset();
    errno = saved;
    return out;
}

// True when `path` leads to something other than a directory.
bool names_a_file(const std::string& path) {
    const int saved = errno;
    const linux_file f = open_linux(path, O_PATH | O_CLOEXEC, 0);
    struct stat st;
    const bool file = f.is_open() && linux_calls::calls().fstat(f.get(), &st) == 0 && !S_ISDIR(st.st_mode);
    errno = saved;
    return file;
}

int open_system_path(std::u16string_view name, int oflag, int pmode) {
    // Without a writer a FIFO would hold the open forever; nothing but regular files is opened
    // anyway, and O_NONBLOCK changes nothing for them.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
        case _O_RDONLY: flags |= O_RDONLY; break;
        case _O_WRONLY: flags |= O_WRONLY; break;
        case _O_RDWR: flags |= O_RDWR; break;
        default: errno = EINVAL; return -1;
    }
    if ((oflag & _O_TEXT) && (oflag & _O_BINARY)) {
        errno = EINVAL;
        return -1;
    }
    if (oflag & _O_CREAT) flags |= O_CREAT;
    if (oflag & _O_TRUNC) flags |= O_TRUNC;
    if (oflag & _O_EXCL) flags |= O_EXCL;
    // A file created without _S_IWRITE is read-only, as the system marks it.
    const mode_t mode = (pmode & _S_IWRITE) ? 0666 : 0444;

    opened_on_machine opened;
    if (!open_on_machine(name, flags, mode, opened)) {
        if (errno == ENOMEDIUM) errno = ENOENT;  // no disc in the drive: no such file
        return -1;
    }
    // Directories, FIFOs, sockets and device nodes a disc may hold are not files to read.
    if (!S_ISREG(opened.record.st_mode)) {
        errno = EACCES;
        return -1;
    }
    auto d = std::make_shared<descriptor>();
    d->path = std::move(opened.path);
    d->linux_flags = flags;
    d->readable = (flags & O_ACCMODE) != O_WRONLY;
    d->append = (oflag & _O_APPEND) != 0;
    d->drive = opened.drive;
    d->volume = opened.volume;
    d->file = facts_of(opened.file.get(), opened.record, opened);
    // The descriptor owns its Linux file from here: if growing the table throws, both go.
    d->handle = std::make_shared<linux_file>(std::move(opened.file));
    // A disc taken out while the file was opened: the descriptor starts as every descriptor of
    // the drive was left, its file let go of.
    std::unique_lock<std::recursive_mutex> machine;
    if (opened.drive >= 0) {
        machine = std::unique_lock<std::recursive_mutex>(drive_lock(opened.drive));
        remember_extents_refused(opened);
        if (drive(opened.drive).files_let_go != opened.files_let_go) d->handle.reset();
    }
    std::lock_guard<std::mutex> hold(table_lock);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(d);
            return static_cast<int>(i) + first_file;
        }
    }
    table.push_back(std::move(d));
    return static_cast<int>(table.size()) - 1 + first_file;
}

}  // namespace

std::u16string folded(const std::string& name) { return folded(shown_name(name)); }

std::u16string folded(std::u16string units) {
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (char16_t& c : units) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        else if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && unicode)
            c = static_cast<char16_t>(::towupper_l(static_cast<wint_t>(c), unicode));
    }
    return units;
}

bool open_on_machine(std::u16string_view name, int flags, mode_t mode, opened_on_machine& out) {
    std::string path;
    int drive_index = -1;
    if (!linux_path_of(name, path, drive_index)) return false;
    std::shared_ptr<const linux_file> root;
    std::string directory;
    if (!plan_open(drive_index, !(flags & O_DIRECTORY), out, root, directory)) return false;
    // A file made here takes the name of one that differs from it in case only, as on the
    // system; a file opened is looked for that way once it is not found as written.
    if (flags & O_CREAT) path = with_names_found(path);
    const auto open_acting = [&] { return detail::open_acting(path, flags, mode, out, root.get(), directory); };
    linux_file file = open_acting();
    if (!file.is_open() && (errno == ENOENT || errno == EXDEV) && !(flags & O_CREAT)) {
        const std::string found = with_names_found(path);
        if (found != path) {
            path = found;
            file = open_acting();
        }
    }
    if (!file.is_open()) {
        if (!still_in_after_failure(out.drive, errno))
            errno = ENOMEDIUM;  // the disc went while the file was looked for
        else if (errno == ENOTDIR && path.back() == '/' && names_a_file(path.substr(0, path.size() - 1)))
            errno = EINVAL;  // a file named as a directory is no name the system accepts
        else if (errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
            errno = ENOENT;  // what leads out of the volume is as absent as on the system
        else if (errno == EISDIR)
            errno = EACCES;
        return false;
    }
    if (linux_calls::calls().fstat(file.get(), &out.record) != 0) {
        errno = EACCES;
        return false;
    }
    out.file = std::move(file);
    out.path = std::move(path);
    return true;
}

void let_go_of_files_on(int drive_index) {
    ++drive(drive_index).files_let_go;
    forget_medium(drive_index);
    std::vector<shared_file> gone;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        for (const std::shared_ptr<descriptor>& d : table) {
            if (!d || d->drive != drive_index) continue;
            std::lock_guard<std::mutex> hold_descriptor(d->lock);
            if (d->handle) gone.push_back(std::move(d->handle));
            d->record.reset();
        }
    }
    // Closed once the table is free again; a read in flight closes its file when it is done.
}

directory_stream list_directory(linux_file dir) {
    if (!dir.is_open()) return nullptr;
    DIR* stream = linux_calls::calls().fdopendir(dir.get());
    if (stream) dir.release();
    return directory_stream(stream);
}

}  // namespace detail

using namespace detail;

int _wopen(const WCHAR* file_name, int oflag, int pmode) {
    return detail::runtime_call(-1, [&]() -> int {
        if (!file_name) {
            errno = EINVAL;
            return -1;
        }
        return open_system_path(std::u16string_view(reinterpret_cast<const char16_t*>(file_name)), oflag, pmode);
    });
}

int _open(const char* file_name, int oflag, int pmode) {
    return detail::runtime_call(-1, [&]() -> int {
        if (!file_name) {
            errno = EINVAL;
            return -1;
        }
        std::u16string name;
        if (!from_user_code_page(file_name, name)) {
            errno = ENOENT;  // bytes that spell no name in the user's code page
            return -1;
        }
        return open_system_path(name, oflag, pmode);
    });
}

int _read(int fd, void* buffer, unsigned int count) {
    return detail::runtime_call(-1, [&]() -> int {
        const std::shared_ptr<descriptor> d = lookup(fd);
        if (!d || !d->readable) {
            errno = EBADF;
            return -1;
        }
        if (count > INT_MAX || (!buffer && count > 0)) {
            errno = EINVAL;
            return -1;
        }
        const shared_file handle = ensure_open(*d);
        if (!handle) return -1;
        std::int64_t at;
        {
            std::lock_guard<std::mutex> hold(d->lock);
            at = d->position;
        }
        // Read under no lock: a slow disc holds up this descriptor's caller alone.
        const ssize_t n = linux_calls::calls().pread(handle->get(), buffer, count, at);
        if (n < 0) {
            if (medium_gone(errno)) {
                medium_gone_under(*d, handle);
                errno = EIO;
            } else {
                std::lock_guard<std::mutex> hold(d->lock);
                d->record.reset();
            }
            return -1;
        }
        std::lock_guard<std::mutex> hold(d->lock);
        // Two reads of one descriptor at once read from where either found it; a seek made
        // meanwhile is where the next read starts.
        if (d->position == at) d->position = at + n;
        if (static_cast<std::size_t>(n) != count)
            d->record.reset();
        else
            d->read_since_record = true;
        return static_cast<int>(n);
    });
}

std::int64_t _lseeki64(int fd, std::int64_t offset, int origin) {
    return detail::runtime_call(std::int64_t(-1), [&]() -> std::int64_t {
        const std::shared_ptr<descriptor> d = lookup(fd);
        if (!d) {
            errno = EBADF;
            return -1;
        }
        std::int64_t base = 0;
        switch (origin) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: {
                std::lock_guard<std::mutex> hold(d->lock);
                base = d->position;
                break;
            }
            case SEEK_END: {
                struct stat st;
                const shared_file handle = ensure_open(*d);
                if (!handle) return -1;
                if (linux_calls::calls().fstat(handle->get(), &st) != 0) {
                    if (medium_gone(errno)) {
                        medium_gone_under(*d, handle);
                        errno = EIO;
                    }
                    return -1;
                }
                base = st.st_size;
                break;
            }
            default: errno = EINVAL; return -1;
        }
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
            errno = EINVAL;
            return -1;
        }
        std::lock_guard<std::mutex> hold(d->lock);
        d->position = base + offset;
        return d->position;
    });
}

int _fstati64(int fd, stat_i64* record) {
    return detail::runtime_call(-1, [&]() -> int {
        const std::shared_ptr<descriptor> d = lookup(fd);
        if (!d) {
            errno = EBADF;
            return -1;
        }
        if (!record) {
            errno = EINVAL;
            return -1;
        }
        const shared_file handle = ensure_open(*d);
        if (!handle) return -1;
        {
            std::lock_guard<std::mutex> hold(d->lock);
            if (d->record && d->read_since_record && d->handle == handle && d->position < d->record->st_size) {
                *record = *d->record;
                d->read_since_record = false;
                return 0;
            }
        }
        struct stat st;
        if (linux_calls::calls().fstat(handle->get(), &st) != 0) {
            if (medium_gone(errno)) {
                medium_gone_under(*d, handle);
                errno = EIO;
            }
            return -1;
        }
        *record = stat_i64{};
        // A file's record names no device: st_dev and st_rdev stay 0. Its permissions are read
        // and, unless the file is read-only, write, given alike to owner, group and others; no
        // descriptor of a directory is handed out, and a descriptor has no name that would tell
        // a program.
        std::uint16_t permissions = _S_IREAD;
        if (st.st_mode & S_IWUSR) permissions |= _S_IWRITE;
        permissions |= static_cast<std::uint16_t>(permissions >> 3 | permissions >> 6);
        record->st_mode = static_cast<std::uint16_t>((S_ISREG(st.st_mode) ? _S_IFREG : _S_IFCHR) | permissions);
        record->st_nlink = 1;
        record->st_size = st.st_size;
        record->access_time = st.st_atime;
        record->modification_time = st.st_mtime;
        record->change_time = st.st_ctime;
        std::lock_guard<std::mutex> hold(d->lock);
        // What the descriptor knows of its file follows the file while it is open.
        d->file.size = st.st_size;
        d->file.modified_seconds = st.st_mtim.tv_sec;
        d->file.modified_nanoseconds = st.st_mtim.tv_nsec;
        d->file.changed_seconds = st.st_ctim.tv_sec;
        d->file.changed_nanoseconds = st.st_ctim.tv_nsec;
        if (d->handle == handle) d->record = *record;
        d->read_since_record = false;
        return 0;
    });
}

int _wstati64(const WCHAR* path, stat_i64* record) {
    return detail::runtime_call(-1, [&]() -> int {
        if (!path || !record) {
            errno = EINVAL;
            return -1;
        }
        // Found as an open finds it, so a link leads no further than an open's would; O_PATH
        // opens nothing of the file itself (no driver of an image hears of it).
        opened_on_machine opened;
        if (!open_on_machine(std::u16string_view(reinterpret_cast<const char16_t*>(path)), O_PATH | O_CLOEXEC, 0,
                             opened)) {
            if (errno == ENOMEDIUM) errno = ENOENT;
            return -1;
        }
        const struct stat& st = opened.record;
        if (S_ISLNK(st.st_mode)) {
            errno = ENOENT;  // a link the walk stopped at leads out of the volume
            return -1;
        }
        *record = stat_i64{};
        const std::uint16_t kind = S_ISDIR(st.st_mode) ? _S_IFDIR : S_ISREG(st.st_mode) ? _S_IFREG : _S_IFCHR;
        record->st_mode = static_cast<std::uint16_t>(kind | (st.st_mode & 0777));
        record->st_nlink = 1;
        record->st_size = S_ISREG(st.st_mode) ? st.st_size : 0;
        record->access_time = st.st_atime;
        record->modification_time = st.st_mtime;
        record->change_time = st.st_ctime;
        return 0;
    });
}

int _close(int fd) {
    std::shared_ptr<descriptor> d;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        if (fd >= first_file && static_cast<std::size_t>(fd - first_file) < table.size())
            d = std::move(table[fd - first_file]);
    }
    if (!d) {
        errno = EBADF;
        return -1;
    }
    shared_file handle;
    {
        std::lock_guard<std::mutex> hold(d->lock);
        handle = std::move(d->handle);
    }
    // A read in flight on another thread closes the file when it is done; here it is closed now
    // and the close says how it went.
    if (handle && handle.use_count() == 1 && handle->close() != 0 && errno != EINTR) return -1;
    return 0;
}

}  // namespace platform
