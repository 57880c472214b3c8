#include "host/support/drive_namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "host/support/cleanup.h"
#include "platform/machine.h"

namespace shell {

namespace {

std::string working_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE) throw std::system_error(errno, std::generic_category(), "cannot read the working directory");
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

drive_namespace::drive_namespace() : start_(working_directory()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    pattern += "/cdroms-shell-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make the drive namespace in " + pattern);
    directory_ = name.data();
    remember_namespace(directory_);
    if (::chdir(directory_.c_str()) != 0) {
        const int error = errno;
        forget_namespace();
        ::rmdir(directory_.c_str());
        throw std::system_error(error, std::generic_category(), "cannot enter the drive namespace " + directory_);
    }
}

drive_namespace::~drive_namespace() {
    try {
        platform::machine::reset();
    } catch (...) {
        // The links are removed one by one below all the same.
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string entry = directory_ + "/" + letter + ":";
        struct stat st;
        if (::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(entry.c_str());
    }
    if (::chdir(start_.c_str()) != 0 && ::chdir("/") != 0) {
        // Nowhere to go back to; the namespace is removed by its full path all the same.
    }
    if (::rmdir(directory_.c_str()) != 0)
        std::fprintf(stderr, "cdroms-shell: could not remove the drive namespace %s\n", directory_.c_str());
    forget_namespace();
}

}  // namespace shell
