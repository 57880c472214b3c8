#include "host/support/drive_namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "host/support/bounds.h"
#include "host/support/cleanup.h"
#include "host/support/live_folders.h"
#include "platform/machine.h"

namespace host_support {

namespace {

std::string working_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE) throw std::system_error(errno, std::generic_category(), "cannot read the working directory");
        // ERANGE means the path did not fit: 4096 bytes become 8192, and so on.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

drive_namespace::drive_namespace(std::string program) : program_(std::move(program)), start_(working_directory()) {
    lock_ = make_live_folder(program_, directory_);
    if (lock_ < 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot make the drive namespace in " + temporary_directory() + "/" + program_ + "-XXXXXX");
    remember_namespace(directory_);
    // Entered as it was made and locked, whatever its name leads to by now.
    if (::fchdir(lock_) != 0) {
        const int error = errno;
        forget_namespace();
        ::rmdir(directory_.c_str());
        ::close(lock_);
        throw std::system_error(error, std::generic_category(), "cannot enter the drive namespace " + directory_);
    }
}

drive_namespace::~drive_namespace() {
    try {
        platform::machine::reset();
    } catch (...) {
        // The links are removed one by one below all the same.
    }
    for (int drive = 0; drive < drive_count; ++drive) {
        const std::string entry = directory_ + "/" + static_cast<char>(first_drive_letter + drive) + ":";
        struct stat st;
        if (::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(entry.c_str());
    }
    if (::chdir(start_.c_str()) != 0 && ::chdir("/") != 0) {
        // Nowhere to go back to; the namespace is removed by its full path all the same.
    }
    if (::rmdir(directory_.c_str()) != 0)
        std::fprintf(stderr, "%s: could not remove the drive namespace %s\n", program_.c_str(), directory_.c_str());
    forget_namespace();
    ::close(lock_);
}

}  // namespace host_support
