#include "platform/linux/image_mount.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

#include "disc_format/container.h"
#include "platform/linux/internal.h"
#include "platform/linux/syscalls.h"
#include "platform/machine.h"

namespace platform::detail {
namespace {

constexpr const char* driver_name = "cdroms-imagefs";

// How long the driver may take to end once told to (to mount: as long as it reports progress,
// see driver_start).
constexpr int end_wait_ms = 5000;

// The most the driver's report (a label and the records of an image of tracks) is read of.
constexpr std::size_t report_limit = 4096 + 256 * 1024;

// The live mounts, for end_image_mounts_now(): fixed storage, read from a signal handler.
struct live_mount {
    volatile sig_atomic_t used;  // driver and mount_point hold a live mount's
    std::atomic<bool> claimed;   // taken by a mount being made: drives mount at once, each under its own lock
    pid_t driver;
    char mount_point[PATH_MAX];
};
constexpr int max_live = 32;
live_mount live[max_live];

// Forks, the child running `in_child` (which must not return), from a thread that lasts as long
// as the process: Linux sends a child's parent-death signal when the thread that forked it
// ends, and a driver must outlive a host's thread that mounted its image (a window's, which
// mounts off its own). The parent's errno after a failed fork is kept.
pid_t fork_lasting(const std::function<void()>& in_child) {
    struct lasting_thread {
        std::mutex lock;
        std::condition_variable changed;
        const std::function<void()>* asked = nullptr;
        pid_t forked = -1;
        int error = 0;
        bool answered = false;
        std::mutex one_at_a_time;
        pid_t process = ::getpid();  // the process it runs in
    };
    // Never destroyed: the thread waits on it until the process ends.
    static lasting_thread* const t = [] {
        auto* made = new lasting_thread;
        // It takes no signal of the process's: its mask is every signal, set before it starts.
        sigset_t all, before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        // Started with the object as its one argument, nothing else of it on the heap: a process
        // forked from this one, which has no such thread, holds nothing of it it cannot reach.
        pthread_t thread;
        const auto serve = [](void* state) -> void* {
            auto* const made = static_cast<lasting_thread*>(state);
            std::unique_lock<std::mutex> hold(made->lock);
            for (;;) {
                made->changed.wait(hold, [made] { return made->asked != nullptr; });
                const pid_t child = ::fork();
                if (child == 0) (*made->asked)();
                made->forked = child;
                made->error = errno;
                made->asked = nullptr;
                made->answered = true;
                made->changed.notify_all();
            }
        };
        if (::pthread_create(&thread, nullptr, serve, made) == 0)
            ::pthread_detach(thread);
        else
            made->process = 0;  // no thread to ask: every caller forks itself
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return made;
    }();
    // A process forked from the one that started the thread has no such thread (a fork copies
    // the forking thread alone), and may hold copies of its locks as they were: it forks here,
    // on its one thread, touching none of them.
    if (t->process != ::getpid()) {
        const pid_t child = ::fork();
        if (child == 0) in_child();
        return child;
    }
    std::lock_guard<std::mutex> mine(t->one_at_a_time);
    std::unique_lock<std::mutex> hold(t->lock);
    t->answered = false;
    t->asked = &in_child;
    t->changed.notify_all();
    t->changed.wait(hold, [] { return t->answered; });
    errno = t->error;
    return t->forked;
}

// A free slot of `live`, claimed for the caller; -1 when all are taken.
int claim_live_slot() {
    for (int slot = 0; slot < max_live; ++slot) {
        bool free = false;
        if (live[slot].claimed.compare_exchange_strong(free, true)) return slot;
    }
    return -1;
}

// A slot claimed while its mount is made, given back unless the mount came to be.
struct live_claim {
    int slot;
    bool kept = false;
    ~live_claim() {
        if (slot >= 0 && !kept) live[slot].claimed = false;
    }
};

void give_back(int slot) {
    live[slot].used = 0;
    live[slot].claimed = false;
}

void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// Waits up to `ms` for the child to end; true once it has (and it is reaped).
bool reaped_within(pid_t pid, int ms, int* status = nullptr) {
    for (int waited = 0;; waited += 5) {
        int s = 0;
        const pid_t r = ::waitpid(pid, &s, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            if (status) *status = s;
            return true;
        }
        if (waited >= ms) return false;
        pause_ms(5);
    }
}

// True while a file system other than the one of its parent is mounted at `path`.
bool mounted_at(const std::string& path) {
    struct stat here, parent;
    // ENOTCONN: a driver gone away.
    if (linux_calls::calls().fstatat(AT_FDCWD, path.c_str(), &here, 0) != 0) return errno == ENOTCONN;
    const std::string above = path.substr(0, path.rfind('/'));
    if (linux_calls::calls().fstatat(AT_FDCWD, above.empty() ? "/" : above.c_str(), &parent, 0) != 0) return false;
    return here.st_dev != parent.st_dev;
}

// The driver's program, beside this library (so in the build tree as installed), found before
// forking: the child only calls execv.
std::string find_driver() {
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&find_driver), &info) == 0 || !info.dli_fname) return std::string();
    std::string dir = info.dli_fname;
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    const std::string candidate = dir + "/" + driver_name;
    return ::access(candidate.c_str(), X_OK) == 0 ? candidate : std::string();
}

