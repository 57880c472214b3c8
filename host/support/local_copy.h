// A copy into a local file that never destroys what it lands on.
//
// - A new name, or a regular file of the user's own with no other name: the bytes go to a
//   temporary file beside it, which takes its place (keeping its mode) only once the copy is
//   whole. For a new name that file has no name of its own (O_TMPFILE) where the file system
//   makes such files: it is given the destination's name once whole, only where nothing has it,
//   and nothing of it is left however the copy ends.
// - A regular file that is another user's or has other names (hard links): the copy is made
//   whole beside it first, and then written into the file itself, so that its owner, its mode
//   and its other names stay.
// - A symbolic link: the copy goes to the file it names, by the rules above.
// - Anything else (a device, a FIFO): written through as it is, never replaced.
// - A file the user may not write is refused ("Permission denied"), as for any program.
//
// This class is the one owner of the temporary file: however the copy ends, short of SIGKILL,
// the file goes (the signal handlers know of it too). Free of the toolkit and the terminal: it
// hears bytes and says what went wrong in words; a program shows them as it likes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/support/recorded_facts.h"

namespace host_support {

// The mode new files get is the user's umask, read once; a program (or a test) that changes its
// umask calls this so that the next copy reads it again.
void umask_changed();
// The user's umask, as read for the mode of new files.
mode_t user_umask();

// A name for a part being made beside `name`: ".NAME.cdroms-part-" and six letters or digits
// picked anew at each call, for the caller to make exclusively and pick again when taken.
std::string part_name(const std::string& name);

// Renames `from` to `to`, both in the directory open as `directory`, only where nothing has
// the name `to`: 0, or the error (EEXIST when something has it). Where the file system refuses
// RENAME_NOREPLACE, a file gets a second name (linkat, which never replaces) and loses the
// first; a directory takes the place of an empty directory made for it there just before,
// never of one that was there. The one rule every copy puts its work in place by.
int put_in_place_if_free(int directory, const std::string& from, const std::string& to);

// The renameat2 put_in_place_if_free asks first; a test puts in one that refuses the flag, as
// some file systems do.
extern int (*renameat2_call)(int, const char*, int, const char*, unsigned int);
// The fsync a copy is made durable with; a test counts its calls.
extern int (*fsync_call)(int);

class local_copy {
public:
    // What to do when the destination exists.
    enum class existing { replace, keep, ask };
    enum class opened { yes, refused, kept };

    local_copy() = default;
    // Gives up a copy that was not finished.
    ~local_copy();
    local_copy(const local_copy&) = delete;
    local_copy& operator=(const local_copy&) = delete;

    // Prepares a copy to `destination`, a full path the user wrote as `shown`; when it is a
    // directory, the copy goes into it as `name`. `refused`, with `error` set, when it cannot
    // be; `kept` when the destination exists and is to stay (`keep`, or `ask` answered no:
    // `confirm` hears the destination as shown).
    opened open(const std::string& destination, const std::string& shown, const std::string& name,
                std::string& error, existing when = existing::replace,
                const std::function<bool(const std::string&)>& confirm = nullptr);
    // The same for the entry `name` of the directory open as `directory` (a directory a tree
    // copy made and holds): nothing is reached by a path through it, so a directory on the way
    // swapped for a link meanwhile leads the copy nowhere else.
    opened open_at(int directory, const std::string& name, const std::string& shown, std::string& error,
                   existing when = existing::replace,
                   const std::function<bool(const std::string&)>& confirm = nullptr);

    // Whether a new file is written to the disk (fsync) before it takes its place. A copy that
    // replaces a file the user had always is, and one written into its destination; a new file
    // is not by default, as copying programs do not: after a power cut it may be there but
    // short or empty, while a copy that could not be finished is never in its place.
    void set_sync(bool every_file) { sync_ = every_file; }

    // What the disc records of the file, kept as `keep` says: a new file gets its mode (less
    // the umask; one replaced keeps its own), and every file written its times.
    void keep_recorded(const recorded_facts& facts, const preserved& keep) { recorded_ = {facts, keep}; }

    // The next bytes of the copy. False when they could not be written (write_failure says why).
    bool write(const char* data, std::size_t size);

    // Makes the copy whole and puts it in its place. False, with `error` set, when it cannot.
    bool finish(std::string& error);

    // Gives the copy up: the destination stays as it was (a device or FIFO keeps what it got).
    void abandon();

    // The destination as shown to the user, the name added when it was a directory.
    const std::string& shown() const { return shown_; }
    // "copy.bin: No space left on device; copy.bin was not written", once a write failed.
    std::string write_failure() const;
    // `why`, and what became of the destination.
    std::string failure(const std::string& why) const;

private:
    enum class landing { rename, in_place, through };
    // The file the copy lands on, and how; false with `error` set when it may not.
    bool choose_landing(const std::string& destination, const std::string& name, std::string& error);
    // A link at destination_ followed as the rules say; false with `error` set for one that
    // leads nowhere.
    bool resolve_link(std::string& error);
    // The rules above for `name_` in `directory_`, held already; the second with what fstatat
    // found of it (0, or its error).
    bool choose_landing_held(std::string& error);
    bool choose_landing_held(int found, const struct ::stat& st, std::string& error);
    bool hold_directory(std::string& error);
    opened opened_as(bool chosen, std::string& error, existing when,
                     const std::function<bool(const std::string&)>& confirm);
    // The finished copy's own name, as the user reads it.
    std::string kept_shown() const;
    bool begin(std::string& error);
    bool write_into_destination(int& error);

    std::string destination_;
    std::string shown_;
    int directory_ = -1;    // the destination's directory, held for the whole copy
    bool owns_directory_ = true;  // false where open_at's caller holds it
    std::string name_;      // the destination's name in it
    std::string temporary_; // the part file's name in it
    int remembered_ = -1;   // its slot in the clean-up registry
    int fd_ = -1;
    bool unnamed_ = false;  // fd_ is a file made without a name (O_TMPFILE), named once whole
    int into_ = -1;         // the file written in place, opened and checked at the start
    struct {
        dev_t device = 0;
        ino_t inode = 0;
    } file_;
    landing landing_ = landing::rename;
    bool existed_ = false;
    bool through_link_ = false;
    bool sync_ = false;  // written through the user's link to a file that is not regular
    mode_t mode_ = 0;
    struct kept {
        recorded_facts facts;
        preserved keep;
    };
    std::optional<kept> recorded_;
    std::uint64_t written_ = 0;
    int write_errno_ = 0;
};

}  // namespace host_support
