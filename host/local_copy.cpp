/*
 * Carries out a copy in the order open(), write() as often as needed, finish(). Until finish()
 * succeeds, fd_ and temporary_ record what must be cleaned up, and abandon() clears both, so it
 * can be called repeatedly: open() starts with it, a failed finish() ends with it, and so does the
 * destructor.
 */
#include "host/local_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/cleanup.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
mode_t default_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

local_copy::~local_copy() { abandon(); }

bool local_copy::open(const std::string& destination, const std::string& shown, const std::string& name,
                      std::string& error) {
    abandon();
    destination_ = destination;
    shown_ = shown;
    std::error_code ec;
    if (fs::is_directory(destination_, ec)) {
        destination_ += "/" + name;
        shown_ += (shown_.empty() || shown_.back() != '/' ? "/" : "") + name;
    }
    const fs::path path(destination_);
    struct ::stat existing;
    existed_ = ::stat(destination_.c_str(), &existing) == 0;
    // Asked again because the name just added may itself be a directory.
    if (existed_ && S_ISDIR(existing.st_mode)) {
        error = shown_ + ": is a directory";
        return false;
    }
    const std::string parent = path.parent_path().string();
    if (!fs::is_directory(parent.empty() ? "/" : parent, ec)) {
        error = shown_ + ": no such directory";
        return false;
    }
    // A regular file being replaced passes on its permissions; mkstemp alone would leave the copy
    // readable by its owner only.
    mode_ = existed_ && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : default_file_mode();

    // Named after the destination, cut short so that the name stays within what a directory holds.
    std::string temporary = (parent.empty() ? std::string() : parent + "/") + "." +
                            path.filename().string().substr(0, 200) + ".cdroms-part-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
    std::vector<char> name_buffer(temporary.begin(), temporary.end());
    name_buffer.push_back('\0');
    const int fd = ::mkstemp(name_buffer.data());
    if (fd < 0) {
        error = shown_ + ": cannot write beside it: " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    temporary_ = name_buffer.data();
    remember_partial_file(temporary_);
    return true;
}

bool local_copy::write(const char* data, std::size_t size) {
    while (size > 0) {
        // One call may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            write_errno_ = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool local_copy::finish(std::string& error) {
    if (fd_ < 0) {
        error = failure(shown_ + ": the copy was not begun");
        return false;
    }
    // The data is synced before the rename, so that the destination's name is not given to a file
    // whose bytes may still be lost.
    int result = ::fchmod(fd_, mode_) == 0 && ::fsync(fd_) == 0 ? 0 : errno;
    // Closing can report a late write error; the first error is the one kept.
    if (::close(fd_) != 0 && result == 0) result = errno;
    fd_ = -1;
    if (result == 0 && ::rename(temporary_.c_str(), destination_.c_str()) != 0) result = errno;
    if (result != 0) {
        error = failure(shown_ + ": " + std::strerror(result));
        abandon();
        return false;
    }
    // The temporary name is gone after the rename, and clearing it leaves abandon() nothing to
    // unlink.
    temporary_.clear();
    forget_partial_file();
    return true;
}

void local_copy::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        forget_partial_file();
    }
}

std::string local_copy::write_failure() const {
    return failure(shown_ + ": " + std::strerror(write_errno_));
}

std::string local_copy::failure(const std::string& why) const {
    return why + "; " + shown_ + (existed_ ? " is left as it was" : " was not written");
}

}  // namespace shell
