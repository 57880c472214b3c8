// The module loaded as a host that shares nothing with it loads it: with a plain LoadLibraryW
// wherever it lies, beside other builds of the libraries the module is made of, and used from
// the host's own threads. The process holds the stand-ins for the whole run: the system loaded
// them with the program, as a host's own DLLs are.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/loader/module.h"
#include "testing/test_host.h"
#include "tests/platform_contract/world.h"

extern "C" __declspec(dllimport) const char* stand_in_Qt5Core();
extern "C" __declspec(dllimport) const char* stand_in_libstdc___6();

namespace module_loading {
namespace {

using module_loader::owned;

std::wstring wide(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0],
                                        static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

std::string folder_of_program() {
    const std::string beside = module_loader::module_beside_program();
    return beside.substr(0, beside.find_last_of('\\') + 1);
}

// A fresh folder below the program's, holding a copy of the module alone.
std::string copy_of_module(const std::string& folder) {
    const std::string at = folder_of_program() + folder;
    ::CreateDirectoryW(wide(at).c_str(), nullptr);
    const std::string module = at + "\\cdroms.dll";
    EXPECT_TRUE(::CopyFileW(wide(module_loader::module_beside_program()).c_str(), wide(module).c_str(), FALSE))
        << "error " << ::GetLastError();
    return module;
}

// The one DLL of that name in the process, and whether it is the stand-in.
bool stand_in_loaded(const wchar_t* name, const char* stand_in_export) {
    HMODULE loaded = ::GetModuleHandleW(name);
    return loaded && ::GetProcAddress(loaded, stand_in_export);
}

// What a host does with the module once loaded: the drives, a listing, a file read whole.
struct use_of_module {
    std::vector<std::string> drives;
    std::string content;
};

use_of_module use(const module_loader::loaded_module& module, const std::u16string& disc_dir, const std::string& file) {
    testing_support::test_host host;
    use_of_module seen;
    owned<cdroms::item> root = module.root(&host);
    if (!root) return seen;
    owned<cdroms::item_enum> drives(root->children());
    owned<cdroms::item> k;
    while (owned<cdroms::item> drive{drives ? drives->next() : nullptr}) {
        seen.drives.push_back(drive->name());
        if (seen.drives.back() == "CD/DVD Drive K:") k = std::move(drive);
    }
    if (!k) return seen;
    const std::string dir(disc_dir.begin() + 3, disc_dir.end());
    owned<cdroms::item> found(k->find(dir.c_str()));
    if (found) found.reset(found->find(file.c_str()));
    if (!found) return seen;
    owned<cdroms::stream_source> source(found->open());
    owned<cdroms::block_stream> stream(source ? source->open() : nullptr);
    if (!stream) return seen;
    seen.content.resize(static_cast<std::size_t>(stream->size()));
    if (!stream->read(0, &seen.content[0], static_cast<std::uint32_t>(seen.content.size()))) seen.content = "<failed>";
    return seen;
}

const std::vector<std::string> drives_of_the_machine = {"CD/DVD Drive K:", "CD/DVD Drive M:", "CD/DVD Drive N:"};

class module_loading : public ::testing::Test {
protected:
    void SetUp() override {
        // Asked through their own exports, so that the program imports them.
        ASSERT_STREQ(stand_in_Qt5Core(), "Qt5Core");
        ASSERT_STREQ(stand_in_libstdc___6(), "libstdc++-6");
        machine.write_file(machine.disc_dir() + u"\\a.txt", "the file's bytes");
    }
    void TearDown() override {
        // The module's presence changed nothing of the host's own DLLs: the same ones, the only ones.
        EXPECT_TRUE(stand_in_loaded(L"Qt5Core.dll", "stand_in_Qt5Core"));
        EXPECT_TRUE(stand_in_loaded(L"libstdc++-6.dll", "stand_in_libstdc___6"));
    }

