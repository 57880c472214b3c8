// A drive namespace of the test's own: a fresh directory, entered for the test's lifetime, in
// which drive D: is a plain directory (a fixed disk) and network paths lead to UNC/.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/machine.h"

class drive_namespace {
public:
    drive_namespace() : previous_(std::filesystem::current_path()) {
        char pattern[] = "/tmp/utf8_file_test.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::current_path(root_);
        std::filesystem::create_directory("D:");
    }
    ~drive_namespace() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(root_, ignored);
        platform::machine::reset();
    }
    drive_namespace(const drive_namespace&) = delete;
    drive_namespace& operator=(const drive_namespace&) = delete;

    // Creates the file at `path` (UTF-8, relative to the namespace: "D:/a/b.txt",
    // "UNC/server/share/x") with its directories.
    void make_file(const std::string& path, const std::string& content = "content") const {
        const std::filesystem::path p = root_ / std::filesystem::u8path(path);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

    bool exists(const std::string& path) const { return std::filesystem::exists(root_ / std::filesystem::u8path(path)); }

    std::filesystem::path root() const { return root_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path root_;
};
