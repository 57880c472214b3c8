// What the shell's commands share: where the user is in the tree, the drives, the host, the
// streams they write to, and the way a failure is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/shell/console_host.h"
#include "host/support/drive_drawer.h"
#include "host/shell/report.h"
#include "host/support/status.h"
#include "host/support/tree.h"

namespace shell {

// The shell stands on the hosts' support: its names are the shell's too.
using namespace host_support;

struct session_settings {
    // Where the user started the program: local paths (cp's destination, insert's directory)
    // are read from there, never from the drive namespace.
    std::string start_directory;
    // Testing aid: once a cat or cp has read this many bytes of a file on a drive the program
    // attached, and more remain, that drive's disc is taken out, once per run.
    std::optional<std::uint64_t> eject_after_bytes;
    bool sync = false;          // --sync: every copy made durable before it takes its place
    unsigned jobs = 0;          // --jobs: files a copy copies at once (0: its own choice)
    bool progress_bar = false;  // standard error is a terminal
    bool interactive = false;   // the prompt is shown: error messages need no program name
};

struct shell_context {
    shell_context(const tree& t, console_host& h, drive_drawer& d, session_settings s, streams io)
        : items(t), host(h), drawer(d), settings(std::move(s)), io(io) {}

    const tree& items;
    console_host& host;
    drive_drawer& drawer;
    session_settings settings;
    streams io;
    location here;
    bool quit = false;
    bool ejected_for_test = false;
    const char* running = nullptr;  // the command that runs, named in its messages
    unsigned long log_seen = 0;     // the module's log lines when it began

    // Reports a failure of the running command and returns `status`.
    int fail(const std::string& message, int status = status_failed) const;
    // The arguments of a command that takes no options; false, reported, for one that looks
    // like an option ("-la"). "--" ends the options, so that "-x" may be a name after it.
    bool operands_only(const std::vector<std::string>& args, std::vector<std::string>& operands) const;
    // Reads `text` from where the user is; false, reported, when it names no place.
    bool resolve(const std::string& text, location& where) const;
    // The item at `text`; null, reported, when there is none.
    item_ptr find(const std::string& text, location& where) const;
    // A local path as the user typed it, made full.
    std::string local_path(const std::string& text) const;
};

using arguments = std::vector<std::string>;

}  // namespace shell
