// Reading a file of a disc through the module's stream, block by block, beside lseek + read
// and pread of the same sizes on the same file. The file is read once first, so every
// benchmark reads from the page cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "plugins/cdroms/disc_stream.h"

namespace bench {
namespace {

constexpr std::uint32_t block = 2048;
constexpr std::uint64_t file_size = 16u << 20;
constexpr std::uint64_t blocks_in_file = file_size / block;

// The file, on the disc of drive D:, by its Linux path.
const std::string& stream_file() {
    static const std::string path = [] {
        const std::string directory = world().disc("stream");
        const std::string file = directory + "/stream.bin";
        std::vector<char> content(file_size);
        std::mt19937 random(7);
        for (char& c : content) c = static_cast<char>(random());
        testing_support::machine_world::write_file(file, std::string(content.data(), content.size()));
        world().cdrom('D', directory, std::string("STREAM"));
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, content.data(), content.size()) > 0) {}
        ::close(fd);
        return file;
    }();
    return path;
}

// One buffer for every benchmark, touched before the first of them: the three ways of reading
// then differ in nothing but the calls they make.
char* shared_buffer() {
    static char* const buffer = [] {
        auto* b = static_cast<char*>(std::aligned_alloc(4096, 512 * block));
        std::memset(b, 1, 512 * block);
        return b;
    }();
    return buffer;
}

// The next block to read: the file from its start to its end, then over again.
std::uint64_t advance(std::uint64_t at, std::uint32_t blocks) {
    at += blocks;
    return at + blocks > blocks_in_file ? 0 : at;
}

void module_stream(benchmark::State& state, std::uint32_t blocks) {
    stream_file();
    quiet_host host;
    auto* stream = new cdroms::disc_stream("D:/stream.bin", &host);
    stream->set_block_size(block);
    char* const buffer = shared_buffer();
    std::uint64_t at = 0;
    for (auto _ : state) {
        if (!stream->read(at, buffer, blocks)) {
            state.SkipWithError("the stream's read failed");
            break;
        }
        benchmark::ClobberMemory();
        at = advance(at, blocks);
    }
    stream->release();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * blocks * block);
}

int open_plain() {
    const int fd = ::open(stream_file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + stream_file());
    return fd;
}

void lseek_read(benchmark::State& state, std::uint32_t blocks) {
    const int fd = open_plain();
    char* const buffer = shared_buffer();
    std::uint64_t at = 0;
    for (auto _ : state) {
        if (::lseek(fd, off_t(at * block), SEEK_SET) < 0 || ::read(fd, buffer, std::size_t(blocks) * block) < 0) {
            state.SkipWithError("lseek + read failed");
            break;
        }
        benchmark::ClobberMemory();
        at = advance(at, blocks);
    }
    ::close(fd);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * blocks * block);
}

void plain_pread(benchmark::State& state, std::uint32_t blocks) {
    const int fd = open_plain();
    char* const buffer = shared_buffer();
    std::uint64_t at = 0;
    for (auto _ : state) {
        if (::pread(fd, buffer, std::size_t(blocks) * block, off_t(at * block)) < 0) {
            state.SkipWithError("pread failed");
            break;
        }
        benchmark::ClobberMemory();
        at = advance(at, blocks);
    }
    ::close(fd);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * blocks * block);
}

[[maybe_unused]] const bool registered = [] {
    // 2048 bytes one block at a time, 32 blocks at a time, and 1 MiB at a time.
    for (std::uint32_t blocks : {1u, 32u, 512u}) {
        const std::string size = "2048x" + std::to_string(blocks);
        benchmark::RegisterBenchmark(("stream/module/" + size).c_str(), module_stream, blocks);
        benchmark::RegisterBenchmark(("stream/lseek+read/" + size).c_str(), lseek_read, blocks);
        benchmark::RegisterBenchmark(("stream/pread/" + size).c_str(), plain_pread, blocks);
    }
    return true;
}();

}  // namespace
}  // namespace bench
