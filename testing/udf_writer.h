// A writer of UDF images for tests: the revisions and layouts no packaged tool writes with
// content (1.02 to 2.60, metadata partitions, blocks of 512 to 4096 bytes, files over 4 GiB,
// allocation continued in extents of its own, data embedded in entries), written sparse, so
// that a file of 4.5 GiB costs only the bytes it holds. What it put in is its manifest: the
// tests check a reader against what was written, not only against another reader.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A file's bytes: `size` bytes, zeros but for the islands (offset, bytes).
struct udf_content {
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, std::string>> islands;
    static udf_content of(std::string bytes) {
        udf_content c;
        c.size = bytes.size();
        if (!bytes.empty()) c.islands.emplace_back(0, std::move(bytes));
        return c;
    }
    // The byte at `at`.
    char at(std::uint64_t at) const;
};

struct udf_entry {
    enum kind_t { file, directory, symlink } kind = file;
    udf_entry() = default;
    udf_entry(kind_t k, std::string p, udf_content c = udf_content(), std::string t = std::string())
        : kind(k), path(std::move(p)), content(std::move(c)), target(std::move(t)) {}
    std::string path;    // UTF-8, '/' between names, no leading '/'
    udf_content content; // a file's
    std::string target;  // a link's
    bool embedded = false;  // the file's bytes recorded in its entry
    int mode = -1;          // a file's permission bits; -1: 0644
    std::string recorded_name;  // the identifier as recorded (CS0), where it is no name of a path
    bool hidden = false;        // its identifier says the entry is hidden
    std::uint32_t uid = 0xFFFFFFFF, gid = 0xFFFFFFFF;  // a file's owner; none recorded by default
};

struct udf_layout {
    unsigned revision = 0x0201;  // 0x0102, 0x0150, 0x0201, 0x0250, 0x0260
    std::uint32_t block = 2048;
    bool metadata = false;       // a metadata partition holds the entries and directories
    // A sparable partition (not with metadata) whose first packet of 32 blocks, holding the file
    // set and the root, is spared: its blocks lie in a spare area after the partition, and junk
    // stands where they would be without the sparing table.
    bool sparable = false;
    // A virtual partition (1.50 and later, not with metadata or sparing): entries and directories
    // at virtual addresses that the VAT, in the last block written, maps to physical blocks in
    // the reverse order; the files' bytes in the physical partition.
    bool vat = false;
    // The first file not embedded is recorded twice with strategy 4096: an older entry of other
    // bytes where its identifier points, and an indirect entry after it naming the current one.
    bool rewritten = false;
    // A file's extents that hold no island are recorded as neither allocated nor recorded: holes,
    // which read as zeros.
    bool holes = false;
    std::string label = "UDF_TEST";
    // Allocation descriptors kept in a file's entry; more go to allocation extents.
    unsigned ads_in_entry = 64;
};

// Writes `entries` (parents before children; directories implied by paths are made) as a UDF
// image at `image`. Throws std::runtime_error when it cannot.
void write_udf_image(const std::string& image, const udf_layout& layout, std::vector<udf_entry> entries);

// 64-bit FNV-1a of bytes, the digest the manifests and the readers' outputs are compared by.
std::uint64_t digest(const std::string& bytes);
std::uint64_t digest_of(const udf_content& content);

}  // namespace testing_support