    contract::world machine;
};

TEST_F(module_loading, loads_alone_from_any_folder_beside_the_hosts_own_toolkit_and_runtime) {
    const struct {
        const char* what;
        std::string folder;
    } cases[] = {
        {"beside the program", ""},
        {"a plug-in folder", "plugins"},
        {"a folder named outside ASCII", "m\xC3\xB3" "dulos \xE4\xB8\xAD \xD0\xBF\xD0\xBB\xD0\xB0\xD0\xB3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.folder.empty() ? module_loader::module_beside_program() : copy_of_module(c.folder);
        std::optional<module_loader::loaded_module> module;
        ASSERT_NO_THROW(module.emplace(path));
        const use_of_module seen = use(*module, machine.disc_dir(), "a.txt");
        EXPECT_EQ(seen.drives, drives_of_the_machine);
        EXPECT_EQ(seen.content, "the file's bytes");
        module.reset();
        EXPECT_EQ(::GetModuleHandleW(wide(path).c_str()), nullptr) << "still loaded after FreeLibrary";
    }
}

TEST_F(module_loading, twenty_rounds_of_load_use_unload_and_free_leave_nothing_loaded) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::optional<module_loader::loaded_module> module;
        ASSERT_NO_THROW(module.emplace(module_loader::module_beside_program()));
        const use_of_module seen = use(*module, machine.disc_dir(), "a.txt");
        ASSERT_EQ(seen.drives, drives_of_the_machine);
        ASSERT_EQ(seen.content, "the file's bytes");
        module.reset();
        ASSERT_EQ(::GetModuleHandleW(L"cdroms.dll"), nullptr);
    }
}

// What the host's threads share: the module, and the objects one thread leaves to the next.
struct across_threads {
    const module_loader::loaded_module* module;
    cdroms::host* host;
    std::string dir;
    owned<cdroms::item> root;
    owned<cdroms::block_stream> stream;
    std::string content;
};

DWORD WINAPI make_root(void* p) {
    auto& s = *static_cast<across_threads*>(p);
    s.root = s.module->root(s.host);
    return 0;
}

DWORD WINAPI open_stream(void* p) {
    auto& s = *static_cast<across_threads*>(p);
    owned<cdroms::item_enum> drives(s.root->children());
    owned<cdroms::item> k(drives ? drives->next() : nullptr);
    owned<cdroms::item> dir(k ? k->find(s.dir.c_str()) : nullptr);
    owned<cdroms::item> file(dir ? dir->find("a.txt") : nullptr);
    owned<cdroms::stream_source> source(file ? file->open() : nullptr);
    s.stream.reset(source ? source->open() : nullptr);
    return 0;
}

DWORD WINAPI read_stream(void* p) {
    auto& s = *static_cast<across_threads*>(p);
    s.content.resize(16);
    if (!s.stream || !s.stream->read(0, &s.content[0], 16)) s.content = "<failed>";
    return 0;
}

DWORD WINAPI release_all(void* p) {
    auto& s = *static_cast<across_threads*>(p);
    s.stream.reset();
    s.root.reset();
    return 0;
}

// The host's own threads, one at a time, as the host calls: each goes on with the objects
// another thread made, from where it left them.
TEST_F(module_loading, objects_made_on_one_host_thread_serve_on_another) {
    module_loader::loaded_module module(module_loader::module_beside_program());
    testing_support::test_host host;
    across_threads state{&module, &host, std::string(machine.disc_dir().begin() + 3, machine.disc_dir().end()),
                         nullptr, nullptr, {}};
    for (LPTHREAD_START_ROUTINE step : {make_root, open_stream, read_stream, release_all}) {
        HANDLE thread = ::CreateThread(nullptr, 0, step, &state, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        ASSERT_TRUE(state.root || step == release_all);
    }
    EXPECT_EQ(state.content, "the file's bytes");
    EXPECT_EQ(state.stream, nullptr);
    EXPECT_TRUE(host.log_lines.empty());
}

}  // namespace
}  // namespace module_loading
