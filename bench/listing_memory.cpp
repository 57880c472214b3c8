// The memory a listing takes, measured in a fresh process so that the peak is the walk's own.
//
//   listing_memory make DIR              makes DIR/n1000, DIR/n10000, DIR/n100000 when missing
//   listing_memory module|plain DIR N    lists DIR/nN, with the module's children() and next()
//                                        walk or with readdir + lstat + sort, and prints
//                                        "memory METHOD N PEAK_RSS_PER_ENTRY HEAP_PER_ENTRY"
//
// PEAK_RSS_PER_ENTRY is the growth of the resident set from just before the listing to its
// peak during the walk, per listed entry; HEAP_PER_ENTRY is the heap the finished listing holds
// (children() returned, or the sorted vector made), per entry.

#include <malloc.h>

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "plugins/cdroms/item_impl.h"
#include "testing/machine_world.h"

namespace {

// The heap in use, large blocks (which malloc maps one by one) included.
std::size_t heap_in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s make DIR | %s module|plain DIR N\n", self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
        for (std::size_t n : bench::listing_sizes)
            bench::make_listing_directory(std::string(argv[2]) + "/" + bench::listing_directory_name(n), n);
        return 0;
    }
    if (argc != 4) return usage(argv[0]);
    const std::string method = argv[1];
    if (method != "module" && method != "plain") return usage(argv[0]);
    const std::size_t n = std::strtoul(argv[3], nullptr, 10);
    char* absolute = ::realpath(argv[2], nullptr);
    if (!absolute) {
        std::perror(argv[2]);
        return 1;
    }
    const std::string data = absolute;
    std::free(absolute);

    testing_support::machine_world world;
    world.cdrom('E', data, std::string("LISTING"));
    const std::string path = "E:/" + bench::listing_directory_name(n);
    bench::quiet_host host;
    // Everything the listing needs that is not the listing: the toolkit's first use of the file
    // system, the item of the directory.
    cdroms::item* directory = new cdroms::item_impl(QFileInfo(QString::fromUtf8(path.c_str())), &host);
    { const std::vector<bench::plain_entry> warm = bench::plain_listing(data + "/" + bench::listing_directory_name(1000)); }

    if (!bench::reset_peak_resident()) std::fprintf(stderr, "note: the peak cannot be reset here\n");
    const std::size_t resident_before = bench::resident_bytes();
    const std::size_t heap_before = heap_in_use();
    std::size_t listed = 0, heap_held = 0;
    if (method == "module") {
        cdroms::item_enum* children = directory->children();
        if (!children) return 1;
        heap_held = heap_in_use() - heap_before;
        while (cdroms::item* child = children->next()) {
            child->release();
            ++listed;
        }
        children->release();
    } else {
        const std::vector<bench::plain_entry> entries = bench::plain_listing(path);
        heap_held = heap_in_use() - heap_before;
        listed = entries.size();
    }
    const std::size_t peak = bench::peak_resident_bytes();
    directory->release();
    if (listed != n) {
        std::fprintf(stderr, "listed %zu entries, not %zu\n", listed, n);
        return 1;
    }
    const double grown = peak > resident_before ? double(peak - resident_before) : 0.0;
    std::printf("memory %s %zu %.1f %.1f\n", method.c_str(), n, grown / double(n), double(heap_held) / double(n));
    return 0;
}
