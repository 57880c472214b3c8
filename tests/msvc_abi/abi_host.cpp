// A host built as most Windows hosts are: for Microsoft's C++ ABI (clang, lld-link), against the
// system's msvcrt.dll, without a C++ library. It loads cdroms.dll beside itself and calls every
// slot of every interface as that ABI lays them out (__thiscall, 64-bit arguments and results in
// two halves, bool in a byte), once at each of four alignments of the stack, and checks every
// answer. The module ends no host: what it cannot do comes back as null or false.
//
//   abi_host.exe DIR      DIR: the directory on drive K: that abi-cases.sh laid out
//
// Prints a line for each check that fails and a count at the end; exit status 0 when all held.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "plugins/cdroms/interfaces.h"

namespace {

int checks = 0;
int failures = 0;
int alignment = 0;  // the stack's offset from 16 bytes in the current sweep

void check(bool held, const char* what) {
    ++checks;
    if (held) return;
    ++failures;
    printf("FAILED (stack at %d mod 16) %s\n", alignment, what);
}

bool same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

// Ends an object of the module the only way it may be ended, at the end of the scope.
template <typename T>
class owned {
public:
    explicit owned(T* object = nullptr) : object_(object) {}
    ~owned() { reset(); }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    void reset(T* object = nullptr) {
        if (object_) object_->release();
        object_ = object;
    }
    T* operator->() const { return object_; }
    T* get() const { return object_; }
    T* take() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// Records what the module tells it. The root's name is a text of the host's own, so that its
// pointer can be followed.
class recording_host final : public cdroms::host {
public:
    void log(const char* text) override {
        ++logs;
        copy(last_log, text);
    }
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return same(text, "CD/DVD Drives") ? branch : text; }
    bool ask(const char* question) override {
        ++questions;
        copy(last_question, question);
        return false;
    }

