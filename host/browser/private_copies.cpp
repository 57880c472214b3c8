#include "host/browser/private_copies.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/support/cleanup.h"
#include "host/support/live_folders.h"

namespace browser {

namespace {

// mkdtemp: mode 0700, a name picked at random, made only where nothing has it.
std::optional<std::string> made_directory(const std::string& pattern, std::string& error) {
    std::string name = pattern + "XXXXXX";
    if (!::mkdtemp(name.data())) {
        error = pattern + "XXXXXX: " + std::strerror(errno);
        return std::nullopt;
    }
    return name;
}

}  // namespace

private_copies::~private_copies() {
    if (directory_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
    host_support::forget_private_directory();
    ::close(lock_);
}

std::optional<std::string> private_copies::new_place(std::string& error) {
    if (directory_.empty()) {
        lock_ = host_support::make_live_folder("cdroms-browser-copies", directory_);
        if (lock_ < 0) {
            error = host_support::temporary_directory() + "/cdroms-browser-copies-XXXXXX: " + std::strerror(errno);
            directory_.clear();
            return std::nullopt;
        }
        host_support::remember_private_directory(directory_);
    }
    return made_directory(directory_ + "/", error);
}

}  // namespace browser
