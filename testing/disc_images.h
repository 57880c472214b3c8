// Disc images made at test time, and what tests that mount them need to know of the machine.
// Header only: the shell's tests, which link nothing of the project, use it too.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// Empty when this machine can mount disc images through FUSE; otherwise what is missing.
inline std::string fuse_missing() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return "FUSE cannot be used on this machine (/dev/fuse cannot be opened)";
    ::close(fd);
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

// An ISO 9660 image of `directory` whose names are recorded in Joliet only, as some systems'
// own disc makers write them.
inline void make_joliet_only_iso(const std::string& directory, const std::string& image, const std::string& label) {
    const std::string command = "xorriso -report_about SORRY -outdev " + quoted(image) + " -volid " + quoted(label) +
                                " -rockridge off -joliet on -map " + quoted(directory) + " / -commit >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the image: " + command);
}

// A UDF image, with no ISO 9660 file system beside it.
inline void make_udf(const std::string& image, const std::string& label) {
    const std::string command = "truncate -s 8M " + quoted(image) + " && mkudffs --media-type=dvd --label=" +
                                quoted(label) + " " + quoted(image) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the image: " + command);
}

// The depth of the deep tree of make_image_tree, and the path of the file at its bottom.
constexpr int deep_levels = 30;
inline std::string deep_file() {
    std::string path;
    for (int i = 1; i <= deep_levels; ++i) path += "niveau \xC3\xA9" + std::to_string(i) + "/";
    return path + "fond.txt";
}

// Fills `directory` with what an image must carry faithfully: names outside ASCII (Rock Ridge
// keeps them as bytes, Joliet as UTF-16), a name longer than Joliet's 64 characters, a tree
// deep_levels directories deep, and data/big.bin of `big_size` bytes of noise. Returns the
// content of big.bin.
inline std::string make_image_tree(const std::string& directory, std::size_t big_size) {
    namespace fs = std::filesystem;
    const auto write = [](const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + path);
    };
    write(directory + "/\xC3\x89t\xC3\xA9 2026/chanson \xE2\x98\x83.txt", "la chanson\n");
    write(directory + "/" + std::string(40, 'n') + " \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E " + std::string(40, 'n') + ".txt",
          "long\n");
    write(directory + "/" + deep_file(), "deep\n");
    std::string big(big_size, '\0');
    std::mt19937_64 noise(2026);
    for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
        const std::uint64_t v = noise();
        for (int k = 0; k < 8; ++k) big[i + k] = static_cast<char>(v >> (8 * k));
    }
    write(directory + "/data/big.bin", big);
    return big;
}

// The command line of the process whose /proc directory is `proc`; empty when it has ended.
inline std::string command_line_of(const std::string& proc) {
    std::string text;
    const int fd = ::open((proc + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The processes other than this one whose command line holds `word`. /proc is read with
// readdir alone: processes come and go while it is read, and nothing is asked of an entry but
// its name and its command line, so one that ends meanwhile is passed over, never the rest.
inline std::vector<pid_t> processes_naming(const std::string& word) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const std::string self = std::to_string(::getpid());
    while (const dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
        if (command_line_of("/proc/" + name).find(word) != std::string::npos) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    ::closedir(proc);
    return found;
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
