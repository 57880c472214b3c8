// The drive namespace: a private temporary directory, entered as the working directory, whose
// entries "D:", "E:", ... the platform layer makes for the drives it attaches.
#pragma once

#include <string>

namespace host_support {

class drive_namespace {
public:
    // Makes the directory PROGRAM-XXXXXX under $TMPDIR (or /tmp), locked as a live program's
    // folder (live_folders.h), and enters it; `program`
    // also begins the one message the destructor may write. Throws std::system_error.
    explicit drive_namespace(std::string program);
    // Detaches every drive, goes back to the directory the program started in and removes the
    // namespace. Nothing else is ever removed: the directory is not emptied recursively.
    ~drive_namespace();
    drive_namespace(const drive_namespace&) = delete;
    drive_namespace& operator=(const drive_namespace&) = delete;

    const std::string& directory() const { return directory_; }
    // The working directory before the namespace was entered; local paths are read from it.
    const std::string& start_directory() const { return start_; }

private:
    std::string program_;
    std::string start_;
    std::string directory_;
    int lock_ = -1;  // the namespace itself, locked while the program lives
};

}  // namespace host_support
