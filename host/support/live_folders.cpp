#include "host/support/live_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/support/cleanup.h"

namespace host_support {

namespace {

// The prefixes of the programs' folders; what follows is mkdtemp's six letters or digits.
const char* const folder_prefixes[] = {"cdroms-shell-", "cdroms-browser-", "cdroms-browser-copies-"};

// The mode of a folder made here: the sticky bit, which changes nothing in a folder only its
// owner writes, says that it holds the lock while its program lives. A folder of the same name
// without it was made by an earlier version, which locks nothing: it may be in use, and stays.
constexpr mode_t live_folder_mode = S_ISVTX | S_IRWXU;

bool is_ours(const std::string& name) {
    for (const std::string prefix : folder_prefixes) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        bool picked = true;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            const char c = name[i];
            picked = picked && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        if (picked) return true;
    }
    return false;
}

}  // namespace

std::string temporary_directory() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

int make_live_folder(const std::string& prefix, std::string& path) {
    const std::string base = temporary_directory();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + "/" + prefix + "-XXXXXX";
        if (!::mkdtemp(name.data())) return -1;
        const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // removed at once by a start that took it for one left behind
        // Made and then locked: a start that found it unlocked in between removed it under the
        // lock, so the folder is ours only where it is still there, by that name, once locked.
        struct ::stat held, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fchmod(fd, live_folder_mode) == 0 && ::fstat(fd, &held) == 0 &&
            held.st_nlink > 0 &&
            ::lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            path = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void remove_folders_left_behind() {
    const int base = ::open(temporary_directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return;
    std::vector<std::string> names;
    if (DIR* listing = ::fdopendir(::fcntl(base, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* e = ::readdir(listing))
            if (is_ours(e->d_name)) names.push_back(e->d_name);
        ::closedir(listing);
    }
    for (const std::string& name : names) {
        const int fd = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct ::stat st;
        // Held by a live program, or another user's: left as it is. Removed under the lock, so
        // that a program making it just now sees it go.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == live_folder_mode &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct ::stat named;
            if (::fstatat(base, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
                named.st_ino == st.st_ino)
                remove_tree(base, name);
        }
        ::close(fd);
    }
    ::close(base);
}

}  // namespace host_support
