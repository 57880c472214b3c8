#include "host/support/local_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "host/support/cleanup.h"
#include "host/support/module_texts.h"
#include "host/support/recorded_facts.h"
#include "host/support/tree.h"

namespace host_support {

namespace fs = std::filesystem;

namespace {

// The mode a new file gets. The umask is read from /proc: setting it to learn it, and back,
// would hand a file another thread makes meanwhile (the browser copies on a thread of its own)
// a mode without the user's mask.
mode_t read_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(0);  // kernels before 4.7 do not show it
    ::umask(mask);
    return mask;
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

// Read once, until umask_changed() says otherwise: the programs never change their umask.
constexpr mode_t mode_unknown = ~mode_t{0};
std::atomic<mode_t> umask_read{mode_unknown};

mode_t default_file_mode() { return 0666 & ~user_umask(); }

std::string why(int error) { return std::strerror(error); }

// A file made with O_TMPFILE has no name; it is given one through its descriptor's entry in
// /proc, as an unprivileged process can. Without /proc the copy is made under a part file's name.
bool unnamed_files_can_be_named() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the unnamed file open as `fd` the name `name` in `directory`, only where nothing has that
// name (linkat never replaces): 0, or the error.
int name_unnamed(int fd, int directory, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

void umask_changed() { umask_read.store(mode_unknown, std::memory_order_relaxed); }

mode_t user_umask() {
    mode_t mask = umask_read.load(std::memory_order_relaxed);
    if (mask == mode_unknown) {
        mask = read_umask();
        umask_read.store(mask, std::memory_order_relaxed);
    }
    return mask;
}

std::string part_name(const std::string& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 pick{std::random_device{}()};
    // Cut short so that the name stays within what a directory holds.
    std::string part = "." + name.substr(0, 200) + ".cdroms-part-";
    for (int i = 0; i < 6; ++i) part += letters[pick() % (sizeof letters - 1)];
    return part;
}

int (*renameat2_call)(int, const char*, int, const char*, unsigned int) = ::renameat2;
int (*fsync_call)(int) = ::fsync;

int put_in_place_if_free(int directory, const std::string& from, const std::string& to) {
    if (renameat2_call(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    struct ::stat st;
    if (::fstatat(directory, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // A second name made only where there is none, then the first taken away. A file
        // system without hard links either is renamed onto as it always was.
        if (::linkat(directory, from.c_str(), directory, to.c_str(), 0) == 0) {
            ::unlinkat(directory, from.c_str(), 0);
            return 0;
        }
        error = errno;
        if (error != EPERM && error != EOPNOTSUPP) return error;
        return ::renameat(directory, from.c_str(), directory, to.c_str()) == 0 ? 0 : errno;
    }
    // A plain rename replaces an empty directory: the only one it may meet is one made here and
    // now, where nothing had the name (mkdir never replaces), and still that one when renamed
    // onto. A directory that filled it meanwhile makes the rename fail, and stays.
    if (::mkdirat(directory, to.c_str(), 0700) != 0) return errno;
    if (::renameat(directory, from.c_str(), directory, to.c_str()) == 0) return 0;
    error = errno;
    if (error == ENOTEMPTY || error == ENOTDIR || error == EISDIR) error = EEXIST;
    // Only while it is empty, and so still nothing but what was made here.
    if (error != EEXIST) ::unlinkat(directory, to.c_str(), AT_REMOVEDIR);
    return error;
}

local_copy::~local_copy() { abandon(); }

bool local_copy::choose_landing(const std::string& destination, const std::string& name, std::string& error) {
    destination_ = destination;
    std::error_code ec;
    if (fs::is_directory(destination_, ec)) {
        destination_ += "/" + local_name_of(name);
        shown_ += (shown_.empty() || shown_.back() != '/' ? "/" : "") + name;
    }
    if (!resolve_link(error)) return false;
    if (through_link_) return true;
    return hold_directory(error) && choose_landing_held(error);
}

bool local_copy::resolve_link(std::string& error) {
    struct ::stat st;
    if (::lstat(destination_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (::stat(destination_.c_str(), &st) != 0) {
        error = support_text("%1: not writing through a symbolic link that leads nowhere", shown_);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // Any other file (/dev/stdout, a pipe) is written through the link itself.
        through_link_ = true;
        existed_ = true;
        landing_ = landing::through;
        return true;
    }
    // Resolved once: from here on the copy is about the regular file the link names.
    std::error_code ec;
    const fs::path target = fs::canonical(destination_, ec);
    if (ec) {
        error = support_text("%1: %2", shown_, ec.message());
        return false;
    }
    destination_ = target.string();
    return true;
}

bool local_copy::choose_landing_held(std::string& error) {
    struct ::stat st;
    const int found = ::fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    return choose_landing_held(found, st, error);
}

bool local_copy::choose_landing_held(int found, const struct ::stat& st, std::string& error) {
    existed_ = found == 0;
    if (!existed_) {
        const int e = found;
        if (e != ENOENT) {
            error = e == ENOTDIR ? support_text("%1: no such directory", shown_) : support_text("%1: %2", shown_, why(e));
            return false;
        }
        landing_ = landing::rename;
        mode_ = default_file_mode();
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        // Made a link after the link was looked at: what it leads to is not the copy's to write.
        error = support_text("%1: %2", shown_, support_text("changed before the copy began"));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = support_text("%1: is a directory", shown_);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        landing_ = landing::through;
        return true;
    }
    if (::faccessat(directory_, name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        error = support_text("%1: %2", shown_, why(errno));
        return false;
    }
    mode_ = st.st_mode & 07777;
    landing_ = st.st_uid == ::geteuid() && st.st_nlink == 1 ? landing::rename : landing::in_place;
    file_ = {st.st_dev, st.st_ino};
    return true;
}

bool local_copy::hold_directory(std::string& error) {
    // Everything from here on is done relative to the directory as it is now: a name changed
    // or a directory moved meanwhile cannot turn the copy onto another file.
    const fs::path path(destination_);
    name_ = path.filename().string();
    const std::string parent = path.parent_path().string();
    directory_ = ::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    owns_directory_ = true;
    if (directory_ < 0) {
        const int e = errno;
        error = e == ENOENT || e == ENOTDIR ? support_text("%1: no such directory", shown_)
                                            : support_text("%1: cannot write beside it: %2", shown_, why(e));
        return false;
    }
    return true;
}

local_copy::opened local_copy::open(const std::string& destination, const std::string& shown, const std::string& name,
                                    std::string& error, existing when,
                                    const std::function<bool(const std::string&)>& confirm) {
    abandon();
    shown_ = shown;
    through_link_ = false;
    existed_ = false;
    return opened_as(choose_landing(destination, name, error), error, when, confirm);
}

local_copy::opened local_copy::open_at(int directory, const std::string& name, const std::string& shown,
                                       std::string& error, existing when,
                                       const std::function<bool(const std::string&)>& confirm) {
    abandon();
    shown_ = shown;
    through_link_ = false;
    existed_ = false;
    name_ = name;
    // Borrowed: the caller holds it for longer than the copy.
    directory_ = directory;
    owns_directory_ = false;
    struct ::stat st;
    const int found = ::fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (found != 0 || !S_ISLNK(st.st_mode)) return opened_as(choose_landing_held(found, st, error), error, when, confirm);
    // A link of the user's where the file goes: the file it names, by the rules of a path. The
    // link itself is read through the directory held.
    destination_ = "/proc/self/fd/" + std::to_string(directory_) + "/" + name_;
    bool chosen = resolve_link(error);
    if (chosen && !through_link_) {
        directory_ = -1;
        chosen = hold_directory(error) && choose_landing_held(error);
    }
    return opened_as(chosen, error, when, confirm);
}

local_copy::opened local_copy::opened_as(bool chosen, std::string& error, existing when,
                                         const std::function<bool(const std::string&)>& confirm) {
    written_ = 0;
    write_errno_ = 0;
    if (!chosen) return opened::refused;
    if (existed_ && when == existing::keep) return opened::kept;
    if (existed_ && when == existing::ask && !(confirm && confirm(shown_))) return opened::kept;
    return begin(error) ? opened::yes : opened::refused;
}

bool local_copy::begin(std::string& error) {
    if (landing_ == landing::through) {
        // Through the user's link as its path says, or the entry itself, never a link put there since.
        const int fd = through_link_
                           ? ::open(destination_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC)
                           : ::openat(directory_, name_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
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
    if (landing_ == landing::rename && !existed_ && unnamed_files_can_be_named()) {
        // A new file is made without a name, which it gets only once whole: however the copy
        // ends, SIGKILL too, nothing of it is left, and no part file comes and goes beside it.
        // Where the file system makes no such file, a part file it is.
        const int fd = ::openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            return true;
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
    remembered_ = remember_partial_file(directory_, temporary_);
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
    // what the larger of the two takes; in pieces as large as the copy's.
    std::vector<char> buffer(1024 * 1024);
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
    ok = ok && ::ftruncate(into, static_cast<off_t>(written_)) == 0 && fsync_call(into) == 0;
    if (!ok) error = errno;
    if (ok && recorded_) {
        error = set_recorded_times(into, recorded_->facts, recorded_->keep);
        ok = error == 0;
    }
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
    // A new file gets the mode the disc records; one replaced keeps its own.
    if (landing_ == landing::rename && recorded_ && !existed_) mode_ = copy_mode(recorded_->facts, recorded_->keep);
    if (landing_ == landing::rename && (::fchmod(fd_, mode_) != 0 || ((existed_ || sync_) && fsync_call(fd_) != 0)))
        result = errno;
    if (landing_ == landing::rename && result == 0 && recorded_)
        result = set_recorded_times(fd_, recorded_->facts, recorded_->keep);
    if (landing_ == landing::in_place && !write_into_destination(result)) {
        // The destination's own bytes were being replaced: it is not as it was.
        error = support_text("%1: %2; %1 may hold only part of the copy", shown_, why(result));
        abandon();
        return false;
    }
    if (unnamed_ && result == 0) {
        // A late write error is what a close says: asked of a duplicate, before the file is named.
        const int probe = ::dup(fd_);
        if (probe < 0 || ::close(probe) != 0) result = errno;
        if (result == 0) result = name_unnamed(fd_, directory_, name_);
        if (result == EEXIST) {
            // Someone put a file there while the copy was made: it stays, and the copy is kept
            // beside it under a part file's name, which the message gives.
            for (int attempt = 0; attempt < 100 && result == EEXIST; ++attempt) {
                temporary_ = part_name(name_);
                result = name_unnamed(fd_, directory_, temporary_);
            }
            error = result == 0 ? support_text("%1: a file of that name appeared while the copy was made and is left as it is; "
                                               "the copy is kept as %2",
                                               shown_, kept_shown())
                                : failure(support_text("%1: %2", shown_, why(result)));
            temporary_.clear();
            abandon();
            return false;
        }
        if (result != 0) {
            error = failure(support_text("%1: %2", shown_, why(result)));
            abandon();
            return false;
        }
        // Named, and whole: what the close says now is after the fact.
        ::close(fd_);
        fd_ = -1;
        abandon();
        return true;
    }
    if (::close(fd_) != 0 && result == 0) result = errno;
    fd_ = -1;
    if (result == 0 && landing_ == landing::rename) {
        if (!existed_) {
            result = put_in_place_if_free(directory_, temporary_, name_);
            if (result == EEXIST) {
                // Someone put a file there while the copy was made: it stays, and so does the
                // copy, under the name the message gives.
                error = support_text("%1: a file of that name appeared while the copy was made and is left as it is; "
                                     "the copy is kept as %2",
                                     shown_, kept_shown());
                forget_partial_file(remembered_);
                remembered_ = -1;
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
        forget_partial_file(remembered_);
        remembered_ = -1;
    }
    abandon();
    return true;
}

std::string local_copy::kept_shown() const {
    const std::size_t slash = shown_.rfind('/');
    return (slash == std::string::npos ? std::string() : shown_.substr(0, slash + 1)) + temporary_;
}

void local_copy::abandon() {
    // An unnamed copy goes with its descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (into_ >= 0) ::close(into_);
    into_ = -1;
    if (!temporary_.empty()) {
        // Through the directory held: wherever it has been moved to, the part file goes.
        ::unlinkat(directory_, temporary_.c_str(), 0);
        temporary_.clear();
        forget_partial_file(remembered_);
        remembered_ = -1;
    }
    if (directory_ >= 0 && owns_directory_) ::close(directory_);
    directory_ = -1;
    owns_directory_ = true;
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
