#include "host/shell/progress.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

namespace shell {

std::string byte_text(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // 1016 MiB is shown as 0.99 GiB: a figure never grows to four digits before its unit changes.
    while (bytes >= 999.95 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", bytes, units[unit]);
    else
        std::snprintf(text, sizeof text, bytes < 0.995 ? "%.2f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

namespace {

std::string figures(std::uint64_t done, std::uint64_t total, double bytes_per_second) {
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%3d%%  %s / %s  %s/s", static_cast<int>(fraction * 100),
                  byte_text(static_cast<double>(done)).c_str(), byte_text(static_cast<double>(total)).c_str(),
                  byte_text(bytes_per_second).c_str());
    return numbers;
}

std::string bar(std::uint64_t done, std::uint64_t total, int width) {
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int filled = static_cast<int>(fraction * width);
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '.');
    return line + "]";
}

// "0:07", "1:02:03".
std::string duration_text(double seconds) {
    const long whole = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

volatile sig_atomic_t window_changed = 0;

void on_window_change(int) { window_changed = window_changed + 1; }

}  // namespace

std::string progress_line(std::uint64_t done, std::uint64_t total, double bytes_per_second, int width) {
    return bar(done, total, width) + " " + figures(done, total, bytes_per_second);
}

std::string progress_text(std::uint64_t done, std::uint64_t total, double bytes_per_second, double seconds,
                          int columns) {
    std::string text = figures(done, total, bytes_per_second) + "  " + duration_text(seconds);
    if (bytes_per_second > 0 && done < total)
        text += "  ETA " + duration_text(static_cast<double>(total - done) / bytes_per_second);
    const int room = columns - 1 - static_cast<int>(text.size()) - 3;  // "[", "] "
    if (room >= 10) return bar(done, total, std::min(room, 40)) + " " + text;
    if (static_cast<int>(text.size()) >= columns) text.resize(static_cast<std::size_t>(std::max(columns - 1, 0)));
    return text;
}

void watch_window_size() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_window_change;
    ::sigaction(SIGWINCH, &action, nullptr);
}

unsigned long window_changes() { return static_cast<unsigned long>(window_changed); }

int progress_bar::columns() const {
    if (columns_ == 0 || window_generation_ != window_changes()) {
        window_generation_ = window_changes();
        struct winsize size {};
        columns_ = ::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }
    return columns_;
}

progress_bar::progress_bar(std::FILE* out, std::uint64_t total) : out_(out), total_(total), started_(clock::now()) {}

void progress_bar::update(std::uint64_t done) {
    done_ = done;
    const clock::time_point now = clock::now();
    if (paused_) {
        paused_for_ += now - paused_at_;
        paused_ = false;
    }
    if (drawn_ && done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    draw();
}

void progress_bar::pause() {
    if (drawn_ && last_drawn_done_ != done_) draw();
    if (drawn_) std::fputc('\n', out_);
    drawn_ = false;
    if (!paused_) {
        paused_ = true;
        paused_at_ = clock::now();
    }
    std::fflush(out_);
}

void progress_bar::finish() {
    if (paused_) {
        paused_for_ += clock::now() - paused_at_;
        paused_ = false;
    }
    if (!drawn_ || last_drawn_done_ != done_) draw();
    std::fputc('\n', out_);
    drawn_ = false;
    std::fflush(out_);
}

void progress_bar::draw() {
    const clock::time_point now = clock::now();
    const double seconds = std::chrono::duration<double>(now - started_ - paused_for_).count();
    const double speed = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    std::fprintf(out_, "\r%s\x1b[K", progress_text(done_, total_, speed, seconds, columns()).c_str());
    std::fflush(out_);
    drawn_ = true;
    last_draw_ = now;
    last_drawn_done_ = done_;
}

}  // namespace shell
