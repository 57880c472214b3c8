// Opening arbitrary bytes as a path: never a crash or a leak, EINVAL for what is not UTF-8, and
// the conversions agree with the decoder's verdict.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "testing/machine_world.h"
#include "utf8_file/utf8.h"
#include "utf8_file/utf8_file.h"

namespace {

// The test machine with a CD-ROM drive D:, entered once for the whole run.
struct world {
    testing_support::machine_world machine;
    world() {
        const std::string disc = machine.disc("disc");
        testing_support::machine_world::make_directory(disc + "/docs");
        machine.cdrom('D', disc, std::string("FUZZ"));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static world w;
    std::string path(reinterpret_cast<const char*>(data), size);
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
    const bool valid = utf8_file::utf8_to_utf16(nullptr, path.c_str(), 0) >= 0;

    errno = 0;
    const int fd = utf8_file::open_utf8(path.c_str(), platform::_O_RDONLY);
    if (fd >= 0) {
        if (!valid) std::abort();
        platform::_close(fd);
    } else if (!valid && errno != EINVAL) {
        std::abort();
    }

    for (bool wide : {true, false}) {
        try {
            if (wide) {
                utf8_file::wide_buffer b = utf8_file::wide_path(path.c_str());
                if (!valid || !b.data() || b.data()[b.size() - 1] != 0) std::abort();
            } else {
                utf8_file::narrow_buffer b = utf8_file::narrow_path(path.c_str());
                if (!valid || !b.data()) std::abort();
            }
        } catch (const utf8_file::cvt_error&) {
            if (wide && valid && path.size() <= 244) std::abort();  // short valid paths always convert
        }
    }
    return 0;
}
