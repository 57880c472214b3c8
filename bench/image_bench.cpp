// Copying a file of a disc image mounted in drive D: through the module's stream, beside cat of
// the same file through the same mount, and beside xorriso extracting it from the image without
// any mount. Each copy opens the file afresh, as cat does: the FUSE mount keeps no page cache
// across opens, so every copy goes through the driver.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "platform/machine.h"
#include "plugins/cdroms/disc_stream.h"
#include "testing/disc_images.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t file_size = 64u << 20;
constexpr std::uint32_t block = 2048;
constexpr std::uint32_t blocks_per_read = 512;  // 1 MiB, as a host copies

struct image_world {
    std::string image;
    std::string mounted_file;  // data/big.bin through the mount, by its Linux path
    std::string extracted;     // where xorriso writes its copy
    std::string missing;       // why the benchmarks cannot run; empty when they can
};

const image_world& images() {
    static const image_world w = [] {
        image_world made;
        made.missing = testing_support::fuse_missing();
        if (!made.missing.empty()) return made;
        const std::string tree = world().disc("image tree");
        testing_support::make_image_tree(tree, file_size);
        made.image = world().root() + "/bench.iso";
        testing_support::make_iso(tree, made.image, "BENCH");
        fs::remove_all(tree);
        platform::machine::attach_image_drive('I', made.image);
        made.mounted_file = world().root() + "/ns/I:/data/big.bin";
        made.extracted = world().root() + "/extracted.bin";
        return made;
    }();
    return w;
}

bool ready(benchmark::State& state) {
    if (images().missing.empty()) return true;
    state.SkipWithError(images().missing.c_str());
    return false;
}

void module_copy(benchmark::State& state) {
    if (!ready(state)) return;
    quiet_host host;
    std::vector<char> buffer(std::size_t(block) * blocks_per_read);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::uint64_t blocks = file_size / block;
    for (auto _ : state) {
        auto* stream = new cdroms::disc_stream("I:/data/big.bin", &host);
        stream->set_block_size(block);
        for (std::uint64_t at = 0; at < blocks; at += blocks_per_read) {
            if (!stream->read(at, buffer.data(), blocks_per_read) ||
                ::write(sink, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
                state.SkipWithError("the copy through the module failed");
                break;
            }
        }
        stream->release();
    }
    ::close(sink);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file_size));
}

void cat_copy(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!run_quietly({"cat", images().mounted_file})) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file_size));
}

void xorriso_extract(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        fs::remove(images().extracted);
        if (!run_quietly({"xorriso", "-osirrox", "on", "-indev", images().image, "-extract", "/data/big.bin",
                          images().extracted},
                         true)) {
            state.SkipWithError("xorriso -extract failed");
            break;
        }
    }
    fs::remove(images().extracted);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file_size));
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("image/module_copy", module_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/cat", cat_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/xorriso_extract", xorriso_extract)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace bench
