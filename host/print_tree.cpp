// Loads the module as a host does and prints its tree of items.
//
//   print_tree --disc D:=DIR[,label=TEXT] ...
//
// Each --disc attaches DIR as the disc of a CD-ROM drive, in a drive namespace made in a private
// temporary directory that the program enters before the module is loaded.

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "plugins/cdroms/interfaces.h"

namespace {

// The least a host can be: messages go to standard error so that standard output holds only the
// tree, texts stay untranslated, and every question is answered no.
class console_host : public cdroms::host {
public:
    void log(const char* text) override { std::fputs(text, stderr); }
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override { return text; }
    bool ask(const char*) override { return false; }
};

// Prints an item, then its children one level deeper. The padded empty string makes the indent:
// depth 2 gives four spaces.
void print(cdroms::item* it, int depth) {
    std::printf("%*s%s%s\n", depth * 2, "", it->name(), it->is_container() ? "/" : "");
    if (!it->is_container()) return;
    if (cdroms::item_enum* children = it->children()) {
        while (cdroms::item* child = children->next()) {
            print(child, depth + 1);
            // Each child is released once its whole subtree is printed, and the enumerator after
            // its last child.
            child->release();
        }
        children->release();
    }
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/cdroms-drives-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    // Taken before the program moves, because a relative DIR is meant from where the user started
    // it.
    const fs::path previous = fs::current_path();
    fs::current_path(pattern);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A --disc with nothing after it is also a usage error. Errors leave the loop rather than
        // the program, so that the cleanup at the end still runs.
        if (arg != "--disc" || i + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [--disc D:=DIR[,label=TEXT]]...\n", argv[0]);
            status = 2;
            break;
        }
        const std::string spec = argv[++i];
        if (spec.size() < 4 || spec[1] != ':' || spec[2] != '=') {
            std::fprintf(stderr, "bad --disc %s\n", spec.c_str());
            status = 2;
            break;
        }
        std::string dir = spec.substr(3);
        platform::machine::label_t label = std::string();
        // "D:=discs/a,label=My Disc" gives the directory "discs/a" and the label "My Disc"; 7 is
        // the length of ",label=".
        const std::size_t comma = dir.find(",label=");
        if (comma != std::string::npos) {
            label = dir.substr(comma + 7);
            dir.resize(comma);
        }
        // Joining keeps an absolute DIR as it is and puts the starting directory before a relative
        // one.
        platform::machine::attach_drive(spec[0], platform::DRIVE_CDROM, fs::absolute(previous / dir).string(), label);
    }
    if (status == 0) {
        void* module = ::dlopen(CDROMS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "%s\n", ::dlerror());
            status = 1;
        } else {
            auto load = reinterpret_cast<bool (*)()>(::dlsym(module, "load"));
            auto root = reinterpret_cast<cdroms::item* (*)(cdroms::host*)>(::dlsym(module, "root"));
            auto unload = reinterpret_cast<void (*)()>(::dlsym(module, "unload"));
            // Declared outside the calls below so that it outlives the root item and unload().
            console_host host;
            if (load && root && unload && load()) {
                if (cdroms::item* r = root(&host)) {
                    print(r, 0);
                    // The root must go before unload(), and unload() before dlclose, since both
                    // run code of the module.
                    r->release();
                }
                unload();
            }
            ::dlclose(module);
        }
    }
    platform::machine::reset();
    // Steps out of the temporary directory before removing it.
    fs::current_path(previous);
    fs::remove_all(pattern);
    return status;
}
