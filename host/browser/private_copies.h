// The local copies the browser hands to other programs (a file opened with the desktop's
// application, files dragged out to a file manager): in one private directory of the
// program's, $TMPDIR/cdroms-browser-copies-XXXXXX, mode 0700 and of a name no one can guess,
// made when first needed and removed with everything in it when the program ends, by this
// object or, for a signal, by the clean-up registry.
#pragma once

#include <optional>
#include <string>

namespace browser {

class private_copies {
public:
    private_copies() = default;
    ~private_copies();
    private_copies(const private_copies&) = delete;
    private_copies& operator=(const private_copies&) = delete;

    // A new empty directory of its own inside the private one, for one hand-over, so that two
    // files of one name never meet; nullopt, with `error` set, when it cannot be made.
    std::optional<std::string> new_place(std::string& error);
    // The private directory; empty before the first place was asked for.
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    int lock_ = -1;  // the private directory, locked while the program lives
};

}  // namespace browser
