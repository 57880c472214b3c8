// What the tests of disc images compare: the listing of a tree (names, kinds, sizes, link
// targets, digests), as the image file system shows it, as a directory holds it, as 7-Zip and
// xorriso read the image, and as the writer of UDF images says it wrote it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "disc_format/disc_format.h"
#include "testing/udf_writer.h"

namespace image_testing {

// Files up to this size are compared by digest; bigger ones by size and sampled bytes.
constexpr std::uint64_t digest_limit = 64u << 20;

struct facts {
    char kind = 'f';  // f, d, l
    std::uint64_t size = 0;
    std::string target;
    std::uint64_t digest = 0;  // of a file up to digest_limit
    bool operator==(const facts& o) const {
        return kind == o.kind && (kind != 'f' || (size == o.size && digest == o.digest)) && (kind != 'l' || target == o.target);
    }
};
std::ostream& operator<<(std::ostream& out, const facts& f);

using listing = std::map<std::string, facts>;  // path below the root, '/' between names

// The tree below `root` on the system, links not followed.
listing walk(const std::string& root);

// The tree `entries` the writer of UDF images was given.
listing manifest(const std::vector<testing_support::udf_entry>& entries);

// The reader's best tree of `image`, read from the file.
disc_format::read_result read_image(const std::string& image, disc_format::volume& v);

// The reader's own tree of one side of `image`, read from the file.
listing read_side(const std::string& image, disc_format::side which, std::string* error = nullptr);

// What 7-Zip reads: names, kinds and sizes from its listing; digests of what it extracts to
// `scratch`, but for files over the digest limit. Empty with `error` set when it refuses.
listing seven_zip(const std::string& image, const std::string& scratch, std::string& error);

// What xorriso reads (ISO 9660 with Rock Ridge): its listing and what it extracts.
listing xorriso(const std::string& image, const std::string& scratch, std::string& error);

// `length` bytes at `at` of `path` on the system; "<failed: errno>" when they cannot be read.
std::string bytes_at(const std::string& path, std::uint64_t at, std::size_t length);

// The output of a shell command, and its status.
std::string output_of(const std::string& command, int* status = nullptr);
std::string quoted(const std::string& text);

// True in a build with a sanitizer, whose programs reserve far more address space than they use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// An image mounted through the image file system for as long as this lives; the file system
// given no more than `address_space` bytes of it, where that is not 0.
class mounted {
public:
    mounted(const std::string& image, const std::string& mount_point, std::uint64_t address_space = 0);
    ~mounted();
    mounted(const mounted&) = delete;
    mounted& operator=(const mounted&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_; }
    const std::string& label() const { return label_; }  // as the file system said it
    pid_t pid() const { return pid_; }

private:
    std::string root_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string error_;
    std::string label_;
};

}  // namespace image_testing
