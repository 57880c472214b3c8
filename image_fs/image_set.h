// The files of an image's set: the image given, and the files its sheet names, opened beside
// it only. A sheet is the image's own text, and so as hostile as the image: a name it records
// is opened below the image's folder (no absolute path, no `..`, no link leading out), each
// file once, however often or under whatever name the sheet gives it, and held until the end.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disc_format/container.h"
#include "image_fs/file_source.h"

namespace image_fs_support {

class image_set : public disc_format::file_set {
public:
    static constexpr std::size_t max_files = 128;

    // `fd` is the image's, opened by the caller from `path`, and stays the caller's.
    image_set(int fd, const std::string& path) : path_(path) {
        const std::size_t slash = path.rfind('/');
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        add(fd, false);
    }
    ~image_set() override {
        for (const held& h : files_)
            if (h.owned) ::close(h.fd);
        if (folder_ >= 0) ::close(folder_);
    }
    image_set(const image_set&) = delete;
    image_set& operator=(const image_set&) = delete;

    int open(const std::string& name, std::string& error) override {
        if (!disc_format::name_beside(name)) {
            error = "its sheet names a file outside its folder: " + name;
            return -1;
        }
        if (folder_ < 0) {
            error = "its folder cannot be opened";
            return -1;
        }
        int fd = open_beneath(name);
        // Sheets made on systems whose names know no case name their files in any case.
        if (fd < 0 && errno == ENOENT) {
            const std::string found = name_in_any_case(name);
            if (found.empty()) {
                errno = ENOENT;
            } else {
                fd = open_beneath(found);
            }
        }
        if (fd < 0) {
            error = name + ": " + (errno == EXDEV || errno == ELOOP ? std::string("a link leading out of the image's folder") : std::strerror(errno));
            return -1;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = name + ": not a file";
            return -1;
        }
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (files_[i].dev == st.st_dev && files_[i].ino == st.st_ino) {
                ::close(fd);
                return static_cast<int>(i);
            }
        }
        if (files_.size() >= max_files) {
            ::close(fd);
            error = "its sheet names more files than a disc holds tracks";
            return -1;
        }
        return add(fd, true);
    }
    disc_format::source& file(int index) override { return *files_[static_cast<std::size_t>(index)].source; }
    std::string image_name() const override { return name_; }

    std::size_t count() const { return files_.size(); }
    int fd(int index) const { return files_[static_cast<std::size_t>(index)].fd; }
    // The file as it was when opened.
    const struct stat& state(int index) const { return files_[static_cast<std::size_t>(index)].state; }

private:
    struct held {
        int fd = -1;
        bool owned = false;
        dev_t dev = 0;
        ino_t ino = 0;
        struct stat state = {};
        std::unique_ptr<file_source> source;
    };

    int add(int fd, bool owned) {
        struct stat st = {};
        ::fstat(fd, &st);
        held h;
        h.fd = fd;
        h.owned = owned;
        h.dev = st.st_dev;
        h.ino = st.st_ino;
        h.state = st;
        h.source = std::make_unique<file_source>(fd, static_cast<std::uint64_t>(st.st_size));
        files_.push_back(std::move(h));
        return static_cast<int>(files_.size() - 1);
    }

    // Below the folder, as the kernel resolves it; where it cannot (before Linux 5.6), a name
    // of the folder itself that is no link.
    int open_beneath(const std::string& name) const {
        open_how how = {};
        how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
        for (int tries = 0; tries < 64; ++tries) {
            const long fd = ::syscall(SYS_openat2, folder_, name.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno != EAGAIN && errno != EINTR) break;
        }
        if (errno != ENOSYS) return -1;
        if (name.find('/') != std::string::npos) {
            errno = EXDEV;
            return -1;
        }
        return ::openat(folder_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    }

    // The one entry of the folder whose name is `name` but for case (ASCII), for a name of the
    // folder itself; empty when there is none or more than one.
    std::string name_in_any_case(const std::string& name) const {
        if (name.find('/') != std::string::npos) return std::string();
        const int fd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::string();
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return std::string();
        }
        std::string found;
        int matches = 0;
        const auto lower = [](std::string s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return s;
        };
        const std::string wanted = lower(name);
        int entries = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (++entries > 100000) break;
            if (lower(e->d_name) == wanted) found = e->d_name, ++matches;
        }
        ::closedir(dir);
        return matches == 1 ? found : std::string();
    }

    std::string path_;
    std::string name_;
    int folder_ = -1;
    std::vector<held> files_;
};

}  // namespace image_fs_support
