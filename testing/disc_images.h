// Disc images made at test time, and what tests that mount them need to know of the machine.
// Header only: the shell's tests, which link nothing of the project, use it too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// Empty when this machine can mount disc images through FUSE; otherwise what is missing.
inline std::string fuse_missing() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return "FUSE cannot be used on this machine (/dev/fuse cannot be opened)";
    ::close(fd);
    if (std::system("command -v fuseiso >/dev/null 2>&1") != 0) return "the FUSE driver fuseiso is not installed";
    return std::string();
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An ISO 9660 image of `directory`, with Rock Ridge and Joliet names, labelled `label`. Two
// images of the same directory and label differ in their recorded times when `epoch` differs.
inline void make_iso(const std::string& directory, const std::string& image, const std::string& label,
                     long epoch = 1766000000) {
    const std::string command = "SOURCE_DATE_EPOCH=" + std::to_string(epoch) +
                                " xorriso -as mkisofs -quiet -R -J -joliet-long -V " + quoted(label) + " -o " +
                                quoted(image) + " " + quoted(directory) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the image: " + command);
}

// A UDF image, with no ISO 9660 file system beside it.
inline void make_udf(const std::string& image, const std::string& label) {
    const std::string command = "truncate -s 8M " + quoted(image) + " && mkudffs --media-type=dvd --label=" +
                                quoted(label) + " " + quoted(image) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the image: " + command);
}

// The mount points of this process's mount namespace that lie under `directory`.
inline std::vector<std::string> mounts_under(const std::string& directory) {
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string id, parent, numbers, root, mount_point, rest;
    while (in >> id >> parent >> numbers >> root >> mount_point && std::getline(in, rest)) {
        if (mount_point.compare(0, directory.size(), directory) == 0) found.push_back(mount_point);
    }
    return found;
}

}  // namespace testing_support
