// A one-line progress bar on standard error: bytes done, percentage and speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace shell {

// "1.5 MiB", "12 B".
std::string byte_text(double bytes);

// The line the bar shows, `width` characters of bar included.
std::string progress_line(std::uint64_t done, std::uint64_t total, double bytes_per_second, int width);

class progress_bar {
public:
    using clock = std::chrono::steady_clock;

    progress_bar(std::FILE* out, std::uint64_t total);
    // Redraws now and then (never more than ten times a second), and always at the end.
    void update(std::uint64_t done);
    // Ends the bar's line so that something else can be written; time until the next update
    // does not count in the speed.
    void pause();
    // Draws the last state and ends the line.
    void finish();

private:
    void draw();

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
};

}  // namespace shell
