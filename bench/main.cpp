// The benchmark program: Google Benchmark's own flags, plus
//   --data=DIR     where the listing directories live (made when missing; default: the run's
//                  temporary directory)
//   --sample=DIR   the sample disc that the whole host path walks (those benchmarks are left
//                  out without it)
//   --large=IMAGE  an image of very many entries, mounted and listed beside xorriso -find (those
//                  benchmarks are left out without it)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench/bench_world.h"

namespace bench {
namespace {

places given;
std::unique_ptr<testing_support::machine_world> the_world;

}  // namespace

const places& where() { return given; }

testing_support::machine_world& world() { return *the_world; }

void register_host_path_benchmarks();
void register_large_image_benchmarks();

}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0) {
            bench::given.data = fs::absolute(argv[i] + 7).string();
        } else if (std::strncmp(argv[i], "--large=", 8) == 0) {
            bench::given.large = fs::absolute(argv[i] + 8).string();
        } else if (std::strncmp(argv[i], "--sample=", 9) == 0) {
            bench::given.sample = fs::absolute(argv[i] + 9).string();
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    bench::the_world = std::make_unique<testing_support::machine_world>();
    if (bench::given.data.empty()) bench::given.data = bench::world().root() + "/listing";
    if (!bench::given.sample.empty()) bench::register_host_path_benchmarks();
    if (!bench::given.large.empty()) bench::register_large_image_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::the_world.reset();
    return 0;
}
