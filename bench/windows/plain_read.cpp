// plain-read: the baseline of cdroms-host cat under Wine. It starts as the host does (the
// module beside the program loaded, its root made) and then copies the file to standard output
// with the system's own calls, ReadFile and WriteFile, 1 MiB a call: what the host's copy costs
// without the module's stream.
//
//   plain-read PATH        a path of the system's (K:\bench.bin)
//
// Exit status: 0 done, 1 the copy failed, 2 bad usage, 3 the module could not be loaded.

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host/loader/module.h"

namespace {

// Says nothing and gives up at every question: nothing here reads through the module.
class quiet_host final : public cdroms::host {
public:
    void log(const char*) override {}
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return text; }
    bool ask(const char*) override { return false; }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: plain-read PATH\n", stderr);
        return 2;
    }
    quiet_host host;
    try {
        module_loader::loaded_module module(module_loader::module_beside_program());
        if (!module.root(&host)) {
            std::fputs("plain-read: the module gave no root\n", stderr);
            return 3;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plain-read: %s\n", e.what());
        return 3;
    }
    const HANDLE in = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "plain-read: cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            std::fprintf(stderr, "plain-read: cannot read the file (error %lu)\n", GetLastError());
            CloseHandle(in);
            return 1;
        }
        if (got == 0) break;
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!WriteFile(out, buffer.data() + done, got - done, &put, nullptr) || put == 0) {
                std::fprintf(stderr, "plain-read: cannot write the output (error %lu)\n", GetLastError());
                CloseHandle(in);
                return 1;
            }
            done += put;
        }
    }
    CloseHandle(in);
    return 0;
}
