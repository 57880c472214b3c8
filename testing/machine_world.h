// A machine for tests: a drive namespace in a fresh temporary directory, entered for the life of
// the world, with discs made from directories the test fills.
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

    // Files and directories below a directory; parents are made as needed.
    static void write_file(const std::string& path, const std::string& content);
    static void make_directory(const std::string& path);

private:
    std::string root_;
    std::string previous_cwd_;
};

}  // namespace testing_support
