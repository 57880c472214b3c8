#include "tests/host/program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace host_testing {

namespace {

using clock = std::chrono::steady_clock;

std::vector<std::string> environment(const run_options& how) {
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
    // The sanitizers' settings reach the program as they reach the tests.
    for (const char* name : {"HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    for (const auto& [name, value] : how.env) env[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The installed program where the user nobody can reach it: the build tree may lie below a
// directory only its owner may enter (a checkout in a mktemp directory), so the installed tree
// is copied once into a directory of its own that anyone may enter, and removed at exit.
std::string program_for_nobody() {
    namespace fs = std::filesystem;
    static const std::string copied = [] {
        std::string pattern = (fs::temp_directory_path() / "cdroms-shell-installed-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        const fs::path installed = fs::path(program()).parent_path().parent_path();
        fs::copy(installed, made, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        return (fs::path(made) / fs::path(program()).parent_path().filename() / fs::path(program()).filename()).string();
    }();
    return copied;
}

// Replaces the calling (child) process with the program at `path`; never returns.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& args, const run_options& how) {
    if (!how.directory.empty() && ::chdir(how.directory.c_str()) != 0) ::_exit(126);
    if (how.file_size_limit >= 0) {
        const struct rlimit limit = {static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    std::vector<std::string> env = environment(how);
    std::vector<std::string> words;
    if (how.as_nobody) words = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

int decode(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

std::string program() { return CDROMS_SHELL_PROGRAM; }

run_result run(const std::vector<std::string>& args, const run_options& how) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const bool output_read = !how.close_output && how.output_file.empty();
    if (!output_read) ::close(out[0]);
    if (!how.output_file.empty()) {
        ::close(out[1]);
        out[1] = ::open(how.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out[1] < 0) throw std::runtime_error("cannot make " + how.output_file);
    }
    const std::string path = how.as_nobody ? program_for_nobody() : program();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        exec_program(path, args, how);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    if (!how.input.empty() && ::write(in[1], how.input.data(), how.input.size()) < 0) {
        // The program may have ended without reading; its status tells.
    }
    ::close(in[1]);

    run_result result;
    std::vector<pollfd> fds;
    if (output_read) fds.push_back({out[0], POLLIN, 0});
    fds.push_back({err[0], POLLIN, 0});
    const clock::time_point deadline = clock::now() + std::chrono::seconds(60);
    while (!fds.empty() && clock::now() < deadline) {
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == err[0] ? result.err : result.out).append(buffer, static_cast<std::size_t>(n));
                ++i;
            } else {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (!fds.empty()) {
        ::kill(pid, SIGKILL);
        for (const pollfd& p : fds) ::close(p.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = decode(status);
    return result;
}

terminal_session::terminal_session(const std::vector<std::string>& args, const run_options& how) {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    const std::string path = how.as_nobody ? program_for_nobody() : program();
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) exec_program(path, args, how);
}

terminal_session::~terminal_session() {
    if (!ended_) {
        // Ended as a user's session ends, so that the program cleans up; killed if it will not.
        ::kill(pid_, SIGTERM);
        if (wait_exit(std::chrono::seconds(5)) == -1) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    ::close(fd_);
}

void terminal_session::type(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = ::write(fd_, keys.data() + done, keys.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

bool terminal_session::read_some(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO: the program closed the terminal
    pending_.append(buffer, static_cast<std::size_t>(n));
    transcript_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool terminal_session::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
    const clock::time_point deadline = clock::now() + timeout;
    for (;;) {
        const std::size_t at = pending_.find(text);
        if (at != std::string::npos) {
            last_seen_ = pending_.substr(0, at + text.size());
            pending_.erase(0, at + text.size());
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0 || !read_some(left)) return false;
    }
}

bool terminal_session::wait_for_keys(std::chrono::milliseconds timeout) {
    const clock::time_point deadline = clock::now() + timeout;
    for (;;) {
        termios modes{};
        if (::tcgetattr(fd_, &modes) == 0 && (modes.c_lflag & ICANON) == 0) return true;
        if (clock::now() >= deadline) return false;
        read_some(std::chrono::milliseconds(5));
    }
}

void terminal_session::signal(int sig) { ::kill(pid_, sig); }

void terminal_session::drain(clock::time_point deadline) {
    // The program has ended, but what it wrote last may still wait in the terminal: read until
    // the terminal says no one holds it any more (EIO), or the deadline for a descendant that
    // kept it open.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        pending_.append(buffer, static_cast<std::size_t>(n));
        transcript_.append(buffer, static_cast<std::size_t>(n));
    }
}

int terminal_session::wait_exit(std::chrono::milliseconds timeout) {
    if (ended_) return status_;
    const clock::time_point deadline = clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            status_ = decode(status);
            drain(deadline);
            return status_;
        }
        if (clock::now() >= deadline) return -1;
        // Keep the terminal drained so that the program never blocks writing to it.
        if (!read_some(std::chrono::milliseconds(50))) ::usleep(20000);
    }
}

}  // namespace host_testing
