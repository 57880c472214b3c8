/*
 * Draws a progress bar over itself on one line. update() and finish() record progress and call
 * draw(), which takes the average speed since the start, less the time paused. drawn_ tells
 * whether the current line holds a bar, and so whether pause() must end it first.
 */
#include "host/progress.h"

#include <algorithm>

namespace shell {

std::string byte_text(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // 1536 becomes "1.5 KiB"; beyond TiB the number just grows.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", bytes, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

std::string progress_line(std::uint64_t done, std::uint64_t total, double bytes_per_second, int width) {
    // An empty file counts as complete, which also avoids dividing by zero, and the cap keeps the
    // count of dots from going negative.
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    // Rounded down: 50 of 200 at width 30 gives 7 marks, 23 dots and 25%.
    const int filled = static_cast<int>(fraction * width);
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '.');
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "] %3d%%  %s / %s  %s/s", static_cast<int>(fraction * 100),
                  byte_text(static_cast<double>(done)).c_str(), byte_text(static_cast<double>(total)).c_str(),
                  byte_text(bytes_per_second).c_str());
    return line + numbers;
}

progress_bar::progress_bar(std::FILE* out, std::uint64_t total) : out_(out), total_(total), started_(clock::now()) {}

void progress_bar::update(std::uint64_t done) {
    done_ = done;
    const clock::time_point now = clock::now();
    if (paused_) {
        paused_for_ += now - paused_at_;
        paused_ = false;
    }
    // The last update is drawn however soon it comes, as is the first after a pause.
    if (drawn_ && done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    draw();
}

void progress_bar::pause() {
    if (drawn_) std::fputc('\n', out_);
    drawn_ = false;
    // A second pause in a row keeps the first one's start, so no waiting time is lost.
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
    // Skips the drawing when the line already shows the final count.
    if (!drawn_ || last_drawn_done_ != done_) draw();
    std::fputc('\n', out_);
    drawn_ = false;
    std::fflush(out_);
}

void progress_bar::draw() {
    const clock::time_point now = clock::now();
    const double seconds = std::chrono::duration<double>(now - started_ - paused_for_).count();
    const double speed = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    // Returns to the start of the line and erases what a longer text left behind.
    std::fprintf(out_, "\r%s\x1b[K", progress_line(done_, total_, speed, 30).c_str());
    std::fflush(out_);
    drawn_ = true;
    last_draw_ = now;
    last_drawn_done_ = done_;
}

}  // namespace shell
