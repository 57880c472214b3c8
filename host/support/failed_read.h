// The question of a read that fails, as both programs ask it.
//
// The module asks on every failed read, with the disc's label alone: "insert the disc". The host
// knows more. Whoever reads a file for the user says so on the reading thread (`reading_scope`),
// and the host's ask() words the question from the drive's state: a disc taken out is asked
// for again (OK, Cancel); a disc that is in its drive but cannot be read offers Retry, and, in a
// copy of several files, Skip (this file) and Skip all. The answer heard by the read that asked,
// and by every read waiting on the same question, is taken by each for its own file. Once Skip
// all was answered, a later read of the same copy that fails while its disc is in gives its
// file up at once, without a question.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "host/support/shared_question.h"
#include "host/support/tree_path.h"

namespace host_support {

class drive_drawer;

// The file a thread reads for the user. Lives, at a fixed place, until the read is over.
struct reading {
    location from;                          // its place in the tree; empty: not known
    std::atomic<bool>* skip_all = nullptr;  // the copy's Skip all; null: no file may be skipped
    // What the answers made of it: given up with Skip or Skip all, or the copy given up.
    bool skipped = false;
    bool cancelled = false;
    // The changes of its drive's disc when it began (drive_drawer::disc_changes): one changed
    // since is a disc taken out, whatever is in the drive now.
    unsigned disc_changes = 0;
};

// While it lives, the calling thread reads `what`, from now; the one it read before comes back
// after.
class reading_scope {
public:
    explicit reading_scope(reading& what);
    ~reading_scope();
    reading_scope(const reading_scope&) = delete;
    reading_scope& operator=(const reading_scope&) = delete;

private:
    reading* before_;
};

// What the question of the read failing on the calling thread is to say.
struct read_question {
    // The disc is in its drive, yet the file cannot be read: Retry, not "insert the disc".
    bool unreadable = false;
    // Skip and Skip all are offered (a copy of several files).
    bool skippable = false;
    // For an unreadable disc: "D:/photos/a.png cannot be read from the disc in drive D:."
    std::string heading;
};

// The host's ask() for the read failing on the calling thread, but for the showing. `ask` hands
// the question to whoever shows it (the shared question, or `show` called at once) and gives the
// answer; `show` shows the question worded from `about` and waits for the answer. True to read
// again. Skip all is heard by the copy the moment it is chosen, and a read whose question comes
// after it is given up unasked while its disc is in (a disc taken out is asked for again).
using read_question_show = std::function<read_answer()>;
bool ask_for_read(const drive_drawer* drives, const std::function<read_answer(const read_question_show&)>& ask,
                  const std::function<read_answer(const read_question&)>& show);

}  // namespace host_support