    char branch[16] = "Lecteurs";
    int logs = 0;
    int questions = 0;
    char last_log[256] = "";
    char last_question[256] = "";

private:
    static void copy(char (&to)[256], const char* text) {
        size_t n = strlen(text);
        if (n >= sizeof to) n = sizeof to - 1;
        memcpy(to, text, n);
        to[n] = '\0';
    }
};

struct exports {
    bool (*load)();
    cdroms::item* (*root)(cdroms::host*);
    void (*unload)();
};

// The bytes abi-cases.sh wrote: a pattern that no shifted or repeated block matches.
unsigned char pattern(uint32_t i) { return static_cast<unsigned char>(i * 131u + (i >> 11)); }
const uint32_t data_size = 3 * 65536 + 77;

// Every slot of an item, against the answers of its kind.
void check_item(cdroms::item* it, const char* name, bool container, const char* image, int32_t flags,
                const char* tag) {
    check(same(it->name(), name), name);
    check(it->is_container() == container, "is_container()");
    cdroms::icon* icon = it->icon();
    check(icon && same(icon->name(), image), image);
    if (icon) {
        check(icon->reserved_2() == 0 && icon->reserved_3() == 0, "icon slots 2 and 3 answer 0");
        icon->release();
        check(it->icon() == icon, "an icon released is the same icon still");
    }
    check(it->reserved_5() == 0 && it->reserved_8() == 0 && it->reserved_9() == 0, "item slots 5, 8, 9 answer 0");
    check(it->reserved_7() == -1, "item slot 7 answers -1 in all 64 bits");
    check(it->flags() == flags, "flags()");
    it->reserved_12();
    check(tag ? same(it->tag(), tag) : it->tag() == nullptr, "tag()");
}

void check_stream(cdroms::block_stream* stream, unsigned char* buffer) {
    check(same(stream->name(), "data.bin"), "the stream's name");
    check(stream->block_size() == 1, "a new stream's block size is 1");
    check(stream->size() == data_size, "size()");
    check(!stream->reserved_6(1, 2, 3), "stream slot 6 answers false");
    const uint32_t sizes[] = {1, 2048, 65536};
    for (uint32_t block : sizes) {
        stream->set_block_size(block);
        check(stream->block_size() == block, "block_size() after set_block_size()");
        // 64 KiB a read, as counts of blocks; the last block is partial at every size.
        const uint32_t per_read = 65536 / block;
        bool exact = true;
        for (uint32_t first = 0; first * block < data_size; first += per_read) {
            memset(buffer, 0xEE, 65536);
            if (!stream->read(static_cast<uint64_t>(first), buffer, per_read)) {
                exact = false;
                break;
            }
            for (uint32_t i = 0; i < 65536 && first * block + i < data_size; ++i)
                if (buffer[i] != pattern(first * block + i)) exact = false;
        }
        check(exact, block == 1 ? "byte-exact in blocks of 1" : block == 2048 ? "byte-exact in blocks of 2048"
                                                                             : "byte-exact in blocks of 65536");
        // One block from the middle, alone.
        const uint32_t middle = data_size / 2 / block;
        check(stream->read(middle, buffer, 1) && buffer[0] == pattern(middle * block) &&
                  buffer[block - 1] == pattern(middle * block + block - 1),
              "one block read from the middle");
    }
}

// A sparse file of 5 GiB and 123 bytes: 16 bytes of the pattern 8 bytes before 4 GiB, the
// pattern's first 123 bytes at 5 GiB. Reads reach across 4 GiB and past it, the first block in
// both halves of its 64 bits.
void check_huge(cdroms::item* sub, unsigned char* buffer) {
    const uint64_t gib = uint64_t(1) << 30;
    owned<cdroms::item> file(sub->find("huge.bin"));
    owned<cdroms::stream_source> source(file ? file->open() : nullptr);
    owned<cdroms::block_stream> stream(source ? source->open() : nullptr);
    check(stream.get() != nullptr, "a file of 5 GiB opens");
    if (!stream) return;
    check(stream->size() == static_cast<int64_t>(5 * gib + 123), "size() of 5 GiB and 123 bytes");
    const auto holds = [&](uint32_t from, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (buffer[i] != pattern(from + i)) return false;
        return true;
    };
    check(stream->read(4 * gib - 8, buffer, 16) && holds(0, 16), "16 bytes across 4 GiB in blocks of 1");
    check(stream->read(5 * gib, buffer, 123) && holds(0, 123), "a first block past 32 bits in blocks of 1");
    stream->set_block_size(65536);
    check(stream->read(4 * gib / 65536, buffer, 1) && holds(8, 8), "the block at 4 GiB in blocks of 65536");
    stream->set_block_size(2048);
    check(stream->read(5 * gib / 2048, buffer, 1) && holds(0, 123), "the partial last block in blocks of 2048");
}

// A name outside every code page: the NT family opens it; the older family opens by narrow names,
// which cannot spell it, and the stream is null, and the host goes on.
void check_name_outside_the_code_page(cdroms::item* sub, unsigned char* buffer) {
    const bool older_family = (GetVersion() & 0x80000000u) != 0;
    owned<cdroms::item> file(sub->find("\xE4\xB8\xAD.txt"));
    check(file && same(file->name(), "\xE4\xB8\xAD.txt"), "find() of a name outside every code page");
    owned<cdroms::stream_source> source(file ? file->open() : nullptr);
    owned<cdroms::block_stream> stream(source ? source->open() : nullptr);
    if (older_family) {
        check(source && !stream, "the older family opens no name outside its code page, and says null");
    } else {
        check(stream && stream->read(0, buffer, 2) && memcmp(buffer, "zh", 2) == 0,
              "a name outside every code page reads on the NT family");
    }
}

// Every slot of every interface, the module's failures among them.
void sweep(const exports& module, const char* dir, unsigned char* buffer) {
    recording_host host;
    owned<cdroms::item> root(module.root(&host));
    check(root.get() != nullptr, "root() gives an item");
    if (!root) return;
    check(root->name() == host.branch, "the root's name is the pointer translate() gave");
    check_item(root.get(), host.branch, true, "comp.png", 4, nullptr);
    check(root->open() == nullptr, "the root opens nothing");
    check(root->find("K:") == nullptr, "the root finds nothing");

    owned<cdroms::item> k;
    {
        owned<cdroms::item_enum> drives(root->children());
        check(drives.get() != nullptr, "the root has children");
        const char* expected[] = {"CD/DVD Drive K:", "CD/DVD Drive M:", "CD/DVD Drive N:"};
        for (const char* name : expected) {
            owned<cdroms::item> drive(drives ? drives->next() : nullptr);
            check(drive && same(drive->name(), name), name);
            if (drive && !k) k.reset(drive.take());
        }
        check(!drives || drives->next() == nullptr, "the drives end after N:");
    }
    if (!k) return;
    check_item(k.get(), "CD/DVD Drive K:", true, "cddrive.png", 4, "cdrom");
    check(k->open() == nullptr, "a drive opens nothing");

    owned<cdroms::item> directory(k->find(dir));
    check(directory.get() != nullptr, "find() gives the case directory");
    if (!directory) return;
    check_item(directory.get(), dir, true, "dir.png", 5, "cdrom");
    check(directory->find("nothing") == nullptr, "find() of a name that is not there");
    {
        owned<cdroms::item_enum> entries(directory->children());
        owned<cdroms::item> first(entries ? entries->next() : nullptr);
        owned<cdroms::item> second(entries ? entries->next() : nullptr);
        check(first && same(first->name(), "data.bin") && !first->is_container(), "the listing's first entry");
        check(second && same(second->name(), "sub") && second->is_container(), "the listing's second entry");
        check(!entries || entries->next() == nullptr, "the listing ends");
    }

    {
        owned<cdroms::item> sub(directory->find("sub"));
        check(sub.get() != nullptr, "find() gives the directory below");
        if (sub) check_huge(sub.get(), buffer);
        if (sub) check_name_outside_the_code_page(sub.get(), buffer);
    }

    owned<cdroms::item> file(directory->find("data.bin"));
    check(file.get() != nullptr, "find() gives the file");
    if (!file) return;
    check_item(file.get(), "data.bin", false, "file.png", 5, "cdrom");
    const int logs_before = host.logs;
    check(file->children() == nullptr, "a file has no children");
    check(host.logs == logs_before + 1 && strstr(host.last_log, "Exception in plugins/cdroms/item_impl.cpp(") == host.last_log,
          "a file listed is one line in the host's log");
    owned<cdroms::block_stream> stream;
    {
        owned<cdroms::stream_source> source(file->open());
        check(source.get() != nullptr, "a file opens a source");
        if (!source) return;
        stream.reset(source->open());
        check(source->open() == nullptr, "a source opens once");
    }
    check(stream.get() != nullptr, "the source gives a stream");
    if (stream) check_stream(stream.get(), buffer);

    // A file whose reads fail: the user is asked for the disc by its label, once, and says no.
    owned<cdroms::item> unreadable(k->find("unreadable.bin"));
    owned<cdroms::stream_source> unreadable_source(unreadable ? unreadable->open() : nullptr);
    owned<cdroms::block_stream> failing(unreadable_source ? unreadable_source->open() : nullptr);
    check(failing.get() != nullptr, "a file whose reads fail opens");
    if (failing) {
        check(!failing->read(0, buffer, 16), "a failed read the user gives up on is false");
        check(host.questions == 1 && strstr(host.last_question, "'DATA_01'") && strstr(host.last_question, "'K:'"),
              "the question names the disc's label and drive");
    }

    // A file that cannot be opened: null, and the host goes on.
    owned<cdroms::item> unopenable(k->find("unopenable"));
    owned<cdroms::stream_source> unopenable_source(unopenable ? unopenable->open() : nullptr);
    check(unopenable_source.get() != nullptr, "a file that cannot be opened still gives a source");
    if (unopenable_source) {
        check(unopenable_source->open() == nullptr, "a stream that cannot open is null");
        check(unopenable_source->open() == nullptr, "and the source is spent");
    }
}

// The sweep with the stack moved by `Words` four-byte words, which the ABI allows: Microsoft's
// compilers keep the stack at 4 bytes, not at 16. The frame grows by the padding; the alignment
// met is measured, not assumed.
template <int Words>
__attribute__((noinline)) void sweep_shifted(const exports& module, const char* dir, unsigned char* buffer) {
    volatile char padding[4 * Words + 4];
    padding[0] = 0;
    alignment = static_cast<int>(reinterpret_cast<uintptr_t>(&padding[0]) & 15);
    sweep(module, dir, buffer);
    padding[4 * Words] = 0;
}

double milliseconds_since(int64_t start) {
    int64_t now = 0, frequency = 1;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now - start) * 1000.0 / static_cast<double>(frequency);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        puts("usage: abi_host DIR");
        return 2;
    }
    wchar_t path[1024];
    DWORD n = GetModuleFileNameW(nullptr, path, 1024);
    while (n > 0 && path[n - 1] != L'\\') --n;
    const wchar_t name[] = L"cdroms.dll";
    if (n == 0 || n + sizeof name / sizeof name[0] > 1024) return 3;
    memcpy(path + n, name, sizeof name);

    int64_t start = 0;
    QueryPerformanceCounter(&start);
    HMODULE library = LoadLibraryW(path);
    if (!library) {
        printf("cannot load cdroms.dll: error %lu\n", GetLastError());
        return 3;
    }
    exports module = {reinterpret_cast<bool (*)()>(GetProcAddress(library, "load")),
                      reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(GetProcAddress(library, "root")),
                      reinterpret_cast<void (*)()>(GetProcAddress(library, "unload"))};
    if (!module.load || !module.root || !module.unload) {
        puts("cdroms.dll lacks load, root or unload");
        return 3;
    }
    // The older family sets the top bit of the version.
    printf("the system reports the %s family\n", (GetVersion() & 0x80000000u) ? "older" : "NT");
    check(module.load(), "load() answers true");
    {
        recording_host first;
        owned<cdroms::item> root(module.root(&first));
        printf("from LoadLibraryW to the first root(): %.1f ms\n", milliseconds_since(start));
    }

    unsigned char* buffer = static_cast<unsigned char*>(malloc(65536));
    if (!buffer) return 3;
    int seen = 0;  // the alignments met, a bit each
    void (*const sweeps[])(const exports&, const char*, unsigned char*) = {
        sweep_shifted<0>, sweep_shifted<1>, sweep_shifted<2>, sweep_shifted<3>};
    for (auto shifted : sweeps) {
        shifted(module, argv[1], buffer);
        seen |= 1 << (alignment / 4);
    }
#if defined(_M_IX86)
    check(seen == 15, "the sweeps met all four alignments of the stack");
#else
    // The 64-bit ABI keeps the stack at 16 bytes at every call: the padding moves nothing.
    check(seen != 0, "the sweeps ran");
#endif
    free(buffer);

    module.unload();
    check(FreeLibrary(library) != 0, "FreeLibrary()");
    printf("%d checks, %d failed\n", checks, failures);
    fflush(nullptr);
    return failures == 0 ? 0 : 1;
}
