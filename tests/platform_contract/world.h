// The machine every contract case runs on. Each backend builds it by its own means; the cases
// see only system paths and the platform calls.
//
//   C:              a fixed disk
//   K:              a CD-ROM drive holding a disc labelled "DATA_01"
//   M:              a CD-ROM drive holding a disc without a label
//   N:              a CD-ROM drive holding a disc labelled "café 中"
//   Q:              no drive
//   \\server\share  a network share
//
// The discs and the share are directories underneath that the world can write, so that a case
// can lay out the files it reads. The disc in M: is empty and the one in N: holds only hidden
// entries; K: and N: hold two entries that fail the way a disc does when it goes wrong:
//
//   K:\unreadable.bin, N:\.unreadable   files that open, but every read of them fails
//   K:\unopenable                       a file that refuses to open for reading
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace contract {

class world {
public:
    world();
    ~world();
    world(const world&) = delete;
    world& operator=(const world&) = delete;

    // Fresh, empty directories of this case, as full system paths without a trailing '\':
    // one on the disc in K: ("K:\..."), one on the share ("\\server\share\...").
    const std::u16string& disc_dir() const;
    const std::u16string& share_dir() const;

    // Lays out files below those directories, by system path ('\' separators, no prefix, of
    // any length). write_file makes the file and writes `bytes` at `offset`, leaving a hole
    // before them.
    void make_directory(const std::u16string& path);
    void write_file(const std::u16string& path, std::string_view bytes, std::int64_t offset = 0);
    // Writes `bytes` at `offset` into a file write_file made, keeping the rest of it.
    void write_into(const std::u16string& path, std::string_view bytes, std::int64_t offset);
    void make_read_only(const std::u16string& path);
    void remove_file(const std::u16string& path);

    // Makes `directory` the current directory that relative paths are completed from.
    void enter(const std::u16string& directory);

private:
    struct state;
    std::unique_ptr<state> s_;
};

}  // namespace contract
