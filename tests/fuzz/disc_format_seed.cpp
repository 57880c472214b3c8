// disc_format_seed IMAGE > SEED: an image as disc_format_fuzz takes it, its sectors that are
// not zeros with their numbers. disc_format_seed --written DIR: the tests' UDF writer's images of
// every layout in DIR, which no packaged maker writes (metadata, sparable and virtual partitions
// with files, allocation extents, embedded files, links), and the memory bombs' shapes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "testing/memory_bombs.h"
#include "testing/udf_writer.h"

namespace {

void write_images(const std::string& dir) {
    using namespace testing_support;
    std::vector<udf_entry> entries = {
        {udf_entry::file, "a.txt", udf_content::of("hello\n")},
        {udf_entry::file, "d/\xC3\xA9t\xC3\xA9 \xE2\x98\x83.txt", udf_content::of(std::string(5000, 'x'))},
        {udf_entry::symlink, "link", {}, "../d/x"},
    };
    udf_entry small{udf_entry::file, "small", udf_content::of("embedded")};
    small.embedded = true;
    entries.push_back(small);
    udf_content five;
    five.size = std::uint64_t(5) << 30;
    entries.push_back({udf_entry::file, "big", five});
    int n = 0;
    for (int kind = 0; kind < 5; ++kind) {
        udf_layout layout;
        layout.ads_in_entry = 3;
        layout.revision = kind == 1 ? 0x0150 : kind >= 3 ? 0x0250 : 0x0201;
        layout.block = kind == 2 ? 512 : 2048;
        layout.metadata = kind == 3;
        layout.sparable = kind == 1;
        layout.vat = kind == 4;
        write_udf_image(dir + "/written-" + std::to_string(n++) + ".img", layout, entries);
    }
    // The memory bombs' shapes, small: one chain of extents shared by several entries, names
    // continued into an area continued into itself, interleaved files of many units.
    write_shared_chain_image(dir + "/bomb-chain.img", 8, 2000);
    write_looping_names_image(dir + "/bomb-names.iso", dir, 40);
    write_interleaved_image(dir + "/bomb-interleaved.iso", dir, 8, 2000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--written") {
        write_images(argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: disc_format_seed IMAGE > SEED, or disc_format_seed --written DIR\n";
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::cerr << "disc_format_seed: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const auto put32 = [](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) std::cout.put(static_cast<char>(v >> (8 * i)));
    };
    put32(static_cast<std::uint32_t>((size + 511) / 512));
    // Only where the file holds data: a sparse image's holes are zeros.
    std::string s(512, '\0');
    off_t at = 0;
    while ((at = ::lseek(fd, at, SEEK_DATA)) >= 0) {
        const off_t end = ::lseek(fd, at, SEEK_HOLE);
        for (off_t sector = at / 512 * 512; sector < end; sector += 512) {
            s.assign(512, '\0');
            if (::pread(fd, &s[0], 512, sector) <= 0) break;
            if (s.find_first_not_of('\0') == std::string::npos) continue;
            put32(static_cast<std::uint32_t>(sector / 512));
            std::cout.write(s.data(), 512);
        }
        at = end;
    }
    ::close(fd);
    return 0;
}
