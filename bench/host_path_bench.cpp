// The whole host path: the sample disc walked and every file read through the module's three
// exports, beside find + cat of the same tree. Whole processes are compared with whole
// processes (the host program that loads the module, against find starting cat); the walk
// inside one process that has the module loaded already is measured too.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "bench/tree_walk.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// What find + cat reads of the tree: every regular file outside hidden entries, as the
// module lists them.
std::uint64_t listed_bytes(const std::string& tree) {
    std::uint64_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string()[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) bytes += it->file_size();
    }
    return bytes;
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, p)) out += chunk;
        ::pclose(p);
    }
    return out;
}

std::vector<std::string> host_walk_command() {
    return {CDROMS_HOST_WALK_PATH, "--disc", "D:=" + where().sample + ",label=SAMPLE"};
}

std::vector<std::string> find_cat_command() {
    return {"find", where().sample, "-name", ".*", "-prune", "-o", "-type", "f", "-exec", "cat", "{}", "+"};
}

void host_walk_process(benchmark::State& state) {
    const std::string expected = "bytes=" + std::to_string(listed_bytes(where().sample)) + " failures=0";
    std::string command;
    for (const std::string& a : host_walk_command()) command += "'" + a + "' ";
    if (output_of(command).find(expected) == std::string::npos) {
        state.SkipWithError("the host program did not read the whole tree");
        return;
    }
    for (auto _ : state) {
        if (!run_quietly(host_walk_command())) {
            state.SkipWithError("the host program failed");
            break;
        }
    }
}

void find_cat_process(benchmark::State& state) {
    for (auto _ : state) {
        if (!run_quietly(find_cat_command())) {
            state.SkipWithError("find + cat failed");
            break;
        }
    }
}

// The module as a host has it: loaded once, reached through its exports.
struct loaded_module {
    void* handle = nullptr;
    cdroms::item* (*root)(cdroms::host*) = nullptr;
};

const loaded_module& module() {
    static const loaded_module loaded = [] {
        loaded_module m;
        m.handle = ::dlopen(CDROMS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!m.handle) return m;
        auto load = reinterpret_cast<bool (*)()>(::dlsym(m.handle, "load"));
        m.root = reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(::dlsym(m.handle, "root"));
        if (!load || !load()) m.root = nullptr;
        return m;
    }();
    return loaded;
}

// The walk of drive F:, which holds the sample disc; the benchmark program's other drives are
// passed by.
walk_totals walk_sample(cdroms::item* root, std::vector<char>& buffer) {
    walk_totals totals;
    cdroms::item_enum* drives = root->children();
    if (!drives) {
        ++totals.failures;
        return totals;
    }
    while (cdroms::item* drive = drives->next()) {
        const std::string name = drive->name();
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, " F:") == 0) walk(drive, buffer, totals);
        drive->release();
    }
    drives->release();
    return totals;
}

void module_in_process(benchmark::State& state) {
    static const bool attached = [] {
        world().cdrom('F', where().sample, std::string("SAMPLE"));
        return true;
    }();
    (void)attached;
    const loaded_module& m = module();
    if (!m.root) {
        state.SkipWithError("the module cannot be loaded");
        return;
    }
    quiet_host host;
    cdroms::item* root = m.root(&host);
    std::vector<char> buffer = walk_buffer();
    const std::uint64_t expected = listed_bytes(where().sample);
    walk_totals totals = walk_sample(root, buffer);
    if (totals.bytes != expected || totals.failures != 0) {
        root->release();
        state.SkipWithError("the walk did not read the whole tree");
        return;
    }
    for (auto _ : state) {
        totals = walk_sample(root, buffer);
        benchmark::DoNotOptimize(totals);
    }
    root->release();
    state.SetBytesProcessed(std::int64_t(state.iterations() * expected));
}

}  // namespace

void register_host_path_benchmarks() {
    benchmark::RegisterBenchmark("host/module_in_process", module_in_process)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("host/host_walk_process", host_walk_process)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("host/find+cat_process", find_cat_process)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace bench
