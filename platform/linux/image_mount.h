// A disc image mounted read-only through a FUSE driver, at a mount point of its own.
//
// The driver is the project's own `cdroms-imagefs` (ISO 9660 with Rock Ridge and Joliet, UDF),
// installed beside this library. It runs in the foreground as a child of this process, in a
// session of its own so that no terminal's signal reaches it, and is told to end when this
// process ends (PR_SET_PDEATHSIG), so a mount never outlives the program that made it, however
// the program ends. Unmounting ends the driver: it takes its mount away lazily, so a program
// still reading a file of the image reads ENOTCONN, as from a disc taken out; a driver that
// ends by itself (killed) leaves the same, and the drive counts its disc as out.
//
// Whether the driver still serves is known without asking it at every look: a pidfd of the
// driver says it ended, and the image file it reads is held open here, so its state is one fstat
// of a local file. The driver itself is asked (statfs) only when the pidfd says something, when
// no pidfd could be had, or once something on the mount failed as a medium gone (doubt()): its
// connection can be gone, a call failing ENOTCONN, before its pidfd says it ended.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/internal.h"

namespace platform::detail {

// Why the image open as `image` (named `name`) cannot be mounted as a disc (it shows neither
// ISO 9660 nor UDF, identify_medium says, and is no image of a CD's tracks); empty when it can.
std::string why_no_disc(int image, const std::string& name);

// What a driver says on its standard error while it starts, and whether it has been silent too
// long: it may take as long as it needs to read a large image, as long as it says how far it has
// come (a progress line at least every few seconds); silent for `silence_ms`, it is taken for
// hung. Times are the caller's clock in milliseconds.
class driver_start {
public:
    static constexpr long silence_ms = 10000;
    // `prefix` begins each of the driver's lines about its image ("cdroms-imagefs: IMAGE: ").
    driver_start(std::string prefix, long now_ms) : prefix_(std::move(prefix)), heard_at_(now_ms) {}

    // Takes what the driver wrote at `now_ms`: each whole progress line it ends resets the silence.
    void heard(std::string_view bytes, long now_ms) {
        for (const char c : bytes) {
            if (c != '\n') {
                if (line_.size() < 4096) line_ += c;
                continue;
            }
            static constexpr std::string_view progress = "progress: ";
            if (line_.compare(0, prefix_.size(), prefix_) == 0 && line_.compare(prefix_.size(), progress.size(), progress) == 0) {
                progress_ = line_.substr(prefix_.size() + progress.size());
                heard_at_ = now_ms;
            } else if (said_.size() < 65536) {
                said_ += line_;
                said_ += '\n';
            }
            line_.clear();
        }
    }
    bool silent_too_long(long now_ms) const { return now_ms - heard_at_ >= silence_ms; }
    // The last progress the driver reported ("12 MiB of its entries read"); empty before any.
    const std::string& progress() const { return progress_; }
    // Its other lines, whole, each ended by a newline, then what it wrote of a last one.
    std::string said() const { return said_ + line_; }

private:
    std::string prefix_;
    long heard_at_;
    std::string line_;      // the line being written
    std::string progress_;
    std::string said_;
};

class image_mount {
public:
    // Mounts `image` at `mount_point`, a directory made here and removed on unmounting. Throws
    // machine::image_error, saying what is missing, when the image cannot be mounted; never
    // waits longer than a few seconds for the driver.
    image_mount(const std::string& image, const std::string& mount_point);
    ~image_mount();
    image_mount(const image_mount&) = delete;
    image_mount& operator=(const image_mount&) = delete;

    const std::string& image() const { return image_; }
    // The label the driver read from the file system it shows (see disc_format::volume::label).
    const std::string& label() const { return label_; }
    // For an image of tracks (a sheet, a container, raw sectors), the records the driver says
    // identify it, read through its table; empty for an image of a file system's own sectors.
    const std::string& records() const { return records_; }
    // What the driver said of the image as it mounted it: the entries it lists as damaged, each
    // "PATH: why" (at most a few, then how many more).
    const std::vector<std::string>& diagnostics() const { return diagnostics_; }
    // True once the driver has ended (it was killed, or it failed: the mount reads ENOTCONN),
    // or says its image changed under the mount (every read fails EIO): a medium gone either way.
    // Costs one poll of the driver's pidfd while it says nothing and no doubt was cast.
    bool driver_ended();
    // Something on the mount failed as a medium gone (an open, a read, a listing): the next
    // driver_ended() asks the driver itself, whatever its pidfd says.
    void doubt() { doubted_ = true; }
    // The image file the driver reads, open here since before the driver started: its records
    // are read through it, and its state is its fstat, whatever has been renamed over its name.
    int image_file() const { return image_file_.get(); }
    const std::string& mount_point() const { return mount_point_; }

private:
    // Waits until the driver has mounted the image; throws image_error when it fails or takes
    // too long. `errors` reads what the driver writes to its standard error, `said` what it
    // reports on its standard output (read as it comes, so that the driver never waits on it).
    void wait_for_mount(int errors, int said);
    void unmount() noexcept;

    std::string image_;
    std::string mount_point_;
    std::string label_;
    std::string records_;
    std::vector<std::string> diagnostics_;
    pid_t driver_ = -1;
    int slot_ = -1;  // in the table of live mounts end_image_mounts_now() reads
    linux_file image_file_;
    linux_file driver_watch_;  // pidfd of the driver; none where the kernel gives none
    bool doubted_ = true;    // the next look asks the driver
};

}  // namespace platform::detail
