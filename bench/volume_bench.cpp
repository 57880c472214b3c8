// What a disc's identity costs: the shell's ls of a directory (which opens every file for its
// size, so every open and every look at the volume) beside its tree of the same directory
// (which opens nothing), on an image of 100,000 files and on a directory disc of as many; and ls of an image whose UDF structures
// chain without end beside ls of the same image without them. Whole processes, each mounting
// its image, as a user runs them.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "platform/machine.h"
#include "testing/disc_images.h"
#include "testing/udf_images.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t many = 100000;

struct volume_world {
    std::string many_image;  // 100,000 files in /many
    std::string plain;       // 201 files at the root
    std::string hostile;     // the same, with the looping UDF structures
    std::string directory;   // the listing directories, as a directory disc
    std::string missing;     // why the benchmarks cannot run; empty when they can
};

const volume_world& images() {
    static const volume_world w = [] {
        volume_world made;
        made.missing = testing_support::fuse_missing();
        if (!made.missing.empty()) return made;
        // The large image is kept beside the listing directories: making it takes a while.
        made.many_image = where().data + "/many-files-" + std::to_string(many) + ".iso";
        if (!fs::exists(made.many_image)) {
            const std::string tree = world().root() + "/many tree";
            fs::create_directories(tree + "/many");
            for (std::size_t i = 0; i < many; ++i) std::ofstream(tree + "/many/f" + std::to_string(1000000 + i) + ".txt") << "x";
            // genisoimage: xorriso takes minutes over a directory this large.
            const std::string command = "genisoimage -quiet -R -J -V MANY -o " +
                                        testing_support::quoted(made.many_image + ".part") + " " +
                                        testing_support::quoted(tree) + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                made.missing = "cannot make the image: " + command;
                return made;
            }
            fs::rename(made.many_image + ".part", made.many_image);
            fs::remove_all(tree);
        }
        const std::string tree = world().root() + "/small tree";
        for (int i = 0; i < 201; ++i) testing_support::machine_world::write_file(tree + "/entry " + std::to_string(i) + ".txt", "x");
        made.directory = where().data;
        made.plain = world().root() + "/plain.iso";
        made.hostile = world().root() + "/hostile.iso";
        testing_support::make_iso(tree, made.plain, "HOSTILE");
        testing_support::make_hostile_image(made.plain, made.hostile);
        return made;
    }();
    return w;
}

void shell(benchmark::State& state, std::string volume_world::*image, const std::string& command, const std::string& path) {
    if (!images().missing.empty()) {
        state.SkipWithError(images().missing.c_str());
        return;
    }
    const std::vector<std::string> run = {CDROMS_SHELL_PATH, "--no-machine-drives", "--disc", "D:=" + images().*image,
                                          command, path};
    for (auto _ : state) {
        if (!run_quietly(run)) {
            state.SkipWithError((command + " failed").c_str());
            break;
        }
    }
}

// What the driver itself costs: every file of the large image opened, looked at and closed by
// its Linux path on a mount of the same image, as ls has each of them opened.
void open_each(benchmark::State& state) {
    if (!images().missing.empty()) {
        state.SkipWithError(images().missing.c_str());
        return;
    }
    static const std::vector<std::string> files = [] {
        platform::machine::attach_image_drive('V', images().many_image);
        std::vector<std::string> names;
        if (DIR* d = ::opendir("V:/many")) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') names.push_back(std::string("V:/many/") + e->d_name);
            ::closedir(d);
        }
        return names;
    }();
    if (files.size() != many) {
        state.SkipWithError("the image's files were not listed");
        return;
    }
    for (auto _ : state) {
        for (const std::string& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                state.SkipWithError("a file did not open");
                return;
            }
            ::close(fd);
        }
    }
}

[[maybe_unused]] const bool registered = [] {
    const std::string suffix = "/" + std::to_string(many);
    // An open through the image's driver takes some 300 us in a directory this large: three
    // repetitions of these are enough.
    benchmark::RegisterBenchmark(("volume/ls" + suffix).c_str(), shell, &volume_world::many_image, "ls", "D:/many")
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark(("volume/tree" + suffix).c_str(), shell, &volume_world::many_image, "tree", "D:/many")
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    benchmark::RegisterBenchmark(("volume/open_each" + suffix).c_str(), open_each)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    // The same on a directory disc, whose files open without a driver in between.
    const std::string listing = "D:/" + listing_directory_name(many);
    benchmark::RegisterBenchmark(("volume/ls_directory" + suffix).c_str(), shell, &volume_world::directory, "ls", listing)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark(("volume/tree_directory" + suffix).c_str(), shell, &volume_world::directory, "tree",
                                 listing)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("volume/ls_hostile", shell, &volume_world::hostile, "ls", "D:/")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("volume/ls_plain", shell, &volume_world::plain, "ls", "D:/")
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace bench
