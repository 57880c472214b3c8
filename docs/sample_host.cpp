// The smallest whole host of cdroms.dll: it loads the module from beside itself, lists the
// CD/DVD drives and the top of each disc, and ends every object it was given with release().
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <cdroms/interfaces.h>

class console_host : public cdroms::host {
public:
    void log(const char* text) override { printf("log: %s", text); }  // a whole line, '\n' included
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return text; }  // no catalogue: English
    bool ask(const char* question) override {  // no user to ask: the disc is not put back
        printf("%s (Cancel)\n", question);
        return false;
    }
};

// The DLL's version and the version of the interfaces it keeps, read from its version resource
// before any of its code runs: true when they are the ones this host was built against.
static bool keeps_our_interfaces(const wchar_t* path) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &unused);
    void* info = size ? malloc(size) : nullptr;
    wchar_t* version = nullptr;
    wchar_t* interfaces = nullptr;
    UINT length = 0;
    bool found = info && GetFileVersionInfoW(path, 0, size, info) &&
                 VerQueryValueW(info, L"\\StringFileInfo\\040904B0\\FileVersion", (void**)&version, &length) &&
                 VerQueryValueW(info, L"\\StringFileInfo\\040904B0\\InterfaceVersion", (void**)&interfaces, &length);
    long number = 0;
    for (const wchar_t* digit = found ? interfaces : L""; *digit >= L'0' && *digit <= L'9'; ++digit)
        number = number * 10 + (*digit - L'0');
    if (found) printf("cdroms.dll %ls, interfaces %ld\n", version, number);
    free(info);
    return found && number == CDROMS_INTERFACE_VERSION;
}

int main() {
    wchar_t path[MAX_PATH];  // cdroms.dll beside this program, by its full path
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    if (n == 0 || n + 11 > MAX_PATH) return 1;
    memcpy(path + n, L"cdroms.dll", 11 * sizeof(wchar_t));
    if (!keeps_our_interfaces(path)) return printf("cdroms.dll keeps other interfaces than this host's\n"), 1;
    HMODULE module = LoadLibraryW(path);
    if (!module) return printf("cannot load cdroms.dll: error %lu\n", GetLastError()), 1;
    auto load = (bool (*)())(void*)GetProcAddress(module, "load");
    auto root = (cdroms::item * (*)(cdroms::host*))(void*)GetProcAddress(module, "root");
    auto unload = (void (*)())(void*)GetProcAddress(module, "unload");
    console_host host;
    if (load && root && unload && load()) {
        if (cdroms::item* branch = root(&host)) {
            printf("%s\n", branch->name());
            if (cdroms::item_enum* drives = branch->children()) {
                while (cdroms::item* drive = drives->next()) {
                    printf("  %s\n", drive->name());
                    if (cdroms::item_enum* entries = drive->children()) {
                        while (cdroms::item* entry = entries->next()) {
                            printf("    %s%s\n", entry->name(), entry->is_container() ? "/" : "");
                            entry->release();
                        }
                        entries->release();
                    }
                    drive->release();
                }
                drives->release();
            }
            branch->release();
        }
        unload();
    }
    FreeLibrary(module);
    return 0;
}
