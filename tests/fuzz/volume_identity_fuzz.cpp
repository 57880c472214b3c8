// A disc of arbitrary bytes in a drive of the machine: its label and serial are read, and a file
// opens and reads on it, whatever its volume records say; reading them never goes beyond their
// fixed size, however they chain. Each input is a new disc: put in, then taken out again. An
// input is the disc in few bytes, as the reader's target takes its images (sparse_image.h):
// its size, and the sectors that are not zeros, written into a sparse device file.

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/syscalls.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "testing/machine_world.h"
#include "testing/text.h"
#include "tests/fuzz/sparse_image.h"

namespace {

using namespace platform;
using testing_support::machine_world;

std::size_t bytes_read = 0;

ssize_t counting_pread(int fd, void* buffer, size_t count, off_t offset) {
    bytes_read += count;
    return linux_calls::real().pread(fd, buffer, count, offset);
}

using sectors = std::vector<fuzzing::sparse_image::given>;

// Each run of sectors that follow one another in one call: a disc is written in a few.
void write_runs(int fd, const sectors& all) {
    iovec run[IOV_MAX];
    for (std::size_t i = 0; i < all.size();) {
        const std::uint32_t first = all[i].number;
        int n = 0;
        for (; i < all.size() && n < IOV_MAX && all[i].number == first + std::uint32_t(n); ++i, ++n)
            run[n] = {const_cast<std::uint8_t*>(all[i].bytes), fuzzing::sector};
        if (::pwritev(fd, run, n, static_cast<off_t>(std::uint64_t(first) * fuzzing::sector)) < 0) std::abort();
    }
}

struct world {
    machine_world machine;
    machine_world::fake_system system = machine.fake_system_roots();
    std::string content = machine.disc("content");
    std::string device = system.optical_drive("sr0");
    int device_fd = -1;
    std::vector<std::uint32_t> holding;  // the sectors of the device that hold the last disc's bytes
    sectors writes;

    world() {
        machine_world::write_file(content + "/docs/a.txt", "0123456789");
        machine::attach_optical_drives();
        linux_calls::calls().pread = counting_pread;
        device_fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
        if (device_fd < 0) std::abort();
    }
    void mount(bool in) const { system.mounts(in ? "40 22 11:0 / " + content + " ro - iso9660 " + device + " ro\n" : ""); }

    // The device holds `disc` and nothing else: its sectors, and zeros over those the last disc
    // held that it does not, so the device keeps its memory from disc to disc instead of giving
    // all of it back and taking it again.
    void put_in(const fuzzing::sparse_image& disc) {
        static const std::uint8_t zeros[fuzzing::sector] = {};
        const std::uint64_t end = disc.size() / fuzzing::sector;
        const sectors& given = disc.sectors();
        std::vector<std::uint32_t> held;
        held.reserve(given.size());
        writes.clear();
        std::size_t i = 0, j = 0;
        while ((i < given.size() && given[i].number < end) || (j < holding.size() && holding[j] < end)) {
            const bool from_disc = i < given.size() && given[i].number < end && (j == holding.size() || given[i].number <= holding[j]);
            if (from_disc) {
                if (j < holding.size() && holding[j] == given[i].number) ++j;
                held.push_back(given[i].number);
                writes.push_back(given[i++]);
            } else {
                writes.push_back({holding[j++], zeros});
            }
        }
        write_runs(device_fd, writes);
        if (::ftruncate(device_fd, static_cast<off_t>(disc.size())) != 0) std::abort();
        holding.swap(held);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static world w;
    w.put_in(fuzzing::sparse_image(data, size));
    w.mount(true);

    bytes_read = 0;
    WCHAR label[128];
    DWORD serial = 0;
    GetVolumeInformationW(testing_support::w(u"D:\\"), label, 128, &serial, nullptr, nullptr, nullptr, 0);
    const int fd = _wopen(testing_support::w(u"D:\\docs\\a.txt"), _O_RDONLY | _O_BINARY, 0);
    // The records of a disc that opens are read once, and no further than their fixed size.
    if (bytes_read > 256 * 1024) std::abort();
    if (fd < 0) std::abort();  // the disc is in and its file is there
    char buffer[10];
    if (_read(fd, buffer, 10) != 10) std::abort();
    _close(fd);
    // Out again before the next input, so that what this disc cost is let go within its own run:
    // the fuzzer runs an input again and looks for leaks whenever more is kept than was freed.
    w.mount(false);
    if (machine::disc_in('D')) std::abort();
    return 0;
}
