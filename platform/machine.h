// The machine the Linux stand-in pretends to be: what a directory cannot say about a drive.
//
// Drive letters live in the drive namespace, the process's working directory: its entries
// named "A:" ... "Z:" (directories, or links to a directory or mount point) are the drives, so
// the toolkit path D:/docs/a.txt and the system path D:\docs\a.txt reach the same file. Hosts
// and tests build the namespace and enter it; the module never changes directory.
//
// A drive's type, its disc's label and whether a disc is in it are held here. Attaching a drive
// makes the namespace entry for its letter a link to the disc's directory; taking the disc out
// points the entry nowhere, as an empty drive reads. An entry this layer did not attach is a
// fixed disk.
//
// Every call here throws std::invalid_argument for a letter outside A-Z and std::system_error
// when the namespace entry cannot be made.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::machine {

// A disc label as the machine holds it. nullopt: the volume information cannot be read (the
// system calls fail although a disc is in); "" : a disc without a label; anything else: the
// label, in UTF-8.
using label_t = std::optional<std::string>;

// Attaches a drive of `type` over `directory` with its disc in. Replaces an earlier drive of
// the same letter.
PLATFORM_API void attach_drive(char letter, UINT type, const std::string& directory, label_t label = std::string());

// Removes the drive and its namespace entry. Descriptors opened on it fail from then on.
PLATFORM_API void detach_drive(char letter);

// Takes the disc out: the drive stays, with its type, and reads nowhere.
PLATFORM_API void take_disc_out(char letter);

// Puts the same disc back.
PLATFORM_API void put_disc_back(char letter);

// Puts a disc in: the same volume when `directory` and `label` are those of the disc taken out,
// another one otherwise.
PLATFORM_API void insert_disc(char letter, const std::string& directory, label_t label);

// ---- Disc images ----
// A drive may hold a disc image (an ISO 9660 file), mounted read-only through FUSE at a mount
// point of its own in the drive namespace. Its volume is read from the image as a real disc's is
// read from the disc: the same image put in again is the same volume, another image with the same
// label is another. Taking the disc out unmounts the image, lazily: a file still open on it reads
// as from a disc taken out. Detaching the drive or reset() unmounts it too, and the driver of a
// mount ends with the process whatever ends it.

// Why an image cannot be mounted, said for the user: what is missing and what to do instead.
class PLATFORM_API image_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Attaches CD-ROM drive `letter` with `image` mounted as its disc. The label is the image's own,
// read as a real disc's, unless `label` gives one. Replaces an earlier drive of the same letter.
// Throws image_error.
PLATFORM_API void attach_image_drive(char letter, const std::string& image,
                                     std::optional<std::string> label = std::nullopt);

// Puts `image` into an attached drive whose disc is out (whether it held an image or a
// directory before). Throws image_error; the drive is left empty then.
PLATFORM_API void insert_image(char letter, const std::string& image, std::optional<std::string> label = std::nullopt);

// The image in drive `letter`, or empty when it holds none.
PLATFORM_API std::string image_of(char letter);

// The entries of the image in drive `letter` that its file system lists as damaged, each
// "PATH: why" (their reads fail; the rest of the disc reads), for a host to show as it shows a
// refusal's reason; empty when there are none, or no image is mounted.
PLATFORM_API std::vector<std::string> image_diagnostics(char letter);

// While an image is mounted, its driver reports how far it has come reading a large image: the
// mount waits as long as it does. The handler set here is called with each report (the MiB of
// the image read so far), on the thread that mounts, for a host to show; null shows none.
using image_progress_handler = void (*)(const std::string& image, std::uint64_t mib_read);
PLATFORM_API void set_image_progress_handler(image_progress_handler handler);

// For a handler of a signal that ends the process: ends the drivers of every image mounted and
// removes their mount points, with async-signal-safe calls only.
PLATFORM_API void end_image_mounts_now() noexcept;

// True when the drive is attached (by this layer or found on the machine) and holds a disc.
PLATFORM_API bool disc_in(char letter);

// The Linux bytes of a name as the machine's listings give it (UTF-8). A name that is not UTF-8
// on its disc is listed with each stray byte shown as a code point of the private-use block
// U+E780-U+E7FF (and a code point of that block in a name shown so too, byte by byte); this
// gives the disc's own bytes back, so that a copy made on Linux lands under the disc's own name.
// Any other text is its own name.
PLATFORM_API std::string linux_name(const std::string& listed);

// How many entries of the directory `path` (a system path in UTF-8, "D:/docs") the machine's
// listing marks hidden: what the disc records hidden, which the module's listings leave out, for
// a host to say what a copy left behind. 0 for a directory that cannot be listed.
PLATFORM_API std::size_t hidden_entries(const std::string& path);

// The symbolic links of the directory `path` (as hidden_entries), but those the disc hides:
// each by its name as listed, its text (the Linux bytes it records) and its own modification
// time (seconds since 1970). The module's listing
// leaves out those that lead nowhere or out of the volume, so a host that copies a directory
// learns of them here, to copy them as links. Empty for a directory that cannot be listed.
struct link_entry {
    std::string name;
    std::string target;
    std::int64_t modified = 0;
};
PLATFORM_API std::vector<link_entry> links_in(const std::string& path);

// Where the machine's own optical drives are described. Tests point these at a fake tree.
struct system_roots {
    std::string sys_block = "/sys/block";            // holds sr0, sr1, ...
    std::string mountinfo = "/proc/self/mountinfo";  // where their discs are mounted
    std::string dev = "/dev";                        // holds the device nodes sr0, sr1, ...
};
PLATFORM_API void set_system_roots(const system_roots& roots);

struct optical_drive {
    char letter;
    std::string device;       // /dev/sr0, /dev/loop0
    std::string mount_point;  // empty while no disc is mounted
    std::string image;        // a loop device's image file
};

// Attaches the machine's optical drives (Linux: /sys/block/sr*), typed CD-ROM, each on the
// first free letter from D: on; a drive with no disc mounted is a CD-ROM whose disc is out.
// Disc images mounted through a loop device (an iso9660 or udf file system on /dev/loopN) are
// CD-ROM drives of the machine too, after the optical drives, labelled from the image that
// /sys/block/loopN/loop/backing_file names. Returns what was attached, in device order.
PLATFORM_API std::vector<optical_drive> attach_optical_drives();

// The system family the machine reports through _osver. Choose it before the module is loaded:
// the module reads it once, at load.
enum class family { nt, windows_9x };
PLATFORM_API void choose_family(family f);

// The current directory that relative paths are completed from: a full path in the system's
// form (D:\docs). "C:\" unless set.
PLATFORM_API void set_current_directory(const std::u16string& full_path);
PLATFORM_API std::u16string current_directory();

// Detaches every drive, and restores the NT family, the current directory and the system roots.
PLATFORM_API void reset();

}  // namespace platform::machine
