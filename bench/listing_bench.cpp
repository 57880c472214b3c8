// Listing a directory of a disc: children() alone and children() with the whole next() walk,
// beside readdir + lstat + a case-insensitive sort of the names, for 1,000, 10,000 and
// 100,000 entries.

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <string>

#include "bench/bench_support.h"
#include "bench/bench_world.h"
#include "plugins/cdroms/item_impl.h"

namespace bench {
namespace {

// The directory of `n` entries, on drive E:, by the path both listings use.
std::string directory_of(std::size_t n) {
    static const bool attached = [] {
        for (std::size_t size : listing_sizes) make_listing_directory(where().data + "/" + listing_directory_name(size), size);
        world().cdrom('E', where().data, std::string("LISTING"));
        return true;
    }();
    (void)attached;
    return "E:/" + listing_directory_name(n);
}

cdroms::item* directory_item(std::size_t n, quiet_host& host) {
    return new cdroms::item_impl(QFileInfo(QString::fromUtf8(directory_of(n).c_str())), &host);
}

void children_only(benchmark::State& state, std::size_t n) {
    quiet_host host;
    cdroms::item* directory = directory_item(n, host);
    for (auto _ : state) {
        cdroms::item_enum* children = directory->children();
        if (!children) {
            state.SkipWithError("children() failed");
            break;
        }
        children->release();
    }
    directory->release();
    state.counters["entries"] = double(n);
}

void children_walk(benchmark::State& state, std::size_t n) {
    quiet_host host;
    cdroms::item* directory = directory_item(n, host);
    std::size_t listed = 0;
    for (auto _ : state) {
        cdroms::item_enum* children = directory->children();
        if (!children) {
            state.SkipWithError("children() failed");
            break;
        }
        listed = 0;
        while (cdroms::item* child = children->next()) {
            benchmark::DoNotOptimize(child->name());
            child->release();
            ++listed;
        }
        children->release();
    }
    directory->release();
    if (listed != n && state.iterations() > 0) state.SkipWithError("the walk listed a different number of entries");
    state.counters["entries"] = double(n);
}

void plain(benchmark::State& state, std::size_t n) {
    const std::string directory = directory_of(n);
    std::size_t listed = 0;
    for (auto _ : state) {
        const std::vector<plain_entry> entries = plain_listing(directory);
        listed = 0;
        for (const plain_entry& e : entries) {
            benchmark::DoNotOptimize(e.name.data());
            ++listed;
        }
    }
    if (listed != n && state.iterations() > 0) state.SkipWithError("the plain listing found a different number of entries");
    state.counters["entries"] = double(n);
}

[[maybe_unused]] const bool registered = [] {
    for (std::size_t n : listing_sizes) {
        const std::string suffix = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("listing/children" + suffix).c_str(), children_only, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("listing/children+walk" + suffix).c_str(), children_walk, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("listing/readdir+lstat+sort" + suffix).c_str(), plain, n)->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
}  // namespace bench
