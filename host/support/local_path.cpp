/*
 * Turns a path the user typed into a full one by working on its text, without looking at the disk:
 * a leading '~' gives way to a home directory, a leading '/' leaves the path alone, and anything
 * else is joined to the start directory.
 */
#include "host/support/local_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace host_support {

namespace {

// The home directory "~" or "~name" names; empty when there is none.
std::string home_of(const std::string& name) {
    if (name.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home) return home;
    }
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = name.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found || !found->pw_dir) return std::string();
    return found->pw_dir;
}

}  // namespace

std::string absolute_from(const std::string& start, const std::string& path) {
    if (!path.empty() && path[0] == '~') {
        const std::size_t slash = path.find('/');
        // For "~user/x" the slash is at 5, so four characters from 1 give "user"; a bare "~" or
        // "~/x" gives an empty name.
        const std::string home = home_of(path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
        // With no home found, the word falls through and is read as an ordinary name below
        // `start`.
        if (!home.empty()) return slash == std::string::npos ? home : home + path.substr(slash);
    }
    if (!path.empty() && path[0] == '/') return path;
    return start + "/" + path;
}

}  // namespace host_support
