#include "host/support/failed_read.h"

#include "host/support/drive_drawer.h"
#include "host/support/module_texts.h"

namespace host_support {

namespace {

thread_local reading* reading_now = nullptr;

char drive_of(const reading& r) {
    return !r.from.empty() && r.from[0].size() == 2 && r.from[0][1] == ':' ? r.from[0][0] : 0;
}

// The drive of the file read on the calling thread when the disc it began on is in it; 0
// otherwise.
char drive_with_disc(const reading* r, const drive_drawer& drives) {
    const char letter = r ? drive_of(*r) : 0;
    if (!letter || drive_drawer::disc_changes(letter) != r->disc_changes) return 0;
    return drives.disc_in(letter) ? letter : 0;
}

}  // namespace

reading_scope::reading_scope(reading& what) : before_(reading_now) {
    what.disc_changes = drive_drawer::disc_changes(drive_of(what));
    reading_now = &what;
}

reading_scope::~reading_scope() { reading_now = before_; }

namespace {

// From the drive's state as `drives` holds it. A read whose drive is not known is taken for one
// whose disc went out: the module's own question, as it always was.
read_question question_for_read(const drive_drawer& drives) {
    const reading* r = reading_now;
    read_question q;
    const char letter = drive_with_disc(r, drives);
    if (!letter) return q;
    q.unreadable = true;
    q.skippable = r->skip_all != nullptr;
    q.heading = support_text("%1 cannot be read from the disc in drive %2.", location_text(r->from),
                             std::string(1, letter) + ":");
    return q;
}

// The answer for the read `r`, taken for its file: true to read again.
bool take_answer(reading* r, read_answer answer) {
    switch (answer) {
        case read_answer::retry: return true;
        case read_answer::skip:
        case read_answer::skip_all:
            // Where nothing may be skipped, the file is given up as a Cancel gives it up.
            if (r && r->skip_all) r->skipped = true;
            else if (r) r->cancelled = true;
            return false;
        case read_answer::cancel:
            if (r) r->cancelled = true;
            return false;
    }
    return false;
}

}  // namespace

bool ask_for_read(const drive_drawer* drives, const std::function<read_answer(const read_question_show&)>& ask,
                  const std::function<read_answer(const read_question&)>& show) {
    reading* r = reading_now;
    const bool skipping_all = r && r->skip_all && r->skip_all->load();
    if (skipping_all && drives && drive_with_disc(r, *drives)) return take_answer(r, read_answer::skip);
    const read_question about = drives ? question_for_read(*drives) : read_question();
    // Shown perhaps on another thread, while this one waits for the answer.
    const read_answer answer = ask([&] {
        if (about.skippable && r->skip_all->load()) return read_answer::skip;  // Skip all, chosen meanwhile
        const read_answer chosen = show(about);
        if (chosen == read_answer::skip_all && about.skippable) r->skip_all->store(true);
        return chosen;
    });
    return take_answer(r, answer);
}

}  // namespace host_support
