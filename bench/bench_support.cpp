#include "bench/bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

bool run_quietly(const std::vector<std::string>& arguments, bool quiet_errors) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet_errors) ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void quiet_host::log(const char* text) {
    ++logged;
    std::fprintf(stderr, "module log: %s", text);
}

const std::vector<std::size_t> listing_sizes = {1000, 10000, 100000};

std::string listing_directory_name(std::size_t n) { return "n" + std::to_string(n); }

namespace {

// A name as discs carry them: a word or two, a number, an extension, in any case.
std::string entry_name(std::mt19937& random, std::size_t index) {
    static const char* const words[] = {"track", "Disc", "IMG", "readme", "setup", "Chapter", "photo", "DATA",
                                        "video_ts", "Audio", "index", "backup", "Scan", "report", "MOVIE"};
    static const char* const extensions[] = {".txt", ".MP3", ".jpg", ".BIN", ".pdf", ".ifo", ".wav", ""};
    std::string name = words[random() % std::size(words)];
    if (random() % 3 == 0) {
        name += random() % 2 ? " " : "_";
        name += words[random() % std::size(words)];
    }
    name += random() % 2 ? "_" : "-";
    name += std::to_string(index);
    name += extensions[random() % std::size(extensions)];
    for (char& c : name) {
        if (random() % 4 == 0) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    }
    return name;
}

}  // namespace

void make_listing_directory(const std::string& directory, std::size_t n) {
    const std::string done = directory + ".made";
    if (fs::exists(done) && fs::is_directory(directory)) return;
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::mt19937 random(static_cast<std::mt19937::result_type>(n));
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) {
        const std::string path = directory + "/" + entry_name(random, i);
        if (random() % 20 == 0) {
            if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
        } else {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) throw std::runtime_error("cannot make " + path);
            ::close(fd);
        }
    }
    // Hidden entries, one in a hundred: read by every listing, shown by none.
    for (std::size_t i = 0; i < n / 100; ++i) {
        const std::string path = directory + "/.hidden-" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    std::ofstream(done) << n << "\n";
}

std::vector<plain_entry> plain_listing(const std::string& directory) {
    std::vector<plain_entry> entries;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) throw std::runtime_error("cannot list " + directory);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;  // ".", ".." and hidden entries
        plain_entry entry;
        entry.name = e->d_name;
        const std::string path = directory + "/" + entry.name;
        if (::lstat(path.c_str(), &entry.record) != 0) continue;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const plain_entry& a, const plain_entry& b) {
        const int r = ::strcasecmp(a.name.c_str(), b.name.c_str());
        return r != 0 ? r < 0 : a.name < b.name;
    });
    return entries;
}

namespace {

std::size_t status_field(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stoul(line.substr(length + 1)) * 1024;  // "VmRSS:   1234 kB"
    }
    return 0;
}

}  // namespace

std::size_t resident_bytes() { return status_field("VmRSS"); }

std::size_t peak_resident_bytes() { return status_field("VmHWM"); }

bool reset_peak_resident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5\n";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace bench
