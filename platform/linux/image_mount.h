// A disc image mounted read-only through a FUSE driver, at a mount point of its own.
//
// The driver is the project's own `cdroms-imagefs` (ISO 9660 with Rock Ridge and Joliet, UDF),
// installed beside this library. It runs in the foreground as a child of this process, in a
// session of its own so that no terminal's signal reaches it, and is told to end when this
// process ends (PR_SET_PDEATHSIG), so a mount never outlives the program that made it, however
// the program ends. Unmounting ends the driver: it takes its mount away lazily, so a program
// still reading a file of the image reads ENOTCONN, as from a disc taken out; a driver that
// ends by itself (killed) leaves the same, and the drive counts its disc as out.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform::detail {

// Why the image open as `image` (named `name`) cannot be mounted as a disc (it shows neither
// ISO 9660 nor UDF, identify_medium says, and is no image of a CD's tracks); empty when it can.
std::string why_no_disc(int image, const std::string& name);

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
    bool driver_ended();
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
};

}  // namespace platform::detail