std::atomic<machine::image_progress_handler> progress_handler{nullptr};

// The driver's report "N MiB of its entries read", for the host's handler.
void report_mount_progress(const std::string& image, const std::string& progress) {
    const machine::image_progress_handler h = progress_handler.load();
    if (!h) return;
    std::uint64_t mib = 0;
    for (std::size_t i = 0; i < progress.size() && i < 19 && progress[i] >= '0' && progress[i] <= '9'; ++i)
        mib = mib * 10 + static_cast<std::uint64_t>(progress[i] - '0');
    h(image, mib);
}

long now_ms() {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Why `image` cannot be mounted, for the user.
[[noreturn]] void refuse(const std::string& image, const std::string& why) { throw machine::image_error(image + ": " + why); }

// An image's first bytes, for a look at what kind of image it is.
class file_bytes : public disc_format::source {
public:
    explicit file_bytes(int fd) : fd_(fd) {
        struct stat st;
        size_ = linux_calls::calls().fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        return at <= size_ && n <= size_ - at &&
               linux_calls::calls().pread(fd_, into, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }

private:
    int fd_;
    std::uint64_t size_;
};

}  // namespace

std::string why_no_disc(int image, const std::string& name) {
    record_source disc(image);
    const std::optional<medium_identity> found = identify_medium(disc);
    if (found && found->identified) return std::string();
    // An image of a CD's tracks (a sheet, a container, raw sectors), which the driver reads
    // through its table, whatever its first sectors look like as a file system's; or raw
    // sectors that hold no file system (an audio CD's) with their sheet beside them.
    file_bytes bytes(image);
    const std::size_t slash = name.rfind('/');
    if (disc_format::looks_like_tracks(bytes, slash == std::string::npos ? name : name.substr(slash + 1))) return std::string();
    struct stat st;
    for (const std::string& sheet : disc_format::sheets_for(name))
        if (linux_calls::calls().fstatat(AT_FDCWD, sheet.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) return std::string();
    if (found && !found->damage.empty()) return "cannot be mounted: " + found->damage;
    return "not a disc image (no ISO 9660 or UDF file system in it)";
}

image_mount::image_mount(const std::string& image, const std::string& mount_point)
    : image_(image), mount_point_(mount_point) {
    // Held from before the driver opens it: the file the driver reads, whatever is renamed
    // over its name later.
    image_file_ = linux_file(linux_calls::calls().open(image.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!image_file_.is_open()) refuse(image, std::strerror(errno));
    {
        struct stat st;
        if (linux_calls::calls().fstat(image_file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) refuse(image, "not a file");
        // What is on it is asked as of every disc: the driver reads its tree the same way.
        const std::string why = why_no_disc(image_file_.get(), image);
        if (!why.empty()) refuse(image, why);
    }
    const std::string program = find_driver();
    if (program.empty())
        refuse(image, std::string("cannot be mounted: the FUSE driver ") + driver_name + " is not installed beside the program");
    {
        const linux_file fuse(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
        if (!fuse.is_open()) refuse(image, std::string("cannot be mounted: FUSE cannot be used here (/dev/fuse: ") + std::strerror(errno) + ")");
    }
    const int slot = claim_live_slot();
    if (slot < 0) refuse(image, "cannot be mounted: too many images are mounted");
    live_claim claim{slot};
    if (mount_point.size() >= PATH_MAX) refuse(image, "cannot be mounted: the mount point's path is too long");
    if (::mkdir(mount_point.c_str(), 0700) != 0 && errno != EEXIST)
        refuse(image, "cannot be mounted: cannot make the mount point " + mount_point + ": " + std::strerror(errno));

    int err[2], out[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::rmdir(mount_point.c_str());
        refuse(image, std::string("cannot be mounted: ") + std::strerror(errno));
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(err[0]);
        ::close(err[1]);
        ::rmdir(mount_point.c_str());
        refuse(image, std::string("cannot be mounted: ") + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    // The mount is this program's alone, read through descriptors a file at a time: nothing of
    // it is kept by the kernel beside the image's own pages.
    const char* argv[] = {driver_name, "--direct", image.c_str(), mount_point.c_str(), nullptr};
    const pid_t child = fork_lasting([&] {
        // The driver ends with this process, whatever ends it, and in a session of its own, so
        // that no signal of this process's terminal (Ctrl-C, a hang-up) reaches it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);
        // Every signal reaches the driver, whatever the thread it was forked from took.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out[1], 1);  // the label it reads
        ::dup2(err[1], 2);
        // Nothing else of this process is the driver's: a pipe or socket it held open would
        // outlive this process's own use of it.
        ::close_range(3, ~0U, 0);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    });
    ::close(err[1]);
    ::close(out[1]);
    const linux_file errors(err[0]);
    const linux_file said(out[0]);
    if (child < 0) {
        ::rmdir(mount_point.c_str());
        refuse(image, std::string("cannot be mounted: ") + std::strerror(errno));
    }
    driver_ = child;
    driver_watch_ = linux_file(::pidfd_open(driver_, 0));
    // From here the driver runs: whatever goes wrong before it has mounted, it is ended here.
    try {
        wait_for_mount(errors.get(), said.get());
    } catch (...) {
        unmount();
        throw;
    }
    slot_ = slot;
    live[slot].driver = driver_;
    std::memcpy(live[slot].mount_point, mount_point.c_str(), mount_point.size() + 1);
    live[slot].used = 1;
    claim.kept = true;
}

void image_mount::wait_for_mount(int errors, int said) {
    ::fcntl(said, F_SETFL, O_NONBLOCK);
    ::fcntl(errors, F_SETFL, O_NONBLOCK);
    std::string report;
    const auto read_report = [&] {
        char buffer[4096];
        ssize_t n;
        while (report.size() < report_limit && (n = ::read(said, buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    };
    const std::string prefix = std::string(driver_name) + ": " + image_ + ": ";
    driver_start start(prefix, now_ms());
    const auto hear = [&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(errors, chunk, sizeof chunk)) > 0;) {
            const std::string before = start.progress();
            start.heard(std::string_view(chunk, static_cast<std::size_t>(n)), now_ms());
            if (start.progress() != before) report_mount_progress(image_, start.progress());
        }
    };
    for (;;) {
        read_report();
        hear();
        int status = 0;
        if (::waitpid(driver_, &status, WNOHANG) == driver_) {
            driver_ = -1;
            hear();
            // The driver says "cdroms-imagefs: IMAGE: why".
            std::string text = start.said();
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            const std::size_t nl = text.rfind('\n');
            std::string why = nl == std::string::npos ? text : text.substr(nl + 1);
            if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
            refuse(image_, "cannot be mounted: " + (why.empty() ? std::string(driver_name) + " failed" : why));
        }
        if (mounted_at(mount_point_)) {
            // Written before the driver mounts: there now, what it says of the image on its
            // standard error (the entries it lists as damaged, the track it serves); on its
            // standard output its label up to a NUL, and the records of an image of tracks after it.
            hear();
            const std::string text = start.said();
            static constexpr std::string_view damaged = "damaged: ";
            for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                if (text.compare(at, prefix.size(), prefix) != 0) continue;
                std::size_t from = at + prefix.size();
                if (text.compare(from, damaged.size(), damaged) == 0) from += damaged.size();
                diagnostics_.push_back(text.substr(from, nl - from));
            }
            read_report();
            const std::size_t nul = report.find('\0');
            label_ = report.substr(0, std::min<std::size_t>(nul, 4096));
            if (nul != std::string::npos) records_ = report.substr(nul + 1);
            return;
        }
        if (start.silent_too_long(now_ms()))
            refuse(image_, std::string("cannot be mounted: ") + driver_name + " said nothing for " +
                   std::to_string(driver_start::silence_ms / 1000) + " seconds" +
                   (start.progress().empty() ? std::string() : " (after " + start.progress() + ")"));
        pause_ms(5);
    }
}

image_mount::~image_mount() { unmount(); }

bool image_mount::driver_ended() {
    if (driver_ <= 0) return true;
    if (driver_watch_.is_open() && !doubted_) {
        pollfd watch = {driver_watch_.get(), POLLIN, 0};
        if (linux_calls::calls().poll(&watch, 1, 0) == 0) return false;
    }
    doubted_ = false;
    bool ended = ::waitpid(driver_, nullptr, WNOHANG) == driver_;
    // statfs always reaches the driver, where a stat may be answered from what the kernel keeps.
    struct statfs fs;
    if (!ended && ::statfs(mount_point_.c_str(), &fs) != 0) {
        // The image changed under the mount: the driver fails every read from then on, as a
        // medium taken out, and is ended as one (the mount taken away when this goes).
        if (errno == EIO) return true;
        if (errno == ENOTCONN) {
            // The connection is gone while the driver is still on its way out (or hangs
            // there): the medium is gone all the same; the driver is made sure of and reaped.
            ::kill(driver_, SIGKILL);
            reaped_within(driver_, end_wait_ms);
            ended = true;
        }
    }
    if (ended) {
        driver_ = -1;
        driver_watch_.reset();
        if (slot_ >= 0) give_back(slot_);
        slot_ = -1;
    }
    return ended;
}

void image_mount::unmount() noexcept {
    if (slot_ >= 0) give_back(slot_);
    slot_ = -1;
    if (driver_ > 0) {
        // Told to end, the driver takes its mount away lazily and ends; one that does not end
        // in time is killed, and its mount, left without a driver, is taken away here.
        ::kill(driver_, SIGTERM);
        if (!reaped_within(driver_, end_wait_ms)) {
            ::kill(driver_, SIGKILL);
            reaped_within(driver_, end_wait_ms);
        }
        driver_ = -1;
    }
    driver_watch_.reset();
    if (mounted_at(mount_point_) && ::umount2(mount_point_.c_str(), MNT_DETACH) != 0) {
        const pid_t helper = ::fork();
        if (helper == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("fusermount", "fusermount", "-u", "-z", "-q", mount_point_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (helper > 0) reaped_within(helper, end_wait_ms);
    }
    ::rmdir(mount_point_.c_str());
}

}  // namespace platform::detail

namespace platform::machine {

void set_image_progress_handler(image_progress_handler handler) { detail::progress_handler = handler; }

void end_image_mounts_now() noexcept {
    using namespace detail;
    for (live_mount& m : live) {
        if (m.used) ::kill(m.driver, SIGTERM);
    }
    for (live_mount& m : live) {
        if (!m.used) continue;
        reaped_within(m.driver, end_wait_ms);
        ::rmdir(m.mount_point);
        m.used = 0;
        m.claimed = false;
    }
}

}  // namespace platform::machine
