// The host's services for the module: a log, translations from a Qt catalogue, and questions
// asked on the terminal.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/support/failed_read.h"
#include "host/support/module_texts.h"
#include "host/support/shared_question.h"
#include "host/support/drive_drawer.h"
#include "plugins/cdroms/interfaces.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

class console_host final : public cdroms::host {
public:
    // `log` receives the module's log lines and is not owned (a file the program opened; null:
    // they are not kept). The terminal answers questions when `interactive` is true.
    console_host(std::FILE* log, bool interactive);
    ~console_host();
    console_host(const console_host&) = delete;
    console_host& operator=(const console_host&) = delete;

    // Serves translations from the compiled catalogue (.qm) at `path` from now on. False when it
    // cannot be read; the earlier catalogue, if any, stays.
    bool use_catalogue(const std::string& path);

    // The drives whose state the question of a failed read is worded from (not owned; null: every
    // failed read is asked as a disc taken out).
    void set_drives(const drive_drawer* drives) { drives_ = drives; }
    // Called before a question is shown (a progress bar ends its line there).
    std::function<void()> before_question;
    // A command typed at a question instead of an answer (the user putting a disc in, say).
    // Returns false when it is not a command that may run there.
    std::function<bool(const std::vector<std::string>&)> command_at_question;

    void log(const char* text) override;
    // How many lines the module logged so far, and the reason the last one gives ("bad
    // allocation"), empty when it gives none beyond a failure ("std::exception").
    unsigned long log_count() const { return log_count_; }
    std::string last_log_reason() const;
    void host_reserved_1() override;
    void host_reserved_2() override;
    // The text in the catalogue's language, or the text itself. The pointer stays valid for as
    // long as this host lives, whatever is asked later.
    const char* translate(const char* text) override;
    // Shows the question on standard error and waits for the answer on the terminal, in English
    // or the catalogue's words: OK or Cancel for a disc taken out; Retry, Skip, Skip all or
    // Cancel for a disc in its drive whose file cannot be read (failed_read.h). An empty line
    // shows the question again. Answers Cancel at once when there is no terminal, or when the
    // user interrupts or ends the input.
    bool ask(const char* question) override;
    // The one question of the reads that ask at once: a copy of several files shows it on its
    // own thread, and settles it when it stops.
    shared_question& question() { return question_; }

    // The shell's own text in the catalogue's language, or the text itself; "%1", "%2" and "%3"
    // in it become `first`, `second` and `third`.
    std::string shell_text(const char* text, const std::string& first = std::string(),
                           const std::string& second = std::string(), const std::string& third = std::string()) const;

    // Asks a question answered yes or no, as cp -i asks before replacing a file; no when there
    // is no terminal to answer on, or the input ends.
    bool confirm(const std::string& question);

private:
    struct file_closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::FILE* question_stream();
    read_answer ask_on_terminal(const char* question, const read_question& about);

    std::FILE* log_;
    bool interactive_;
    unsigned long log_count_ = 0;
    std::string last_log_;
    module_texts texts_;
    std::unique_ptr<std::FILE, file_closer> terminal_;
    shared_question question_;
    const drive_drawer* drives_ = nullptr;
};

// The context of the shell's own texts in the catalogues (the module's is catalogue_context).
inline constexpr const char* shell_catalogue_context = "cdroms-shell";

}  // namespace shell
