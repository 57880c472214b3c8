// Loads the module as a host does, walks its whole tree and reads every file through streams.
//
//   host_walk --disc D:=DIR[,label=TEXT]...
//
// Each --disc attaches DIR as the disc of a CD-ROM drive, on the test machine (a drive namespace
// in a private temporary directory). Prints "items=... files=... bytes=... failures=..." at the end.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/tree_walk.h"
#include "platform/machine.h"
#include "testing/machine_world.h"

namespace {

class silent_host : public cdroms::host {
public:
    void log(const char* text) override { std::fputs(text, stderr); }
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return text; }
    bool ask(const char*) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    testing_support::machine_world world;
    int status = 0;
    for (int i = 1; i < argc && status == 0; ++i) {
        const std::string arg = argv[i];
        const std::string disc_arg = i + 1 < argc ? argv[i + 1] : "";
        if (arg != "--disc" || disc_arg.size() < 4 || disc_arg[1] != ':' || disc_arg[2] != '=') {
            std::fprintf(stderr, "usage: %s [--disc D:=DIR[,label=TEXT]]...\n", argv[0]);
            status = 2;
            break;
        }
        ++i;
        std::string dir = disc_arg.substr(3);
        platform::machine::label_t label = std::string();
        const std::size_t comma = dir.find(",label=");
        if (comma != std::string::npos) {
            label = dir.substr(comma + 7);
            dir.resize(comma);
        }
        try {
            platform::machine::attach_drive(disc_arg[0], platform::DRIVE_CDROM, fs::absolute(previous / dir).string(), label);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot attach %s: %s\n", disc_arg.c_str(), e.what());
            status = 2;
        }
    }
    bench::walk_totals totals;
    if (status == 0) {
        void* module = ::dlopen(CDROMS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "%s\n", ::dlerror());
            status = 1;
        } else {
            auto load = reinterpret_cast<bool (*)()>(::dlsym(module, "load"));
            auto root = reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(::dlsym(module, "root"));
            auto unload = reinterpret_cast<void (*)()>(::dlsym(module, "unload"));
            silent_host host;
            if (load && root && unload && load()) {
                if (cdroms::item* r = root(&host)) {
                    std::vector<char> buffer = bench::walk_buffer();
                    bench::walk(r, buffer, totals);
                    r->release();
                } else {
                    status = 1;
                }
                unload();
            } else {
                status = 1;
            }
            ::dlclose(module);
        }
    }
    if (status == 0) {
        std::printf("items=%llu files=%llu bytes=%llu failures=%llu\n", (unsigned long long)totals.items,
                    (unsigned long long)totals.files, (unsigned long long)totals.bytes,
                    (unsigned long long)totals.failures);
        if (totals.failures) status = 1;
    }
    return status;
}
