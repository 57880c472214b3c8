// A copy into a local file, made so that nothing is lost when it fails: the bytes go to a
// temporary file beside the destination, which takes the destination's place only once the
// copy is whole. This class is the one owner of that temporary file: however the copy ends,
// short of SIGKILL, the file goes (the signal handlers know of it too).
//
// Free of the toolkit and the terminal: it hears bytes and says what went wrong in words; a
// program shows those words as it likes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace shell {

class local_copy {
public:
    local_copy() = default;
    // Gives up a copy that was not finished.
    ~local_copy();
    local_copy(const local_copy&) = delete;
    local_copy& operator=(const local_copy&) = delete;

    // Prepares a copy to `destination`, a full path the user wrote as `shown`; when it is a
    // directory, the copy goes into it as `name`. False, with `error` set, when it cannot be.
    bool open(const std::string& destination, const std::string& shown, const std::string& name, std::string& error);

    // The next bytes of the copy. False when they could not be written (write_failure says why).
    bool write(const char* data, std::size_t size);

    // Makes the copy whole and puts it in its place. False, with `error` set, when it cannot;
    // the destination is then as it was.
    bool finish(std::string& error);

    // Gives the copy up: the destination stays as it was.
    void abandon();

    // The destination as shown to the user, the name added when it was a directory.
    const std::string& shown() const { return shown_; }
    // "copy.bin: No space left on device; copy.bin was not written", once a write failed.
    std::string write_failure() const;
    // `why`, and what became of the destination.
    std::string failure(const std::string& why) const;

private:
    std::string destination_;
    std::string shown_;
    std::string temporary_;
    int fd_ = -1;
    bool existed_ = false;
    mode_t mode_ = 0;
    int write_errno_ = 0;
};

}  // namespace shell
