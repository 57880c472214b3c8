#include "host/support/cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/machine.h"

namespace shell {

namespace {

volatile sig_atomic_t interrupt_seen = 0;

// Paths the handler may remove; a path is in use only while its flag is set.
char namespace_dir[PATH_MAX];
volatile sig_atomic_t namespace_set = 0;
char partial_file[PATH_MAX];
volatile sig_atomic_t partial_set = 0;

void on_interrupt(int) { interrupt_seen = 1; }

void on_ending(int sig) {
    if (partial_set) ::unlink(partial_file);
    // The images' mount points lie in the namespace: their drivers end before it goes.
    platform::machine::end_image_mounts_now();
    if (namespace_set) {
        const std::size_t length = std::strlen(namespace_dir);
        char entry[PATH_MAX + 4];
        std::memcpy(entry, namespace_dir, length);
        entry[length] = '/';
        entry[length + 2] = ':';
        entry[length + 3] = '\0';
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            entry[length + 1] = letter;
            ::unlink(entry);
        }
        ::rmdir(namespace_dir);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void copy_path(char* into, const std::string& path, volatile sig_atomic_t& flag) {
    flag = 0;
    if (path.size() >= PATH_MAX) return;
    std::memcpy(into, path.c_str(), path.size() + 1);
    flag = 1;
}

}  // namespace

void install_signal_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the user's answer ends when Ctrl-C is pressed.
    action.sa_handler = on_interrupt;
    ::sigaction(SIGINT, &action, nullptr);
    // Every signal that ends the program and may be caught, but for the faults a sanitizer or a
    // debugger must see as they are.
    action.sa_handler = on_ending;
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                          SIGSTKFLT, SIGXCPU})
        ::sigaction(sig, &action, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ::sigaction(sig, &action, nullptr);
    // A file grown past the limit (ulimit -f) is a write that fails with EFBIG: the copy is
    // given up as after any other write error.
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

bool interrupted() { return interrupt_seen != 0; }
void clear_interrupt() { interrupt_seen = 0; }

void remember_namespace(const std::string& directory) { copy_path(namespace_dir, directory, namespace_set); }
void forget_namespace() { namespace_set = 0; }

void remember_partial_file(const std::string& path) { copy_path(partial_file, path, partial_set); }
void forget_partial_file() { partial_set = 0; }

}  // namespace shell
