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

struct world {
    machine_world machine;
    machine_world::fake_system system = machine.fake_system_roots();
    std::string content = machine.disc("content");
    std::string device = system.optical_drive("sr0");

    world() {
        machine_world::write_file(content + "/docs/a.txt", "0123456789");
        machine::attach_optical_drives();
        linux_calls::calls().pread = counting_pread;
    }
    void mount(bool in) const { system.mounts(in ? "40 22 11:0 / " + content + " ro - iso9660 " + device + " ro\n" : ""); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static world w;
    {
        const fuzzing::sparse_image disc(data, size);
        const int fd = ::open(w.device.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) std::abort();
        // Each run of sectors that follow one another in one call: the disc is written in a few.
        const auto& given = disc.sectors();
        iovec run[IOV_MAX];
        for (std::size_t i = 0; i < given.size() && std::uint64_t(given[i].number) * fuzzing::sector < disc.size();) {
            const std::uint32_t first = given[i].number;
            int n = 0;
            for (; i < given.size() && n < IOV_MAX && given[i].number == first + std::uint32_t(n) &&
                   std::uint64_t(given[i].number) * fuzzing::sector < disc.size();
                 ++i, ++n)
                run[n] = {const_cast<std::uint8_t*>(given[i].bytes), fuzzing::sector};
            if (::pwritev(fd, run, n, static_cast<off_t>(std::uint64_t(first) * fuzzing::sector)) < 0) std::abort();
        }
        if (::ftruncate(fd, static_cast<off_t>(disc.size())) != 0) std::abort();
        ::close(fd);
    }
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
