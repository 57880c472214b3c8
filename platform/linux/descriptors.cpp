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

#include <algorithm>
#include <cwctype>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "disc_format/disc_format.h"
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
// mounted the place of its record (the inode number its driver gives) and its identity (the
// driver's digest of its record's place, extents, size and times).
struct file_facts {
    bool by_inode = true;
    bool by_record = false;
    std::string identity;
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
               (!by_record || (inode == o.inode && identity == o.identity));
    }
};

struct descriptor {
    std::string path;        // from the drive namespace
    int drive = -1;          // the drive it lies on, when the machine knows that drive
    std::shared_ptr<const volume_id> volume;  // the volume it was opened on
    file_facts file;         // the file it opened, as last seen
    linux_file handle;       // closed once let go
    int linux_flags = 0;
    bool readable = true;
    bool append = false;
    std::int64_t position = 0;
};

// The runtime's descriptors 0, 1 and 2 are the standard streams; files start at 3.
constexpr int first_file = 3;
std::vector<std::unique_ptr<descriptor>> table;

descriptor* lookup(int fd) {
    if (fd < first_file || static_cast<std::size_t>(fd - first_file) >= table.size()) return nullptr;
    return table[fd - first_file].get();
}

// The errno values with which Linux says that the medium under a file went away.
bool medium_gone(int error) {
    // ENOTCONN: the FUSE driver of a disc image went away, as it does when the image is unmounted.
    return error == EIO || error == ENOMEDIUM || error == ENODATA || error == ENOENT || error == ENXIO ||
           error == ENODEV || error == ESTALE || error == ENOTCONN;
}

// open(2) for paths of any length: beyond PATH_MAX the path is walked a directory at a time,
// and without `links` no link below the namespace entry is followed on the way.
linux_file open_linux(const std::string& path, int flags, mode_t mode, bool links = true) {
    if (path.size() < PATH_MAX) return linux_file(linux_calls::calls().open(path.c_str(), flags, mode));
    const int no_links = links ? 0 : O_NOFOLLOW;
    linux_file dir;
    std::size_t start = 0;
    for (;;) {
        const int at = dir.is_open() ? dir.get() : AT_FDCWD;
        const std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            return linux_file(linux_calls::calls().openat(at, path.c_str() + start, flags | no_links, mode));
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty()) continue;
        linux_file next(linux_calls::calls().openat(at, part.c_str(),
                                                    O_PATH | O_DIRECTORY | O_CLOEXEC | (dir.is_open() ? no_links : 0), 0));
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

// What a descriptor knows of the file open as `fd` on drive `index` (-1: none the machine
// knows), to be compared with `before` when it is the file opened again. A file system that
// told no extent of a file with data is not asked again while its medium is known (each asking
// is a round trip to a FUSE driver); a file whose extent was not asked is told by the rest.
file_facts facts_of(int fd, const struct stat& st, int index, const file_facts* before = nullptr) {
    const bool real_disc = index >= 0 && drive(index).read_from_disc();
    file_facts facts;
    facts.by_inode = !real_disc;
    // An image this layer mounted: its driver numbers its files by their records and tells each
    // file's identity; no extent is asked of it.
    facts.by_record = index >= 0 && drive(index).mount;
    if (facts.by_record) {
        char identity[64];
        const ssize_t n = linux_calls::calls().fgetxattr(fd, disc_format::identity_attribute, identity, sizeof identity);
        if (n > 0) facts.identity.assign(identity, static_cast<std::size_t>(n));
    }
    facts.device = st.st_dev;
    facts.inode = st.st_ino;
    facts.size = st.st_size;
    facts.modified_seconds = st.st_mtim.tv_sec;
    facts.modified_nanoseconds = st.st_mtim.tv_nsec;
    facts.changed_seconds = st.st_ctim.tv_sec;
    facts.changed_nanoseconds = st.st_ctim.tv_nsec;
    if (real_disc && !facts.by_record && !drive(index).medium.extents_refused && (!before || before->extent_asked)) {
        bool refused = false;
        facts.extent_asked = true;
        facts.extent = first_extent(fd, st.st_size, refused);
        if (refused && drive(index).medium.valid) drive(index).medium.extents_refused = true;
    }
    return facts;
}

bool is_below(std::string_view path, std::string_view base) {
    if (base == "/" || path == base) return true;
    return path.size() > base.size() && path.substr(0, base.size()) == base && path[base.size()] == '/';
}

// The mount a file open as `fd` (or named by `path` from the working directory) lies on; 0 where
// Linux does not tell (before 5.8).
std::uint64_t mount_of(int fd, const char* path = "") {
    struct statx record;
    if (::statx(fd, path, *path ? 0 : AT_EMPTY_PATH, STATX_MNT_ID, &record) != 0 || !(record.stx_mask & STATX_MNT_ID))
        return 0;
    return record.stx_mnt_id;
}

// True when the file open as `fd` (whose record is `st`) lies inside the volume of drive
// `index`: on the file system of the drive's root, on the root's own mount (a mount inside the
// disc, bind mounts among them, is outside it) where Linux tells mounts apart, and by its
// resolved path the root or below it. A link on a disc may lead anywhere on the machine;
// nothing it leads to outside the volume is the disc's. A path too long to resolve in one call
// was walked without following links (open_linux), and is below the root as written. This is
// the check made after an open by path, where the kernel cannot hold the open below the root
// itself (open_below).
bool inside_volume(int fd, const struct stat& st, int index, bool walked) {
    struct stat root_st;
    if (::stat(entry_name(index).c_str(), &root_st) != 0 || root_st.st_dev != st.st_dev) return false;
    const std::uint64_t root_mount = mount_of(AT_FDCWD, entry_name(index).c_str());
    if (root_mount != mount_of(fd)) return false;
    if (walked) return true;
    // The kernel's own resolved path, read back from the process's descriptor.
    char resolved[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), resolved, sizeof resolved);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof resolved) return false;
    const std::string_view file(resolved, static_cast<std::size_t>(n));
    // The root as the machine holds it is resolved already unless it leads through links.
    const drive_record& r = drive(index);
    if (is_below(file, r.machines_own() ? r.mount_point : r.directory)) return true;
    char root[PATH_MAX];
    return ::realpath(entry_name(index).c_str(), root) && is_below(file, root);
}

