// A machine for tests: a drive namespace in a fresh temporary directory, entered for the life of
// the world, with discs made from directories the test fills, fixed disks and network shares.
// Every test that needs a machine on Linux stands on this one.
#pragma once

#include <string>

#include "platform/machine.h"

namespace testing_support {

class machine_world {
public:
    machine_world();
    ~machine_world();
    machine_world(const machine_world&) = delete;
    machine_world& operator=(const machine_world&) = delete;

    // The world's own directory (the namespace is its subdirectory "ns").
    const std::string& root() const { return root_; }

    // A directory standing for a disc's content, made empty under the world's root.
    std::string disc(const std::string& name);

    // A CD-ROM drive with a disc of that directory in it.
    void cdrom(char letter, const std::string& directory, platform::machine::label_t label = std::string());

    // A fixed disk: a namespace entry the layer did not attach.
    void fixed_disk(char letter);

    // The network share \\SERVER\SHARE: the namespace's directory UNC/SERVER/SHARE, leading to a
    // directory made under the world's root, which is returned.
    std::string share(const std::string& server, const std::string& share_name);

    // The machine's own drives over a fake system: /sys/block, /dev and mountinfo made under
    // the world's root, which the layer reads instead of the real ones from then on.
    struct fake_system {
        std::string root;       // the fake tree
        std::string sys_block;  // its /sys/block
        std::string dev;        // its /dev
        std::string mountinfo;  // its mountinfo
        // An optical drive `name` (sr0): its /sys/block entry, and its device node, a plain file
        // or, with `disc`, a link to an image standing for the disc in it. Returns the device.
        std::string optical_drive(const std::string& name, const std::string& disc = std::string()) const;
        // A loop device loopN backed by the file `backing`.
        void loop_device(int n, const std::string& backing) const;
        // The mount table: the root file system's line, then `lines` (from the mount ID on).
        void mounts(const std::string& lines = std::string()) const;
    };
    fake_system fake_system_roots();

    // Files and directories, by absolute path or from the namespace ("D:/a/b.txt",
    // "UNC/server/share/x"); parents are made as needed.
    static void write_file(const std::string& path, const std::string& content);
    static void make_directory(const std::string& path);

private:
    std::string root_;
    std::string previous_cwd_;
};

}  // namespace testing_support
