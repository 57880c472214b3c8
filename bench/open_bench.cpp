// Opening a file by UTF-8 path through open_utf8, beside open(2) of the same file and beside
// the runtime's _wopen given the already converted path: what the conversion adds to an open.
// Every iteration opens and closes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "platform/platform.h"
#include "utf8_file/utf8_file.h"

namespace bench {
namespace {

struct open_case {
    const char* name;
    std::string path;  // below the drive: the same text for the module and for Linux
};

// A short ASCII path, one with names outside ASCII, and one beyond 244 units, which goes to
// the system with the long-path prefix in front of its full path.
const std::vector<open_case>& cases() {
    static const std::vector<open_case> all = [] {
        const std::string long_name(50, 'L');
        std::string long_path = "docs";
        for (int i = 0; i < 5; ++i) long_path += "/" + long_name + std::to_string(i);
        long_path += "/file.txt";
        std::vector<open_case> made = {
            {"short", "docs/readme.txt"},
            {"non_ascii", "musique/\xc3\x89t\xc3\xa9 2026/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/chanson.txt"},
            {"long_prefixed", long_path},
        };
        const std::string disc = world().disc("open");
        for (const open_case& c : made) testing_support::machine_world::write_file(disc + "/" + c.path, "content\n");
        world().cdrom('G', disc, std::string("OPEN"));
        return made;
    }();
    return all;
}

std::string drive_path(const open_case& c) { return "G:/" + c.path; }

void plain_open(benchmark::State& state, std::size_t which) {
    const std::string path = drive_path(cases()[which]);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        ::close(fd);
    }
}

void runtime_wopen(benchmark::State& state, std::size_t which) {
    const std::string path = drive_path(cases()[which]);
    const utf8_file::wide_buffer converted = utf8_file::wide_path(path.c_str());
    for (auto _ : state) {
        const int fd = platform::_wopen(converted.data(), platform::_O_BINARY, 0);
        if (fd < 0) {
            state.SkipWithError("_wopen failed");
            break;
        }
        platform::_close(fd);
    }
}

void module_open(benchmark::State& state, std::size_t which) {
    const std::string path = drive_path(cases()[which]);
    for (auto _ : state) {
        const int fd = utf8_file::open_utf8(path.c_str(), platform::_O_BINARY);
        if (fd < 0) {
            state.SkipWithError("open_utf8 failed");
            break;
        }
        platform::_close(fd);
    }
}

[[maybe_unused]] const bool registered = [] {
    const char* const names[] = {"short", "non_ascii", "long_prefixed"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string suffix = std::string("/") + names[i];
        benchmark::RegisterBenchmark(("open/open(2)" + suffix).c_str(), plain_open, i);
        benchmark::RegisterBenchmark(("open/_wopen" + suffix).c_str(), runtime_wopen, i);
        benchmark::RegisterBenchmark(("open/open_utf8" + suffix).c_str(), module_open, i);
    }
    return true;
}();

}  // namespace
}  // namespace bench