// A descriptor of a drive the machine knows opens only what lies inside that drive's volume.
bool on_held_drive(int drive_index) { return drive_index >= 0 && drive(drive_index).present(); }

// How the kernel resolves a path below a drive's root: never above the root, by no link or
// "..", never onto another mount (a bind mount inside the disc is no part of it), never through
// the process's own magic links.
constexpr std::uint64_t below_root = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;

int openat2_below(int dir, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
    open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve;
    // The kernel refuses a ".." it cannot be sure of while something is renamed meanwhile;
    // the open is tried again a few times, then refused.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = linux_calls::calls().openat2(dir, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) return fd;
    }
    errno = ENOENT;
    return -1;
}

// Opens `relative` below the directory `root`, the kernel deciding at every step that it stays
// inside: where a file is found is where it is opened, so nothing swapped in meanwhile can lead
// the open out. A path longer than one call takes is walked a piece at a time following no
// link, as the system walks such paths. Fails with ENOSYS where Linux has no openat2 (before
// 5.6), and with EXDEV for what leads out of the root. `relative` is the end of a NUL-terminated
// text.
linux_file open_below(int root, std::string_view relative, int flags, mode_t mode) {
    if (relative.empty()) relative = ".";
    if (relative.size() < PATH_MAX) return linux_file(openat2_below(root, relative.data(), flags, mode, below_root));
    linux_file dir;
    int at = root;
    while (relative.size() >= PATH_MAX) {
        // The longest run of whole names that one call takes.
        const std::size_t cut = relative.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos || cut == 0) {
            errno = ENAMETOOLONG;
            return linux_file();
        }
        linux_file next(openat2_below(at, std::string(relative.substr(0, cut)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC,
                                      0, below_root | RESOLVE_NO_SYMLINKS));
        if (!next.is_open()) return next;
        dir = std::move(next);
        at = dir.get();
        relative.remove_prefix(cut + 1);
    }
    return linux_file(openat2_below(at, std::string(relative).c_str(), flags, mode, below_root | RESOLVE_NO_SYMLINKS));
}

