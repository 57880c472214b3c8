// The host's services on a console: the module's failure reports go to standard error, its
// questions are shown there and answered by a line of standard input.
#pragma once

#include "plugins/cdroms/interfaces.h"

namespace windows_host {

class console_host final : public cdroms::host {
public:
    void log(const char* text) override;
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    // The host has no catalogue: every text is shown as the module wrote it.
    const char* translate(const char* text) override { return text; }
    // OK for a line starting with "o" or "y" (either case); Cancel for anything else and when
    // there is nothing left to read, as without a console.
    bool ask(const char* question) override;

    // How many questions the user answered with Cancel: a read that fails without one was refused
    // by the module, not given up by the user.
    int cancelled() const { return cancelled_; }

private:
    int cancelled_ = 0;
};

}  // namespace windows_host
