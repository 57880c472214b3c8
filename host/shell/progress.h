// A one-line progress bar on standard error: bytes done, percentage, speed, the time taken and
// the time left, fitted to the terminal's width (measured again when the window changes).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace shell {

// "1.5 MiB", "12 B", "0.99 GiB": never four digits before the point.
std::string byte_text(double bytes);

// The bar and the figures, `width` characters of bar included.
std::string progress_line(std::uint64_t done, std::uint64_t total, double bytes_per_second, int width);

// The whole line in at most `columns - 1` columns: the bar as wide as fits (none on a narrow
// terminal), the figures, the time left once a speed is known, the time taken, and the name of
// the file being copied. What does not fit is left out a whole figure at a time, and the name is
// cut with "…"; nothing is ever cut from its unit.
std::string progress_text(std::uint64_t done, std::uint64_t total, double bytes_per_second, double seconds,
                          int columns, const std::string& name = std::string());

// True when the terminal takes no escapes (TERM is dumb or unset).
bool plain_terminal();

class progress_bar {
public:
    using clock = std::chrono::steady_clock;

    progress_bar(std::FILE* out, std::uint64_t total);
    // Redraws now and then (never more than ten times a second), and always at the end.
    void update(std::uint64_t done);
    // Draws the true state and ends the bar's line so that something else can be written (a
    // question); time until the next update does not count in the speed.
    void pause();
    // Draws the last state and ends the line.
    void finish();
    // The file being copied, as shown (printable), named at the line's end.
    void name(const std::string& shown);

private:
    void draw();
    int columns() const;

    std::FILE* out_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    clock::time_point started_;
    clock::duration paused_for_{};
    clock::time_point paused_at_{};
    bool paused_ = false;
    bool drawn_ = false;
    clock::time_point last_draw_{};
    std::uint64_t last_drawn_done_ = 0;
    std::string name_;
    bool plain_terminal_;
    std::size_t drawn_width_ = 0;
    mutable int columns_ = 0;
    mutable unsigned long window_generation_ = 0;
};

// Counts the changes of the terminal's size (SIGWINCH) since the program started.
void watch_window_size();
unsigned long window_changes();

}  // namespace shell