// An open on drive `drive_index` ("D:/docs/a.txt"): on a drive the machine knows, made below
// the root of the drive's volume (open_below). Where the kernel cannot hold it there (no
// openat2), or refuses a link that leaves the root by its path and may lead back into it (an
// absolute link into an attached disc's own directory), the open is made by path as before
// Linux 5.6 and `check_after` says that the file must be checked to lie inside the volume. An
// open that creates or truncates acts on its file before the file could be checked: there the
// directory it acts in is checked first, and a link in the last place is not followed.
linux_file open_acting(const std::string& path, int flags, mode_t mode, int drive_index, bool& check_after) {
    check_after = false;
    const bool held = on_held_drive(drive_index);
    const bool acting = (flags & (O_CREAT | O_TRUNC)) != 0;
    if (held) {
        linux_file owned;
        const int root = volume_root(drive_index, owned);
        if (root < 0) return linux_file();
        const std::size_t entry = entry_name(drive_index).size() + 1;  // "D:/"
        linux_file file = open_below(root, std::string_view(path).substr(std::min(entry, path.size())),
                                     flags | (acting ? O_NOFOLLOW : 0), mode);
        if (file.is_open() || (errno != ENOSYS && errno != EXDEV)) return file;
        // What leads out of the root may still come back into the volume by the machine's
        // paths; only the file it opens can tell.
        check_after = true;
    }
    const std::size_t slash = path.rfind('/');
    if (!held || !acting || slash == std::string::npos || slash + 1 == path.size())
        return open_linux(path, flags, mode, !held);
    const std::string parent = path.substr(0, slash);
    const linux_file dir = open_linux(parent, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, false);
    if (!dir.is_open()) return linux_file();
    struct stat st;
    if (linux_calls::calls().fstat(dir.get(), &st) != 0 ||
        !inside_volume(dir.get(), st, drive_index, parent.size() >= PATH_MAX)) {
        errno = ENOENT;
        return linux_file();
    }
    return linux_file(linux_calls::calls().openat(dir.get(), path.c_str() + slash + 1, flags | O_NOFOLLOW, mode));
}

void let_go(descriptor& d) { d.handle.reset(); }

// A read that found the medium gone: the descriptor lets go of its file, and what is known of
// the medium is read again at the next look, whatever the drive says of it meanwhile.
void medium_gone_under(descriptor& d) {
    let_go(d);
    if (d.drive >= 0) forget_medium(d.drive);
}

