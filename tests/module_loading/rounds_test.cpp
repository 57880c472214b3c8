// What a round of LoadLibraryW and FreeLibrary of cdroms.dll leaves behind in the process, beside
// a DLL that imports the same system DLLs and links the same runtime in the same way
// (import_twin.cpp), measured in the same run: the module's start-up and the toolkit's static
// parts give back at unload what they took.
//
// Each DLL is measured in a process of its own. The statically linked threads library of the
// compiler's runtime takes one TLS index at every load and never gives it back, in the twin as
// in the module, and a process has fewer than 1,100 of them: two thousand rounds in one process
// would run out.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace module_loading {
namespace {

constexpr int rounds = 1000;
constexpr const wchar_t* measured_variable = L"CDROMS_ROUNDS_OF";

// The process's committed private memory, in bytes: the committed private regions of its
// address space.
std::int64_t committed() {
    std::int64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; ::VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += static_cast<std::int64_t>(region.RegionSize);
    }
    return total;
}

std::wstring program() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

std::wstring beside_program(const wchar_t* name) {
    const std::wstring self = program();
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

// Bytes a round keeps, over `rounds` rounds after some to settle the process's own caches; -1
// when the DLL does not load.
double kept_per_round(const std::wstring& dll) {
    for (int round = 0; round < 20; ++round) ::FreeLibrary(::LoadLibraryW(dll.c_str()));
    const std::int64_t before = committed();
    for (int round = 0; round < rounds; ++round) {
        HMODULE loaded = ::LoadLibraryW(dll.c_str());
        if (!loaded) return -1;
        ::FreeLibrary(loaded);
    }
    return static_cast<double>(committed() - before) / rounds;
}

// Runs this program again for the rounds of `dll` alone, and reads what it measured.
double kept_per_round_in_a_process_of_its_own(const wchar_t* dll) {
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"rnd", 0, file)) return -2;
    const std::wstring told = std::wstring(dll) + L"|" + file;
    ::SetEnvironmentVariableW(measured_variable, told.c_str());
    std::wstring command = L"\"" + program() + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child);
    ::SetEnvironmentVariableW(measured_variable, nullptr);
    double kept = -2;
    if (started) {
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        if (FILE* result = ::_wfopen(file, L"r")) {
            if (std::fscanf(result, "%lf", &kept) != 1) kept = -2;
            std::fclose(result);
        }
    }
    ::DeleteFileW(file);
    return kept;
}

TEST(rounds, a_round_of_load_and_free_keeps_no_more_than_a_dll_of_the_same_imports_and_runtime) {
    const double twin = kept_per_round_in_a_process_of_its_own(L"import_twin.dll");
    const double module = kept_per_round_in_a_process_of_its_own(L"cdroms.dll");
    std::printf("kept a round over %d rounds: the twin %.0f bytes, cdroms.dll %.0f bytes\n", rounds, twin, module);
    ASSERT_GE(twin, 0) << "the twin was not measured (-1: it did not load)";
    ASSERT_GE(module, 0) << "cdroms.dll was not measured (-1: it did not load)";
    EXPECT_LE(module - twin, 512.0);
}

// The child's part (kept_per_round_in_a_process_of_its_own): the rounds of the DLL it is told,
// written to the file it is told.
int measure_as_told(const std::wstring& told) {
    const std::wstring dll = told.substr(0, told.find(L'|'));
    const std::wstring file = told.substr(told.find(L'|') + 1);
    const double kept = kept_per_round(beside_program(dll.c_str()));
    FILE* result = ::_wfopen(file.c_str(), L"w");
    if (!result) return 1;
    std::fprintf(result, "%f\n", kept);
    return std::fclose(result) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace module_loading

int main(int argc, char** argv) {
    wchar_t told[2 * MAX_PATH];
    if (::GetEnvironmentVariableW(module_loading::measured_variable, told, 2 * MAX_PATH))
        return module_loading::measure_as_told(told);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
