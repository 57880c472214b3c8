// Copying a 1 GiB file of a disc image mounted in drive I: through the module's stream, beside
// cat of the same file through the same mount, xorriso extracting it from the image without any
// mount, and cat of the whole image file from the page cache. And listing an image of 10,000
// files: mounted afresh and listed with ls -lR, beside xorriso listing it with its attributes;
// and an image of a million entries (--large) read whole at its mount, beside xorriso -find.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <cstdint>
#include <cstdio>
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

constexpr std::size_t file_size = std::size_t(1) << 30;
constexpr int listed_directories = 100, listed_files = 100;  // 10,000 files
constexpr std::uint32_t block = 2048;
constexpr std::uint32_t blocks_per_read = 512;  // 1 MiB, as a host copies

struct image_world {
    std::string image;
    std::string mounted_file;  // data/big.bin through the mount, by its Linux path
    std::string extracted;     // where xorriso writes its copy
    std::string missing;       // why the benchmarks cannot run; empty when they can
    std::string many;          // an image of 10,000 files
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
        const std::string files = world().disc("many files");
        for (int d = 0; d < listed_directories; ++d) {
            const std::string dir = files + "/directory " + std::to_string(d);
            fs::create_directories(dir);
            for (int f = 0; f < listed_files; ++f) std::ofstream(dir + "/file " + std::to_string(f) + ".txt") << f;
        }
        made.many = world().root() + "/many.iso";
        testing_support::make_iso(files, made.many, "MANY");
        fs::remove_all(files);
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

void cat_image(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!run_quietly({"cat", images().image})) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(images().image)));
}

// Starts the image file system on `image` at `mount_point` and waits until it has mounted it
// (its tree read); its process, to be ended by the caller.
pid_t mount_image(const std::string& image, const std::string& mount_point) {
    const pid_t fs_pid = ::fork();
    if (fs_pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);  // where it says the label
        ::dup2(null, 2);  // where it reports progress
        ::execl(CDROMS_IMAGEFS, "cdroms-imagefs", image.c_str(), mount_point.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string above_it = mount_point.substr(0, mount_point.rfind('/'));
    struct stat here, above;
    while (::stat(mount_point.c_str(), &here) != 0 || ::stat(above_it.c_str(), &above) != 0 || here.st_dev == above.st_dev) {
        if (::waitpid(fs_pid, nullptr, WNOHANG) == fs_pid) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return fs_pid;
}

// Mounts the image of many files with the image file system, lists it, and unmounts it.
void ls_many(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string mount_point = world().root() + "/many-mnt";
    fs::create_directories(mount_point);
    for (auto _ : state) {
        const pid_t fs_pid = mount_image(images().many, mount_point);
        const bool listed = fs_pid > 0 && run_quietly({"ls", "-lR", mount_point});
        if (fs_pid > 0) {
            ::kill(fs_pid, SIGTERM);
            ::waitpid(fs_pid, nullptr, 0);
        }
        if (!listed) {
            state.SkipWithError("ls -lR failed");
            break;
        }
    }
}

// The entries of the large image, as xorriso counts them (its -find prints one line an entry).
double large_entries() {
    static const double n = [] {
        const std::string command = "xorriso -indev " + testing_support::quoted(where().large) + " -find / 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return 0.0;
        double lines = 0;
        for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
        ::pclose(out);
        return lines;
    }();
    return n;
}

// The image of very many entries read whole: from the start of the image file system to the
// first listing of its root (the tree is read before it mounts), the image in the page cache.
void list_large(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string mount_point = world().root() + "/large-mnt";
    fs::create_directories(mount_point);
    run_quietly({"cat", where().large});  // into the page cache
    for (auto _ : state) {
        const pid_t fs_pid = mount_image(where().large, mount_point);
        bool listed = fs_pid > 0;
        if (listed) {
            std::error_code ec;
            listed = fs::directory_iterator(mount_point, ec) != fs::directory_iterator() && !ec;
        }
        state.PauseTiming();
        if (fs_pid > 0) {
            ::kill(fs_pid, SIGTERM);
            ::waitpid(fs_pid, nullptr, 0);
        }
        state.ResumeTiming();
        if (!listed) {
            state.SkipWithError("the large image was not mounted and listed");
            break;
        }
    }
    state.counters["entries"] = large_entries();
}

void xorriso_find_large(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!run_quietly({"xorriso", "-indev", where().large, "-find", "/"}, true)) {
            state.SkipWithError("xorriso -find failed");
            break;
        }
    }
    state.counters["entries"] = large_entries();
}

void xorriso_ls_many(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) {
        if (!run_quietly({"xorriso", "-indev", images().many, "-find", "/", "-exec", "lsdl", "--"}, true)) {
            state.SkipWithError("xorriso -find failed");
            break;
        }
    }
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("image/module_copy", module_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/cat", cat_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/xorriso_extract", xorriso_extract)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/cat_image", cat_image)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/ls_10000", ls_many)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/xorriso_ls_10000", xorriso_ls_many)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace

void register_large_image_benchmarks() {
    benchmark::RegisterBenchmark("image/list_large", list_large)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("image/xorriso_find_large", xorriso_find_large)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace bench