// Makes sure the descriptor has its Linux file, opening it again after a disc change. False
// with errno EIO while the disc is out or another disc is in.
bool ensure_open(descriptor& d) {
    if (d.drive >= 0) {
        const drive_record& r = drive(d.drive);
        // An attached disc is known to be out without asking Linux; a disc read from a device
        // or an image says so through its reads, and is looked at again only once a read has
        // failed.
        if (!r.read_from_disc() || !d.handle.is_open()) {
            if (!d.volume || !holds_volume(d.drive, *d.volume)) {
                let_go(d);
                errno = EIO;
                return false;
            }
        }
    }
    if (d.handle.is_open()) return true;
    const bool held = on_held_drive(d.drive);
    bool check_after = false;
    linux_file reopened = open_acting(d.path, d.linux_flags & ~(O_CREAT | O_EXCL | O_TRUNC), 0, d.drive, check_after);
    if (!reopened.is_open()) {
        errno = EIO;
        return false;
    }
    const int fd = reopened.get();
    // The same name on the same volume may be another file now: one put in its place while the
    // disc was out, or the same file of another disc whose volume records are alike to the last
    // byte. Its bytes are never passed off as those of the file that was opened.
    struct stat st;
    if (linux_calls::calls().fstat(fd, &st) != 0 || !facts_of(fd, st, held ? d.drive : -1, &d.file).same_file(d.file) ||
        (check_after && !inside_volume(fd, st, d.drive, d.path.size() >= PATH_MAX))) {
        errno = EIO;
        return false;
    }
    d.handle = std::move(reopened);
    return true;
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

    std::lock_guard<std::recursive_mutex> hold(state_lock());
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
    auto d = std::make_unique<descriptor>();
    d->path = std::move(opened.path);
    d->linux_flags = flags;
    d->readable = (flags & O_ACCMODE) != O_WRONLY;
    d->append = (oflag & _O_APPEND) != 0;
    d->drive = opened.drive;
    d->volume = std::move(opened.volume);
    const bool held = on_held_drive(opened.drive);
    d->file = facts_of(opened.file.get(), opened.record, held ? opened.drive : -1);
    // The descriptor owns its Linux file from here: if growing the table throws, both go.
    d->handle = std::move(opened.file);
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

// A UTF-8 name as the system compares names: unit by unit, in upper case.
std::u16string folded(const std::string& name) {
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::u16string units;
    if (!utf16_of(name, units)) return std::u16string();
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
    if (drive_index >= 0 && drive(drive_index).present()) {
        out.volume = current_volume(drive_index);
        if (!out.volume) {
            errno = ENOMEDIUM;
            return false;
        }
    }
    // A file made here takes the name of one that differs from it in case only, as on the
    // system; a file opened is looked for that way once it is not found as written.
    if (flags & O_CREAT) path = with_names_found(path);
    const bool held = on_held_drive(drive_index);
    bool check_after = false;
    linux_file file = open_acting(path, flags, mode, drive_index, check_after);
    if (!file.is_open() && (errno == ENOENT || errno == EXDEV) && !(flags & O_CREAT)) {
        const std::string found = with_names_found(path);
        if (found != path) {
            path = found;
            file = open_acting(path, flags, mode, drive_index, check_after);
        }
    }
    if (!file.is_open()) {
        if (errno == ENOTDIR && path.back() == '/' && names_a_file(path.substr(0, path.size() - 1)))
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
    // What a link leads to outside the volume is not on the disc: as absent as on the system.
    if (check_after && !inside_volume(file.get(), out.record, drive_index, path.size() >= PATH_MAX)) {
        errno = ENOENT;
        return false;
    }
    out.file = std::move(file);
    out.path = std::move(path);
    out.drive = held ? drive_index : -1;
    return true;
}

void let_go_of_files_on(int drive_index) {
    forget_medium(drive_index);
    for (const std::unique_ptr<descriptor>& d : table) {
        if (d && d->drive == drive_index) let_go(*d);
    }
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
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        descriptor* d = lookup(fd);
        if (!d || !d->readable) {
            errno = EBADF;
            return -1;
        }
        if (count > INT_MAX || (!buffer && count > 0)) {
            errno = EINVAL;
            return -1;
        }
        if (!ensure_open(*d)) return -1;
        const ssize_t n = linux_calls::calls().pread(d->handle.get(), buffer, count, d->position);
        if (n < 0) {
            if (medium_gone(errno)) {
                medium_gone_under(*d);
                errno = EIO;
            }
            return -1;
        }
        d->position += n;
        return static_cast<int>(n);
    });
}

std::int64_t _lseeki64(int fd, std::int64_t offset, int origin) {
    return detail::runtime_call(std::int64_t(-1), [&]() -> std::int64_t {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        descriptor* d = lookup(fd);
        if (!d) {
            errno = EBADF;
            return -1;
        }
        std::int64_t base = 0;
        switch (origin) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = d->position; break;
            case SEEK_END: {
                struct stat st;
                if (!ensure_open(*d)) return -1;
                if (linux_calls::calls().fstat(d->handle.get(), &st) != 0) return -1;
                base = st.st_size;
                break;
            }
            default: errno = EINVAL; return -1;
        }
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
            errno = EINVAL;
            return -1;
        }
        d->position = base + offset;
        return d->position;
    });
}

int _fstati64(int fd, stat_i64* record) {
    return detail::runtime_call(-1, [&]() -> int {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        descriptor* d = lookup(fd);
        if (!d) {
            errno = EBADF;
            return -1;
        }
        if (!record) {
            errno = EINVAL;
            return -1;
        }
        if (!ensure_open(*d)) return -1;
        struct stat st;
        if (linux_calls::calls().fstat(d->handle.get(), &st) != 0) {
            if (medium_gone(errno)) {
                medium_gone_under(*d);
                errno = EIO;
            }
            return -1;
        }
        // What the descriptor knows of its file follows the file while it is open.
        d->file.size = st.st_size;
        d->file.modified_seconds = st.st_mtim.tv_sec;
        d->file.modified_nanoseconds = st.st_mtim.tv_nsec;
        d->file.changed_seconds = st.st_ctim.tv_sec;
        d->file.changed_nanoseconds = st.st_ctim.tv_nsec;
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
        return 0;
    });
}

int _close(int fd) {
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    descriptor* d = lookup(fd);
    if (!d) {
        errno = EBADF;
        return -1;
    }
    int result = 0;
    if (d->handle.close() != 0 && errno != EINTR) result = -1;
    table[fd - first_file].reset();
    return result;
}

}  // namespace platform
