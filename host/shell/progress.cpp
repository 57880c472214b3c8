#include "host/shell/progress.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/support/sizes.h"
#include "host/support/text.h"

namespace shell {

using namespace host_support;

std::string byte_text(double bytes) { return size_text(bytes); }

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

namespace {

// The beginning of `text` that takes at most `columns` on the terminal, with "…" where it is cut;
// never cut inside a character.
std::string cut_to_width(const std::string& text, std::size_t columns) {
    if (display_width(text) <= columns) return text;
    if (columns == 0) return std::string();
    std::string kept;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        const std::string one = text.substr(i, next - i);
        const std::size_t width = display_width(one);
        if (used + width + 1 > columns) break;  // room for the "…"
        kept += one;
        used += width;
        i = next;
    }
    return kept + "…";
}

}  // namespace

std::string progress_text(std::uint64_t done, std::uint64_t total, double bytes_per_second, double seconds,
                          int columns, const std::string& name, const std::string& eta) {
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    // Each figure with its rank: on a narrow terminal the least needed ones are left out whole,
    // so that no figure is ever cut from its unit.
    struct field {
        std::string text;
        int rank;
    };
    std::vector<field> fields = {{percent, 0},
                                 {byte_text(static_cast<double>(done)) + " / " + byte_text(static_cast<double>(total)), 1},
                                 {byte_text(bytes_per_second) + "/s", 2},
                                 {duration_text(seconds), 4}};
    if (bytes_per_second > 0 && done < total)
        fields.push_back({eta + " " + duration_text(static_cast<double>(total - done) / bytes_per_second), 3});
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    // The file's name stays, cut if need be, while the percentage, the bytes and a few of its
    // characters fit; the bar takes what room is left.
    const std::size_t least_name = std::min<std::size_t>(display_width(name), 8);
    for (const bool with_name : {true, false}) {
        if (with_name && name.empty()) continue;
        for (int rank = 4; rank >= (with_name ? 1 : 0); --rank) {
            std::string text;
            for (const field& f : fields) {
                if (f.rank <= rank) text += (text.empty() ? "" : "  ") + f.text;
            }
            std::size_t width = display_width(text);
            if (width > room) continue;
            if (with_name) {
                if (width + 2 + least_name > room) continue;
                text += "  " + cut_to_width(name, room - width - 2);
                width = display_width(text);
            }
            const int bar_room = static_cast<int>(room) - static_cast<int>(width) - 3;  // "[", "] "
            if (bar_room >= 10) return bar(done, total, std::min(bar_room, 40)) + " " + text;
            return text;
        }
    }
    return std::string();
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

bool plain_terminal() {
    const char* term = std::getenv("TERM");
    return !term || !*term || std::strcmp(term, "dumb") == 0;
}

progress_bar::progress_bar(std::FILE* out, std::uint64_t total, std::string eta)
    : out_(out), total_(total), started_(clock::now()), eta_(std::move(eta)), plain_terminal_(shell::plain_terminal()) {}

void progress_bar::name(const std::string& shown) { name_ = shown; }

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
    drawn_width_ = 0;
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
    drawn_width_ = 0;
    std::fflush(out_);
}

void progress_bar::draw() {
    const clock::time_point now = clock::now();
    const double seconds = std::chrono::duration<double>(now - started_ - paused_for_).count();
    const double speed = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    const std::string line = progress_text(done_, total_, speed, seconds, columns(), name_, eta_);
    const std::size_t width = display_width(line);
    if (plain_terminal_) {
        // No escapes on a terminal that has none: blanks wipe what the last line left.
        std::fprintf(out_, "\r%s%s", line.c_str(), std::string(drawn_width_ > width ? drawn_width_ - width : 0, ' ').c_str());
    } else {
        std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    }
    drawn_width_ = width;
    std::fflush(out_);
    drawn_ = true;
    last_draw_ = now;
    last_drawn_done_ = done_;
}

}  // namespace shell
