// What the benchmarks share: a host that stays quiet, the listing directories, the plain
// listing that the module's listing is compared with, and the process's memory figures.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "plugins/cdroms/interfaces.h"

namespace bench {

// Translates nothing, gives up at every question and counts the lines it is asked to log (a
// benchmark that logs has gone wrong).
class quiet_host final : public cdroms::host {
public:
    void log(const char* text) override;
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return text; }
    bool ask(const char*) override { return false; }

    std::size_t logged = 0;
};

// The entry counts of the listing directories, and the name of the one of `n` entries.
extern const std::vector<std::size_t> listing_sizes;
std::string listing_directory_name(std::size_t n);

// Fills `directory` (made if missing) with `n` listed entries: files and some directories under
// names of mixed case and length, created in shuffled order, plus hidden entries that no
// listing shows. Nothing is done when a finished directory of that size is already there.
void make_listing_directory(const std::string& directory, std::size_t n);

// The plain listing: readdir, lstat of every entry by its full path, then the names sorted
// without regard to case. Hidden entries and "." and ".." are left out, as the module does.
struct plain_entry {
    std::string name;
    struct stat record;
};
std::vector<plain_entry> plain_listing(const std::string& directory);

// Runs a program with its output (and with `quiet_errors` its errors) thrown away; true when it
// ends with status 0.
bool run_quietly(const std::vector<std::string>& arguments, bool quiet_errors = false);

// The process's resident memory now and at its peak, in bytes (from /proc/self/status).
std::size_t resident_bytes();
std::size_t peak_resident_bytes();
// Starts the peak over from the present resident size; false where the system cannot.
bool reset_peak_resident();

}  // namespace bench
