// What the Linux stand-in's files share among themselves. Not part of the layer's interface.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace platform::detail {

class image_mount;
struct hidden_names;

// A Linux descriptor with one owner, closed when the owner goes, on every path. Closing keeps
// errno, so the failure that led to the clean-up is the one reported.
class linux_file {
public:
    linux_file() = default;
    explicit linux_file(int fd) noexcept : fd_(fd) {}
    linux_file(linux_file&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    linux_file& operator=(linux_file&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~linux_file() { reset(); }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // Hands the descriptor to another owner (fdopendir, say).
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept {
        if (fd_ < 0) return;
        const int saved = errno;
        linux_calls::calls().close(std::exchange(fd_, -1));
        errno = saved;
    }
    // Closes now and says how the close went.
    int close() noexcept { return fd_ < 0 ? 0 : linux_calls::calls().close(std::exchange(fd_, -1)); }

private:
    int fd_ = -1;
};

// A directory stream with one owner.
struct directory_closer {
    void operator()(DIR* d) const noexcept {
        const int saved = errno;
        linux_calls::calls().closedir(d);
        errno = saved;
    }
};
using directory_stream = std::unique_ptr<DIR, directory_closer>;

// Lets go of the Linux files of every descriptor opened on the drive: they open their files
// again at their next read, once the drive holds their volume. An image is unmounted only
// after this, so that nothing of this process keeps its mount busy, and no read is answered
// from what the kernel still holds of a disc that is out. Caller holds drive_lock(drive_index).
void let_go_of_files_on(int drive_index);

// Opens a listing of `dir` (fdopendir takes the descriptor over); null when it cannot.
directory_stream list_directory(linux_file dir);

constexpr int drive_count = 26;

// A SHA-256 digest, as an image's driver tells the identity of its tree across the process
// boundary, where a copy of what it stands for cannot go.
using record_digest = std::array<unsigned char, 32>;

// The file a disc's records are read from (a device node, an image), as the system shows it:
// another file, or the same one written again or given another medium, is another state.
struct source_state {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t node = 0;  // a device node's own number
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    std::uint64_t media_changes = 0;  // a block device's disk sequence number, where Linux keeps one

    bool operator==(const source_state& o) const;
};

// What tells one volume from another. An attached disc is its directory and label. A real disc
// is what can be read of it: the type and label identify_medium finds (none for a disc that
// shows neither ISO 9660 nor UDF) and its volume records, byte for byte.
struct volume_id {
    bool attached = true;
    std::string directory;      // attached: the disc's directory
    machine::label_t label;     // attached: as attached; real disc: as read, nullopt when unidentified
    std::string type;           // real disc: "iso9660", "udf", or empty when unidentified
    // Real disc: kept whole and compared byte for byte, so that no disc made to be taken for
    // another can match it; one copy a medium (at most record_source::budget bytes where the
    // layer reads them itself), shared by every descriptor opened on it.
    std::string records;
};
bool operator==(const volume_id& a, const volume_id& b);
inline bool operator!=(const volume_id& a, const volume_id& b) { return !(a == b); }

// What the layer knows of the medium in a drive. It is read once per medium, and again only
// once the drive's disc, its mount, or the file it is read from changes (another image, a
// device that counts another medium), or once a read has found the medium gone; every open
// and every look at the volume in between is answered from here.
struct known_medium {
    bool valid = false;
    // What it was read under.
    std::string directory;  // an attached disc's directory, or the mount point of the machine's
    machine::label_t label;
    std::string source;  // where the records were read from, when they were
    source_state state;
    // What was read; shared with the descriptors opened on it, which copy nothing of it.
    std::shared_ptr<const volume_id> volume;
    bool identified = false;  // the disc shows ISO 9660 or UDF: disc_label and disc_type hold
    std::string disc_label;
    std::string disc_type;
    // The disc records each entry's mode (Rock Ridge, UDF); a directory disc's are its own.
    bool records_modes = true;
    DWORD serial = 0;
    bool extents_refused = false;  // its file system tells no file's extent (descriptors.cpp)
    // An image this layer mounted: the identity of its whole tree, as its driver tells it, read
    // at the first open that needs it (image_tree).
    std::optional<record_digest> tree;
    // A drive of the machine's own: the entries its disc records hidden, read from the device
    // at the first listing that asks (hidden_on_disc); null until then.
    std::shared_ptr<const hidden_names> hidden;
    // An attached drive's root, held while the medium is known: every open on the drive is made
    // below it. The machine's own drives hold none (it would keep the disc's mount busy). Shared
    // with the opens in flight, which are made under no lock.
    std::shared_ptr<const linux_file> root;
};

// One drive letter as the machine knows it.
// Where a drive comes from: none (the letter names no drive of the machine's), attached through
// the machine API (a directory, or an image this layer mounted), or the machine's own (an
// optical device, or a loop device some other program set up).
enum class drive_kind { none, attached, machine };

struct drive_record {
    drive_kind kind = drive_kind::none;
    UINT type = DRIVE_NO_ROOT_DIR;

    bool present() const { return kind != drive_kind::none; }
    bool machines_own() const { return kind == drive_kind::machine; }

    // An attached disc: its directory and label, and whether it is in.
    std::string directory;
    machine::label_t label;
    bool disc_in = false;
    // A drive of the machine itself: its device, and where its disc is mounted (empty: no disc).
    std::string device;
    std::string mount_point;
    // A disc image: the file the disc's label and volume are read from (an image this layer
    // mounted, whose mount is the directory above, or a loop device's backing file).
    std::string image;
    std::unique_ptr<image_mount> mount;  // the mount this layer made, undone when the record goes
    // The image's driver ended by itself: the disc is out, and the next read tried again on a
    // descriptor of the drive mounts the image again, as a disc put back.
    bool driver_ended = false;
    std::uint64_t mounts_seen = 0;       // the mount table's change count when it was last read
    // How often the layer let go of its files on the drive: a file opened while it did is let go
    // of as well (descriptors.cpp).
    std::uint64_t files_let_go = 0;
    known_medium medium;

    // The disc is read from a file (a device or an image) rather than known from the record.
    bool read_from_disc() const { return machines_own() || !image.empty(); }
    // Where the label and volume records are read.
    const std::string& disc_source() const { return image.empty() ? device : image; }
};

// The machine state has a lock per drive and one for the machine. A drive's lock guards its
// record and what is known of its medium, and is held while that medium is read (its identity,
// the look at the file it is read from, an image mounted again): a slow disc holds up the calls
// on its own drive alone. The machine's lock guards what is shared (the system roots, the
// current directory, the watch of the mount table) and, with the drive's own, what tells a
// drive from none (a record's kind, type and device): those are written holding both and read
// holding either, so that listing the drives waits on no disc. A drive's lock is taken before
// the machine's, never after it; several drives' locks only all at once, in the order of the
// letters (every_drive). No call holds either while it reads, lists or opens a disc's files:
// those are made under no lock the layer shares (the descriptor table and each descriptor have
// locks of their own, descriptors.cpp), taken after these, never before them.
std::recursive_mutex& drive_lock(int index);
std::recursive_mutex& state_lock();

// Every drive's lock, in the order of the letters, and then the machine's: for what changes or
// looks at all drives (attaching the machine's own, a reset, other system roots).
class every_drive {
public:
    every_drive();
    ~every_drive();
    every_drive(const every_drive&) = delete;
    every_drive& operator=(const every_drive&) = delete;
};

// Caller holds drive_lock(index), or state_lock() to read its kind, type and device alone.
drive_record& drive(int index);

// The identity of the volume now in the drive, or nullopt when no disc is in: equal for the
// same disc put back, different for another disc. Caller holds drive_lock(index).
std::shared_ptr<const volume_id> current_volume(int index);

// True when the volume now in the drive is `volume`, which current_volume gave earlier. For an
// attached drive the answer comes from the record alone: a descriptor asks at every read.
// Caller holds drive_lock(index).
bool holds_volume(int index, const volume_id& volume);

// refresh_optical(), the driver of an image the drive holds asked whatever its watch says: for
// the machine's own calls (a disc put in, asked after), which a user makes now and then and
// which must see a driver that has just gone. Caller holds drive_lock(index).
void ask_after_the_disc(int index);

// Where the drive's image driver ended by itself (killed, or failed), mounts the image again, as
// a disc put back: a read tried again asks for its volume so. One that cannot be mounted now
// leaves the drive empty. Caller holds drive_lock(index).
void mount_again_if_driver_ended(int index);

// What is known of the medium now in the drive, read again when it changed; null when no disc
// is in, or when the disc cannot be read. Caller holds drive_lock(index), and the result is good
// until it lets go.
const known_medium* current_medium(int index);

// The entries a disc records hidden (ISO 9660's existence bit, UDF's hidden characteristic), by
// directory: the folded path of the directory below the disc's root ("" for the root, names
// between '/'), then the folded names of its hidden entries. `read` is false for a disc whose
// tree cannot be read, whose entries are then hidden by their names, as a directory's are.
struct hidden_names {
    bool read = false;
    std::map<std::u16string, std::set<std::u16string>> by_directory;
};

// What the disc in the machine's drive `index` records hidden, read with the reader of disc
// images from the device once per medium; null when no disc is in. Caller holds
// drive_lock(index).
std::shared_ptr<const hidden_names> hidden_on_disc(int index);

// Forgets what is known of the medium in the drive, and lets go of its root: the next look
// reads it again. Caller holds drive_lock(index).
void forget_medium(int index);

// The identity of the whole tree of the image the drive's mount shows (disc_format's
// tree_identity_of), read from its driver once per medium; null with errno when it cannot be.
// Caller holds drive_lock(index), and the result is good until it lets go.
const record_digest* image_tree(int index);

// Whether the drive still holds a disc after a call on its files failed with `error`: for an
// image this layer mounted, a failure that may be the medium gone (EIO, ENOTCONN,
// ECONNABORTED) has its driver asked, as the pidfd may not say yet that it ended; true for any
// other failure, and on any other drive. Takes the drive's lock; keeps errno.
bool still_in_after_failure(int drive_index, int error);

// The directory every open on the drive is made below: its volume's root, held for an
// attached drive, opened for the call for one of the machine's own. Null with errno when there
// is none to open. Caller holds drive_lock(index); the root stays open while the result is held.
std::shared_ptr<const linux_file> volume_root(int index);

// A file or directory of the machine, opened by its system path.
struct opened_on_machine {
    linux_file file;
    struct stat record {};        // of the file opened
    std::string path;             // from the drive namespace, with the names as found
    int drive = -1;               // the drive it lies on, when the machine knows that drive
    std::shared_ptr<const volume_id> volume;  // the volume in that drive when it was opened
    // What a descriptor opened on it needs of the drive, as it was when the file was opened.
    bool real_disc = false;        // read from a device or an image
    bool extents_refused = false;  // its file system tells no file's extent
    bool image_mounted = false;    // an image this layer mounted, whose driver tells its tree's identity
    record_digest tree{};          // image_mounted, a file: that identity, as the file was opened
    std::uint64_t files_let_go = 0;
};

// Opens what a system path names as the system would, with Linux `flags` and `mode`: the path
// mapped into the drive namespace, a name not found as written looked for without regard to
// case, and on a drive the machine knows, nothing but what lies inside the drive's volume
// (ENOENT otherwise). ENOMEDIUM when that drive holds no disc. Every open the layer makes of a
// disc's files and directories goes through here. Called with no lock held: it asks the machine
// under the drive's lock and opens under none.
bool open_on_machine(std::u16string_view name, int flags, mode_t mode, opened_on_machine& out);

// Re-reads where the machine's optical drive `index` has its disc mounted and points the
// namespace entry there, when the mount table may have changed since it was last read.
// Caller holds drive_lock(index).
void refresh_optical(int index);

// The /sys/block the layer reads (the machine's own, or a test's stand-in).
std::string sys_block_root();

// The bytes of a disc as its records are read: through the layer's call table, and never more
// than `budget` bytes in all, however the records chain. A read past the budget comes back
// empty, as one past the end of the disc does. The same bytes asked for again (the records
// and the label read the same descriptors) are not read again.
class record_source {
public:
    static constexpr std::size_t budget = 256 * 1024;

    explicit record_source(int fd) : fd_(fd) {}

    // nullopt when the device fails the read; short or empty past the end or the budget. The
    // bytes live as long as the source.
    std::optional<std::string_view> read(std::uint64_t offset, std::size_t size);

private:
    struct kept {
        std::uint64_t offset;
        std::size_t size;
        const char* bytes;
        std::size_t got;  // short past the end
    };
    // Where the next read goes: reads lie one after another in pieces of room_piece bytes (a
    // larger read in one of its own size), so that a read costs no allocation of its own.
    char* room_for(std::size_t size);

    static constexpr std::size_t room_piece = 32 * 1024;
    int fd_;
    std::size_t spent_ = 0;
    std::vector<kept> read_;  // by offset and size
    std::vector<std::unique_ptr<char[]>> room_;
    std::size_t room_size_ = 0, room_used_ = 0;  // of the last piece
};

// What a disc holds, read through its record source by the reader of disc images
// (disc_format::identify), as for every disc the layer reads: the records a disc's own file
// systems read to verify a volume after a media change (for ISO 9660 the descriptor set from
// sector 16 up to its terminator, Joliet's among them; for UDF the volume descriptor sequence
// found through the anchor at sector 256 and the integrity sequence its logical volume
// descriptor names), and, where it shows ISO 9660 or UDF, its label and type. nullopt when the
// device cannot be read at all. Read only when the medium changed (current_medium).
struct medium_identity {
    std::string records;
    bool identified = false;  // it shows ISO 9660 or UDF: label and type hold
    std::string label;        // UTF-8
    std::string type;         // "iso9660" or "udf"
    bool records_modes = false;  // its tree is read from Rock Ridge or UDF, which record modes
    std::string damage;       // not identified: why, where it records a file system it cannot show
};
std::optional<medium_identity> identify_medium(record_source& disc);

// The serial number a volume shows for what identifies it.
DWORD fnv1a(std::string_view text);

// A label as the machine hands it over, in UTF-16. Some label readers write a UTF-16 unit
// without its partner as if it were a character; each such unit becomes U+FFFD and the rest is
// kept. A label that is not UTF-8 even so is taken byte for byte, as Latin-1.
std::u16string label_text(std::string_view label);

// The name of the namespace entry for a drive: "D:".
std::string entry_name(int index);

// Drive index of "D:", "d:\", "D:/"; -1 when the text names no drive root. With `root_only`
// false anything may follow the colon.
int drive_index_of(std::u16string_view path, bool root_only);

// Full path by the system's rules (what GetFullPathNameW returns); false for a name the system
// refuses. `file_part` receives the offset of the last component, or npos after a trailing '\'.
bool full_path(std::u16string_view name, std::u16string& out, std::size_t* file_part = nullptr);

// Maps a system path to the Linux path that reaches the same file from the drive namespace,
// and the drive it lies on (-1 for a network path). False with errno set when it cannot.
bool linux_path_of(std::u16string_view system_path, std::string& out, int& drive_index);

// A Linux name as the system compares names: as shown (shown_name), unit by unit, in upper case.
std::u16string folded(const std::string& name);
// A name as the system spells it, folded so.
std::u16string folded(std::u16string units);

// Strict conversions between UTF-8 and UTF-16; false on malformed input.
bool utf8_of(std::u16string_view in, std::string& out);
// The same, added behind what `out` holds; on malformed input `out` holds part of it.
bool append_utf8(std::u16string_view in, std::string& out);
bool utf16_of(std::string_view in, std::u16string& out);

// A Linux name as a listing shows it, and the Linux name a shown name spells (false for a
// spelling no listing gives): the tree's one rule for names that are not UTF-8 (text/text.h).
std::u16string shown_name(std::string_view name);
bool append_linux_name(std::u16string_view shown, std::string& out);

// Text in the user's default multibyte code page (the one setlocale(LC_CTYPE, "") selects),
// to and from UTF-16. A character the code page lacks becomes '?' when encoding; decoding
// fails on bytes the code page does not define.
std::string to_user_code_page(std::u16string_view in);
bool from_user_code_page(std::string_view in, std::u16string& out);

// The error code GetLastError reports, kept a thread at a time as the system keeps it.
void set_last_error(DWORD code);

// The OS version words the machine reports for each family: a build number of the NT family,
// and one of the older family with its bit 0x8000.
constexpr unsigned int nt_osver = 2600;
constexpr unsigned int windows_9x_osver = 0x8000 | 2222;

// The calls are the system's: they fail, they never throw. These run a call's body and turn
// what it throws (only running out of memory, in practice) into the call's failure.
template <typename Body, typename Result>
Result runtime_call(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return failed;
}

template <typename Body, typename Result>
Result system_call(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    return failed;
}

}  // namespace platform::detail
