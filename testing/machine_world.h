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

    // Files and directories, by absolute path or from the namespace ("D:/a/b.txt",
    // "UNC/server/share/x"); parents are made as needed.
    static void write_file(const std::string& path, const std::string& content);
    static void make_directory(const std::string& path);

private:
    std::string root_;
    std::string previous_cwd_;
};

}  // namespace testing_support
