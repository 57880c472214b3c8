#include "host/support/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/support/bounds.h"
#include "platform/machine.h"

namespace host_support {

namespace {

// Lock-free, so that the handler may read them whichever thread was writing.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> interrupt_seen{false};

// Paths the handler may remove; a path is in use only while its flag is set.
struct remembered {
    char path[PATH_MAX];
    std::atomic<bool> set{false};
};
remembered namespace_dir;
remembered private_directory;

// A name in a directory held open. A slot is taken by one thread at a time (`taken`); the
// handler reads only the name's own flag.
struct partial {
    std::atomic<bool> taken{false};
    std::atomic<int> directory{-1};
    remembered name;
};
partial partial_files[partial_slots];
partial partial_directories[partial_slots];

// Whether two directories lie on one mount: by the mount's own number where Linux gives it
// (5.8), which tells a bind mount of the same file system apart, else by the device.
bool same_mount(int a, int b) {
    struct ::statx sa, sb;
    if (::statx(a, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sa) != 0 ||
        ::statx(b, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sb) != 0)
        return false;
    if ((sa.stx_mask & STATX_MNT_ID) && (sb.stx_mask & STATX_MNT_ID)) return sa.stx_mnt_id == sb.stx_mnt_id;
    return sa.stx_dev_major == sb.stx_dev_major && sa.stx_dev_minor == sb.stx_dev_minor;
}

// Everything inside the directory `name` of `parent`, then the directory itself: with
// getdents64, which takes no memory of the process's allocator. Gives up below deepest_walk.
// True when it went.
bool remove_tree_at(int parent, const char* name, std::size_t depth) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ::unlinkat(parent, name, 0) == 0;
    if (!same_mount(parent, fd)) {
        // Something mounted there is not ours to empty (and cannot be removed while mounted).
        ::close(fd);
        return false;
    }
    // A copy's directory given the disc's read-only mode already is emptied all the same.
    struct ::stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, st.st_mode | S_IRWXU);
    // As the kernel lays out each entry.
    struct entry {
        unsigned long long inode;
        long long offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(entry) char buffer[1024];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bool removed = false;
        for (long at = 0; at < got;) {
            const entry* e = reinterpret_cast<const entry*>(buffer + at);
            at += e->length;
            if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
            // A file system that does not say an entry's type is asked by the open.
            const bool maybe_directory = e->type == DT_DIR || e->type == DT_UNKNOWN;
            if (maybe_directory && depth < deepest_walk ? remove_tree_at(fd, e->name, depth + 1)
                                                        : ::unlinkat(fd, e->name, 0) == 0)
                removed = true;
        }
        // Entries went while the directory was read: read what is left from its start. What
        // cannot be removed is passed over, so this ends.
        if (removed) ::lseek(fd, 0, SEEK_SET);
    }
    ::close(fd);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

void on_interrupt(int) { interrupt_seen = true; }

void on_ending(int sig) {
    for (const partial& p : partial_files)
        if (p.name.set) ::unlinkat(p.directory, p.name.path, 0);
    for (const partial& p : partial_directories)
        if (p.name.set) remove_tree_at(p.directory, p.name.path, 0);
    if (private_directory.set) remove_tree_at(AT_FDCWD, private_directory.path, 0);
    // The images' mount points lie in the namespace: their drivers end before it goes.
    platform::machine::end_image_mounts_now();
    if (namespace_dir.set) {
        const std::size_t length = std::strlen(namespace_dir.path);
        char entry[PATH_MAX + 4];
        std::memcpy(entry, namespace_dir.path, length);
        entry[length] = '/';
        entry[length + 2] = ':';
        entry[length + 3] = '\0';
        for (int drive = 0; drive < drive_count; ++drive) {
            entry[length + 1] = static_cast<char>(first_drive_letter + drive);
            ::unlink(entry);
        }
        ::rmdir(namespace_dir.path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void remember(remembered& into, const std::string& path) {
    into.set = false;
    if (path.size() >= PATH_MAX) return;
    std::memcpy(into.path, path.c_str(), path.size() + 1);
    into.set = true;
}

}  // namespace

void install_signal_handlers(ctrl_c interrupt) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the user's answer ends when Ctrl-C is pressed.
    action.sa_handler = interrupt == ctrl_c::interrupts_the_command ? on_interrupt : on_ending;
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

bool interrupted() { return interrupt_seen; }
void clear_interrupt() { interrupt_seen = false; }

void remember_namespace(const std::string& directory) { remember(namespace_dir, directory); }
void forget_namespace() { namespace_dir.set = false; }

namespace {

int remember_partial(partial (&slots)[partial_slots], int directory, const std::string& name) {
    for (int i = 0; i < partial_slots; ++i) {
        bool free = false;
        if (!slots[i].taken.compare_exchange_strong(free, true)) continue;
        slots[i].directory = directory;
        remember(slots[i].name, name);
        return i;
    }
    return -1;
}

void forget_partial(partial (&slots)[partial_slots], int remembered) {
    if (remembered < 0 || remembered >= partial_slots) return;
    slots[remembered].name.set = false;
    slots[remembered].taken = false;
}

}  // namespace

int remember_partial_file(int directory, const std::string& name) {
    return remember_partial(partial_files, directory, name);
}
void forget_partial_file(int remembered) { forget_partial(partial_files, remembered); }

int remember_partial_directory(int directory, const std::string& name) {
    return remember_partial(partial_directories, directory, name);
}
void forget_partial_directory(int remembered) { forget_partial(partial_directories, remembered); }

bool remove_tree(int parent, const std::string& name) { return remove_tree_at(parent, name.c_str(), 0); }

void remember_private_directory(const std::string& path) { remember(private_directory, path); }
void forget_private_directory() { private_directory.set = false; }

}  // namespace host_support
