// cdroms-host: the module's host program for the Windows console. It loads cdroms.dll as the
// host application does, and from there works only through the objects the module hands out:
// it lists the drives and the directories of their discs, and copies a file of a disc to
// standard output through the module's block stream.
//
//   cdroms-host [--block-size N] [--out-of-memory] COMMAND [PATH]
//
//   drives          the branch's name and its drives
//   ls PATH         the entries of a drive or directory (K:/docs), "/" after each container
//   cat PATH        the file's bytes, read in blocks of N bytes (65536 unless told)
//
// --out-of-memory is a testing aid: the command runs with the process's memory used up.
// Exit status: 0 done, 1 the command failed, 2 bad usage, 3 the module could not be loaded.
//
// The arguments are taken as the system has them, in UTF-16, and handed to the module in UTF-8,
// which is what it takes; names and messages go to a console in UTF-16, so that every name shows,
// and elsewhere (a pipe, a file) in UTF-8.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "host/windows/console_host.h"
#include "host/windows/console_text.h"
#include "host/windows/used_up_memory.h"

namespace windows_host {
namespace {

using module_loader::owned;

// What a command ends with: failures are said once, at the end, when memory is back. What the
// host's own work threw is kept without allocating, since memory may be what ran out.
struct outcome {
    int status = 0;
    const char* message = nullptr;  // said after the path
    std::vector<std::string> lines;
    bool out_of_memory = false;
    char thrown[128] = "";
};

outcome failed(const char* message) {
    outcome done;
    done.status = 1;
    done.message = message;
    return done;
}

// A path on a drive ("K:", "K:/", "K:/docs/a.txt"): the drive's two characters and the names
// below it. Made before a command runs, so that walking it needs no memory of the host's.
struct drive_path {
    std::string text;
    std::string drive;
    std::vector<std::string> names;
};

std::optional<drive_path> parse_path(const std::string& text) {
    if (text.size() < 2 || text[1] != ':' || (text.size() > 2 && text[2] != '/')) return std::nullopt;
    drive_path path{text, text.substr(0, 2), {}};
    for (std::size_t start = 3; start < text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) path.names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

// The item at the path: the drive whose name ends in " K:", then one find() a name.
owned<cdroms::item> walk(cdroms::item* root, const drive_path& path, const char*& why) {
    owned<cdroms::item_enum> drives(root->children());
    owned<cdroms::item> at;
    while (drives && !at) {
        owned<cdroms::item> drive(drives->next());
        if (!drive) break;
        const char* name = drive->name();
        const std::size_t n = std::strlen(name);
        if (n >= 3 && name[n - 3] == ' ' && path.drive.compare(0, 2, name + n - 2) == 0) at = std::move(drive);
    }
    if (!at) {
        why = "no CD/DVD drive";
        return nullptr;
    }
    for (const std::string& name : path.names) {
        at.reset(at->find(name.c_str()));
        if (!at) {
            why = "not found";
            return nullptr;
        }
    }
    return at;
}

outcome drives(cdroms::item* root) {
    outcome done;
    done.lines.emplace_back(root->name());
    owned<cdroms::item_enum> all(root->children());
    while (owned<cdroms::item> drive{all ? all->next() : nullptr}) done.lines.emplace_back(drive->name());
    return done;
}

outcome list(cdroms::item* root, const drive_path& path) {
    const char* why = nullptr;
    owned<cdroms::item> at = walk(root, path, why);
    if (!at) return failed(why);
    owned<cdroms::item_enum> entries(at->children());
    if (!entries) return failed("cannot be listed");
    outcome done;
    while (owned<cdroms::item> entry{entries->next()})
        done.lines.push_back(std::string(entry->name()) + (entry->is_container() ? "/" : ""));
    return done;
}

outcome copy(cdroms::item* root, const drive_path& path, std::uint32_t block, const console_host& host) {
    const char* why = nullptr;
    owned<cdroms::item> at = walk(root, path, why);
    if (!at) return failed(why);
    owned<cdroms::stream_source> source(at->open());
    if (!source) return failed("not a file");
    owned<cdroms::block_stream> stream(source->open());
    if (!stream) return failed("cannot be opened");
    stream->set_block_size(block);
    const std::int64_t size = stream->size();
    std::vector<char> buffer(block);
    // A read the module refused asked nobody: only a Cancel is the user giving up.
    const auto read_block = [&](std::uint64_t b) -> const char* {
        const int cancelled = host.cancelled();
        if (stream->read(b, buffer.data(), 1)) return nullptr;
        return host.cancelled() > cancelled ? "a read failed, and the user gave up" : "the read was refused";
    };
    for (std::uint64_t b = 0; static_cast<std::int64_t>(b * block) < size; ++b) {
        if (const char* why_not = read_block(b)) return failed(why_not);
        const std::int64_t left = size - static_cast<std::int64_t>(b * block);
        const std::size_t n = left < block ? static_cast<std::size_t>(left) : block;
        // A read says true at the end of the file without saying how much it read: a file that
        // now ends before this block does was not read whole, and nothing of the block is
        // written. A size of 0 is also what a stream says when it cannot look at its file just
        // now: the block is read again, which asks for the disc if it must, and looked at again.
        const auto read_whole = [&] { return stream->size() >= static_cast<std::int64_t>(b * block + n); };
        if (!read_whole()) {
            if (const char* why_not = read_block(b)) return failed(why_not);
            if (!read_whole()) return failed("the disc's data ends before the file's recorded size");
        }
        if (std::fwrite(buffer.data(), 1, n, stdout) != n) return failed("cannot write the output");
    }
    // Asked again at the end: a file that grew while it was read was not read whole.
    if (stream->size() != size) return failed("changed while it was read");
    return outcome{};
}

// The module throws nothing into its host on Windows; what is caught here is the host's own:
// its lists and buffers, with memory used up.
outcome run(cdroms::item* root, const std::string& command, const drive_path& path, std::uint32_t block,
            const console_host& host) {
    try {
        if (command == "drives") return drives(root);
        if (command == "ls") return list(root, path);
        return copy(root, path, block, host);
    } catch (const std::bad_alloc&) {
        outcome done;
        done.status = 1;
        done.out_of_memory = true;
        return done;
    } catch (const std::exception& e) {
        outcome done;
        done.status = 1;
        std::snprintf(done.thrown, sizeof done.thrown, "%s", e.what());
        return done;
    }
}

int usage() {
    std::fputs("usage: cdroms-host [--block-size N] [--out-of-memory] drives | ls PATH | cat PATH\n", stderr);
    return 2;
}

}  // namespace
}  // namespace windows_host

int wmain(int argc, wchar_t** wide_argv) {
    using namespace windows_host;
    std::vector<std::string> argv;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> arg = utf8_of(wide_argv[i]);
        if (!arg) {
            std::fputs("cdroms-host: an argument is not UTF-16 text\n", stderr);
            return 2;
        }
        argv.push_back(std::move(*arg));
    }
    // 64 KiB a read: a copy in the 2 KiB blocks of the discs themselves is four times slower.
    std::uint32_t block = 65536;
    bool out_of_memory = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string& arg = argv[i];
        if (arg == "--out-of-memory") {
            out_of_memory = true;
        } else if (arg == "--block-size" && i + 1 < argc) {
            char* end = nullptr;
            const char* digits = argv[++i].c_str();
            const unsigned long n = std::strtoul(digits, &end, 10);
            if (*end != '\0' || n == 0 || n > (1u << 20)) return usage();
            block = static_cast<std::uint32_t>(n);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty() || (words[0] == "drives") != (words.size() == 1) || words.size() > 2 ||
        (words[0] != "drives" && words[0] != "ls" && words[0] != "cat"))
        return usage();
    drive_path path;
    if (words.size() > 1) {
        const std::optional<drive_path> parsed = parse_path(words[1]);
        if (!parsed) {
            write_text(stderr, "cdroms-host: " + words[1] + ": not a path on a drive (K:/docs)\n");
            return 2;
        }
        path = *parsed;
    }

    _setmode(_fileno(stdout), _O_BINARY);
    console_host host;
    std::optional<module_loader::loaded_module> module;
    try {
        module.emplace(module_loader::module_beside_program());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cdroms-host: %s\n", e.what());
        return 3;
    }
    owned<cdroms::item> root = module->root(&host);
    if (!root) {
        std::fputs("cdroms-host: the module gave no root\n", stderr);
        return 3;
    }

    outcome done;
    {
        std::optional<used_up_memory> used_up;
        if (out_of_memory) used_up.emplace();
        done = run(root.get(), words[0], path, block, host);
    }
    for (const std::string& line : done.lines) write_text(stdout, line + "\n");
    const std::string subject = "cdroms-host: " + (path.text.empty() ? words[0] : path.text) + ": ";
    if (done.message) write_text(stderr, subject + done.message + "\n");
    if (done.out_of_memory) write_text(stderr, subject + "out of memory\n");
    if (done.thrown[0]) write_text(stderr, subject + "failed (" + done.thrown + ")\n");
    std::fflush(stdout);
    return done.status;
}
