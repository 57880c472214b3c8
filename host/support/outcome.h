// What came of an operation: done, or a failure of a kind, with the words that say it. Callers
// decide what follows (an exit status, stopping a copy, asking again) by the kind, never by
// the words, which are the user's to read and may be reworded at will.
#pragma once

#include <string>
#include <utility>

#include "host/support/status.h"

namespace host_support {

enum class failure_kind {
    none,         // done
    failed,       // the operation could not be done: the text says why
    unopened,     // the file could not be opened: the system may say why
    interrupted,  // the user stopped it (Ctrl-C, Cancel)
    not_written,  // what was read could not be written out: the writer knows why
    usage,        // the user asked for what cannot be (an option, an argument)
    setup,        // the program could not make what it stands on (the namespace, the module)
};

class [[nodiscard]] outcome {
public:
    // Done.
    outcome() = default;
    outcome(failure_kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    static outcome failure(std::string text) { return {failure_kind::failed, std::move(text)}; }

    bool done() const { return kind_ == failure_kind::none; }
    failure_kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

private:
    failure_kind kind_ = failure_kind::none;
    std::string text_;
};

// The exit status a program ends with after `o`.
inline int status_of(const outcome& o) {
    switch (o.kind()) {
        case failure_kind::none: return status_ok;
        case failure_kind::interrupted: return status_interrupted;
        case failure_kind::usage: return status_usage;
        case failure_kind::setup: return status_setup;
        default: return status_failed;
    }
}

}  // namespace host_support
