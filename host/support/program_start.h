// How a host program starts, the same for the shell and the browser: the clean-up registry
// first, then everything the options name checked before anything is made (the language and
// its catalogues, the discs, the log, the module's path), then the drive namespace, the
// drives and the module, made in that order and ended in the other.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "host/support/cleanup.h"
#include "host/support/drive_drawer.h"
#include "host/support/drive_namespace.h"
#include "host/support/options.h"
#include "host/support/outcome.h"

namespace host_support {

// Who is starting.
struct program {
    std::string name;                     // "cdroms-shell": the start of its messages, its namespace
    std::vector<std::string> catalogues;  // the catalogues it shows texts from, its own last
    ctrl_c interrupt = ctrl_c::interrupts_the_command;
};

// What the options ask for, checked, before anything is made.
class start_plan {
public:
    start_plan() = default;
    ~start_plan();
    start_plan(const start_plan&) = delete;
    start_plan& operator=(const start_plan&) = delete;

    std::string here;                // the working directory the program started in
    std::vector<disc_option> discs;  // their paths full and normal
    std::string language;            // --lang, or the locale's (which nothing may translate)
    // One for each of the program's catalogues, in its order: the file, empty for English;
    // nullopt when nothing translates the language (quietly English, the locale having asked).
    std::vector<std::optional<std::string>> catalogues;
    std::string module_path;
    // The --log file, opened for appending; null without one.
    std::FILE* log() const { return log_; }

private:
    friend outcome plan_start(const program&, const options&, start_plan&);
    std::FILE* log_ = nullptr;
};

// The support's messages in the language the command line asks for (its --lang, before anything
// that cannot be read) or else the locale, from the module's catalogue beside the program: what
// a program does first, so that its usage errors and its help are in that language too.
// Quietly English where nothing translates it.
void speak_language_asked(const std::vector<std::string>& args);

// The language `args` name with --lang before the first that is no option or cannot be read;
// empty when they name none.
std::string language_asked(const std::vector<std::string>& args);

// Installs the program's signal handlers and reads `opts` into `plan`: a `usage` failure for a
// disc or a language that cannot be, a `setup` failure for a log that cannot be opened.
outcome plan_start(const program& who, const options& opts, start_plan& plan);

// The drive namespace, the drives and their discs, and the module, for as long as it lives.
class started_host {
public:
    // Makes them as `plan` says; the machine's own drives too when `opts` does not leave them
    // out, which, when they cannot be read, are left out with a warning on standard error.
    // Throws std::exception, saying what could not be made.
    started_host(const program& who, const options& opts, const start_plan& plan);

    const drive_namespace& space() const { return space_; }
    drive_drawer& drawer() { return drawer_; }
    const module_loader::loaded_module& module() const { return *module_; }

private:
    drive_namespace space_;
    drive_drawer drawer_;
    std::optional<module_loader::loaded_module> module_;  // made last, so ended first
};

}  // namespace host_support
