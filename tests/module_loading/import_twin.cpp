// What cdroms.dll is made of besides the module and the toolkit: the same system DLLs imported,
// the compiler's runtime linked in the same way. Loaded and freed round after round beside
// cdroms.dll, it is the baseline of what a round costs the process whatever the module does.
#include <winsock2.h>
#include <windows.h>
#include <lm.h>
#include <mmsystem.h>
#include <objbase.h>
#include <shlobj.h>
#include <userenv.h>
#include <winnetwk.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// One function of each DLL cdroms.dll imports, so that the system loads and frees the same set.
void* const imports[] = {
    reinterpret_cast<void*>(&::RegCloseKey),          reinterpret_cast<void*>(&::WNetGetConnectionW),
    reinterpret_cast<void*>(&::NetApiBufferFree),     reinterpret_cast<void*>(&::CoTaskMemFree),
    reinterpret_cast<void*>(&::SHGetFolderPathW),     reinterpret_cast<void*>(&::MessageBoxW),
    reinterpret_cast<void*>(&::GetProfileType),       reinterpret_cast<void*>(&::GetFileVersionInfoSizeW),
    reinterpret_cast<void*>(&::timeGetTime),          reinterpret_cast<void*>(&::WSACleanup),
};

std::mutex lock;

}  // namespace

// The runtime's parts the module uses too: strings, a lock, an exception thrown and caught.
extern "C" __declspec(dllexport) void* import_twin(const char* text) {
    std::lock_guard<std::mutex> hold(lock);
    try {
        if (!text) throw std::invalid_argument("no text");
        return imports[std::string(text).size() % (sizeof imports / sizeof imports[0])];
    } catch (const std::exception&) {
        return nullptr;
    }
}
