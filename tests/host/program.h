// Running the installed cdroms-shell as a user would: with arguments and standard input and a
// working directory, or at a terminal (a pseudo-terminal the test types into and reads).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace host_testing {

// The program under test, as installed.
std::string program();

struct run_result {
    int status = -1;      // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct run_options {
    std::string input;                        // standard input (a pipe)
    std::string directory;                    // working directory
    std::map<std::string, std::string> env;   // added to a small clean environment
    bool close_output = false;                // standard output is a pipe nobody reads
    std::string output_file;                  // standard output goes into this file, made anew
    bool as_nobody = false;                   // run as the unprivileged user nobody (setpriv)
    long file_size_limit = -1;                // ulimit -f, in bytes; -1: none
};

run_result run(const std::vector<std::string>& args, const run_options& how);

// The program at a terminal of 100 x 30.
class terminal_session {
public:
    terminal_session(const std::vector<std::string>& args, const run_options& how);
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    void type(const std::string& keys);
    // Waits until `text` appears in what the terminal showed after the last thing waited for;
    // false on timeout or when the program ended first. Everything seen up to and including
    // `text` is consumed.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the program reads the terminal a key at a time (its canonical mode off), as the
    // line editor does once it has taken the terminal: a control key typed before then is the
    // terminal's own (Ctrl-R reprints the line). What the program shows meanwhile is read on.
    bool wait_for_keys(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // What was consumed by the last wait_for, up to and including its text.
    const std::string& last_seen() const { return last_seen_; }
    // Everything the terminal showed so far.
    const std::string& transcript() const { return transcript_; }

    void signal(int sig);
    // Waits for the program to end and returns its status (as run_result::status).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    bool read_some(std::chrono::milliseconds timeout);
    // Reads what the ended program left in the terminal, up to its end.
    void drain(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::string transcript_;
    std::string last_seen_;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace host_testing
