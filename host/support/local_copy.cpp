#include "host/support/local_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "host/support/cleanup.h"
#include "host/support/module_texts.h"
#include "host/support/tree.h"

namespace host_support {

namespace fs = std::filesystem;

namespace {

// The mode a new file gets. The umask is read from /proc: setting it to learn it, and back,
// would hand a file another thread makes meanwhile (the browser copies on a thread of its own)
// a mode without the user's mask.
mode_t default_file_mode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(0);  // kernels before 4.7 do not show it
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string why(int error) { return std::strerror(error); }

}  // namespace

std::string part_name(const std::string& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    // Cut short so that the name stays within what a directory holds.
    std::string part = "." + name.substr(0, 200) + ".cdroms-part-";
    for (int i = 0; i < 6; ++i) part += letters[pick() % (sizeof letters - 1)];
    return part;
}

local_copy::~local_copy() { abandon(); }

bool local_copy::choose_landing(const std::string& destination, const std::string& name, std::string& error) {
    destination_ = destination;
    std::error_code ec;
    if (fs::is_directory(destination_, ec)) {
        destination_ += "/" + local_name_of(name);
        shown_ += (shown_.empty() || shown_.back() != '/' ? "/" : "") + name;
    }
    struct ::stat st;
    if (::lstat(destination_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (::stat(destination_.c_str(), &st) != 0) {
            error = support_text("%1: not writing through a symbolic link that leads nowhere", shown_);
            return false;
        }
        // Resolved once: from here on the copy is about the regular file the link names. Any
        // other file (/dev/stdout, a pipe) is written through the link itself.
        if (S_ISREG(st.st_mode)) {
            const fs::path target = fs::canonical(destination_, ec);
            if (ec) {
                error = support_text("%1: %2", shown_, ec.message());
                return false;
            }
            destination_ = target.string();
        }
    }
    existed_ = ::stat(destination_.c_str(), &st) == 0;
    if (!existed_) {
        const int e = errno;
        const std::string parent = fs::path(destination_).parent_path().string();
        if (e != ENOENT || !fs::is_directory(parent.empty() ? "/" : parent, ec)) {
            error = e == ENOENT || e == ENOTDIR ? support_text("%1: no such directory", shown_)
                                               : support_text("%1: %2", shown_, why(e));
            return false;
        }
        landing_ = landing::rename;
        mode_ = default_file_mode();
        return hold_directory(error);
    }
    if (S_ISDIR(st.st_mode)) {
        error = support_text("%1: is a directory", shown_);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        landing_ = landing::through;
        return true;
    }
    if (::faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0) {
        error = support_text("%1: %2", shown_, why(errno));
        return false;
    }
    mode_ = st.st_mode & 07777;
    landing_ = st.st_uid == ::geteuid() && st.st_nlink == 1 ? landing::rename : landing::in_place;
    file_ = {st.st_dev, st.st_ino};
    return hold_directory(error);
}

bool local_copy::hold_directory(std::string& error) {
    // Everything from here on is done relative to the directory as it is now: a name changed
    // or a directory moved meanwhile cannot turn the copy onto another file.
    const fs::path path(destination_);
    name_ = path.filename().string();
    const std::string parent = path.parent_path().string();
    directory_ = ::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        error = support_text("%1: cannot write beside it: %2", shown_, why(errno));
        return false;
    }
    return true;
}

local_copy::opened local_copy::open(const std::string& destination, const std::string& shown, const std::string& name,
                                    std::string& error, existing when,
                                    const std::function<bool(const std::string&)>& confirm) {
    abandon();
    shown_ = shown;
    written_ = 0;
    write_errno_ = 0;
    if (!choose_landing(destination, name, error)) return opened::refused;
    if (existed_ && when == existing::keep) return opened::kept;
    if (existed_ && when == existing::ask && !(confirm && confirm(shown_))) return opened::kept;
    return begin(error) ? opened::yes : opened::refused;
}

bool local_copy::begin(std::string& error) {
    if (landing_ == landing::through) {
        const int fd = ::open(destination_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = support_text("%1: %2", shown_, errno == EINTR ? support_text("interrupted") : why(errno));
            return false;
        }
        fd_ = fd;
        return true;
    }
    if (landing_ == landing::in_place) {
        // The file written at the end is the one looked at now, never what its name leads to by
        // then: opened here, without following a link, and checked to be that file.
        into_ = ::openat(directory_, name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        struct ::stat st;
        if (into_ < 0 || ::fstat(into_, &st) != 0 || st.st_dev != file_.device || st.st_ino != file_.inode) {
            error = support_text("%1: %2", shown_, into_ < 0 ? why(errno) : support_text("changed before the copy began"));
            return false;
        }
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = part_name(name_);
        fd = ::openat(directory_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = support_text("%1: cannot write beside it: %2", shown_, why(errno));
        temporary_.clear();
        return false;
    }
    fd_ = fd;
    remember_partial_file(directory_, temporary_);
    return true;
}

bool local_copy::write(const char* data, std::size_t size) {
    if (!write_all(fd_, data, size)) {
        write_errno_ = errno;
        return false;
    }
    written_ += size;
    return true;
}

bool local_copy::write_into_destination(int& error) {
    const int into = into_;
    into_ = -1;
    // Over the old content and then cut to the new size, so that no room is asked for beyond
    // what the larger of the two takes.
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(into, buffer.data(), static_cast<std::size_t>(n));
        at += n;
    }
    ok = ok && ::ftruncate(into, static_cast<off_t>(written_)) == 0 && ::fsync(into) == 0;
    if (!ok) error = errno;
    if (::close(into) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok;
}

bool local_copy::finish(std::string& error) {
    if (fd_ < 0) {
        error = failure(support_text("%1: the copy was not begun", shown_));
        return false;
    }
    int result = 0;
    if (landing_ == landing::through) {
        result = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        if (result != 0) error = failure(support_text("%1: %2", shown_, why(result)));
        return result == 0;
    }
    if (landing_ == landing::rename && (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0)) result = errno;
    if (landing_ == landing::in_place && !write_into_destination(result)) {
        // The destination's own bytes were being replaced: it is not as it was.
        error = support_text("%1: %2; %1 may hold only part of the copy", shown_, why(result));
        abandon();
        return false;
    }
    if (::close(fd_) != 0 && result == 0) result = errno;
    fd_ = -1;
    if (result == 0 && landing_ == landing::rename) {
        if (!existed_) {
            const bool placed = put_in_place_if_free(result);
            if (!placed && result == EEXIST) {
                // Someone put a file there while the copy was made: it stays, and so does the
                // copy, under the name the message gives.
                error = support_text("%1: a file of that name appeared while the copy was made and is left as it is; "
                                     "the copy is kept as %2",
                                     shown_, kept_shown());
                forget_partial_file();
                temporary_.clear();
                abandon();
                return false;
            }
        } else if (::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) {
            result = errno;
        }
    }
    if (result != 0) {
        error = failure(support_text("%1: %2", shown_, why(result)));
        abandon();
        return false;
    }
    if (landing_ == landing::rename) {
        temporary_.clear();  // it is the destination now
        forget_partial_file();
    }
    abandon();
    return true;
}

bool local_copy::put_in_place_if_free(int& error) {
    if (::renameat2(directory_, temporary_.c_str(), directory_, name_.c_str(), RENAME_NOREPLACE) == 0) return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS) return false;
    // A file system without the flag: a second name made only where there is none, then the
    // first taken away. One without hard links too is renamed onto as it always was.
    if (::linkat(directory_, temporary_.c_str(), directory_, name_.c_str(), 0) == 0) {
        ::unlinkat(directory_, temporary_.c_str(), 0);
        error = 0;
        return true;
    }
    error = errno;
    if (error != EPERM && error != EOPNOTSUPP) return false;
    if (::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) == 0) {
        error = 0;
        return true;
    }
    error = errno;
    return false;
}

std::string local_copy::kept_shown() const {
    const std::size_t slash = shown_.rfind('/');
    return (slash == std::string::npos ? std::string() : shown_.substr(0, slash + 1)) + temporary_;
}

void local_copy::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (into_ >= 0) ::close(into_);
    into_ = -1;
    if (!temporary_.empty()) {
        // Through the directory held: wherever it has been moved to, the part file goes.
        ::unlinkat(directory_, temporary_.c_str(), 0);
        temporary_.clear();
        forget_partial_file();
    }
    if (directory_ >= 0) ::close(directory_);
    directory_ = -1;
}

std::string local_copy::write_failure() const { return failure(support_text("%1: %2", shown_, why(write_errno_))); }

std::string local_copy::failure(const std::string& reason) const {
    if (landing_ == landing::through)
        return written_ == 0 ? support_text("%1; nothing was written to %2", reason, shown_)
                             : support_text("%1; %2 got only part of it", reason, shown_);
    return existed_ ? support_text("%1; %2 is left as it was", reason, shown_)
                    : support_text("%1; %2 was not written", reason, shown_);
}

}  // namespace host_support
