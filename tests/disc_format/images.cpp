#include "tests/disc_format/images.h"

#include "image_fs/file_source.h"
#include "testing/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace image_testing {
namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& out, const facts& f) {
    out << f.kind;
    if (f.kind == 'f') out << " " << f.size << " bytes, digest " << std::hex << f.digest << std::dec;
    if (f.kind == 'l') out << " -> " << f.target;
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string output_of(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int s = ::pclose(p);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

std::string bytes_at(const std::string& path, std::uint64_t at, std::size_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<failed: " + std::string(std::strerror(errno)) + ">";
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, &out[done], length - done, static_cast<off_t>(at + done));
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return "<failed: " + std::string(std::strerror(e)) + ">";
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

namespace {

std::uint64_t digest_of_file(const std::string& path) { return testing_support::digest(testing_support::read_whole(path)); }

facts file_facts(const std::string& path, std::uint64_t size) {
    facts f;
    f.size = size;
    if (size <= digest_limit) f.digest = digest_of_file(path);
    return f;
}

}  // namespace

listing walk(const std::string& root) {
    listing out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        const std::string name = path.substr(root.size() + 1);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        facts f;
        if (S_ISDIR(st.st_mode)) {
            f.kind = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            f.kind = 'l';
            f.target = fs::read_symlink(path, ec).string();
        } else {
            f = file_facts(path, static_cast<std::uint64_t>(st.st_size));
        }
        out[name] = f;
    }
    return out;
}

listing manifest(const std::vector<testing_support::udf_entry>& entries) {
    listing out;
    for (const auto& e : entries) {
        for (std::size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1))
            out[e.path.substr(0, slash)].kind = 'd';
        facts f;
        if (e.kind == testing_support::udf_entry::directory) {
            f.kind = 'd';
        } else if (e.kind == testing_support::udf_entry::symlink) {
            f.kind = 'l';
            f.target = e.target;
        } else {
            f.size = e.content.size;
            if (f.size <= digest_limit) f.digest = testing_support::digest_of(e.content);
        }
        out[e.path] = f;
    }
    return out;
}

namespace {

// The image file open for as long as this lives, as the image file system reads it.
class file_source : public image_fs_support::file_source {
public:
    explicit file_source(const std::string& path) : file_source(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~file_source() override {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit file_source(int fd) : image_fs_support::file_source(fd, size_of(fd)), fd_(fd) {}
    static std::uint64_t size_of(int fd) {
        struct stat st;
        return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    int fd_;
};

}  // namespace

disc_format::read_result read_image(const std::string& image, disc_format::volume& v) {
    file_source source(image);
    return disc_format::read_volume(source, v);
}

listing read_side(const std::string& image, disc_format::side which, std::string* error) {
    file_source source(image);
    disc_format::volume v;
    const disc_format::read_result done = disc_format::read_side(source, which, v);
    listing out;
    if (!done.ok) {
        if (error) *error = done.error;
        return out;
    }
    std::function<void(std::uint32_t, const std::string&)> walk_node = [&](std::uint32_t i, const std::string& path) {
        for (std::uint32_t c : v.nodes[i].children) {
            const disc_format::node& n = v.nodes[c];
            const std::string p = path.empty() ? n.name : path + "/" + n.name;
            facts f;
            if (n.type == disc_format::kind::directory) {
                f.kind = 'd';
                walk_node(c, p);
            } else if (n.type == disc_format::kind::symlink) {
                f.kind = 'l';
                f.target = n.target;
            } else {
                f.size = n.size;
                if (n.size <= digest_limit) {
                    std::string all;
                    if (!n.pieces.empty() || n.embedded.empty()) {
                        for (const disc_format::piece& piece : n.pieces) {
                            std::string part(piece.length, '\0');
                            if (!piece.zeros && !source.read(piece.at, &part[0], part.size())) part = "<unreadable>";
                            all += part;
                        }
                    } else {
                        all = n.embedded;
                    }
                    f.digest = testing_support::digest(all);
                }
            }
            out[p] = f;
        }
    };
    walk_node(0, "");
    return out;
}

listing seven_zip(const std::string& image, const std::string& scratch, std::string& error) {
    int status = 0;
    const std::string list = output_of("7zz l -slt -ba " + quoted(image) + " 2>&1", &status);
    listing out;
    if (status != 0) {
        error = list;
        return out;
    }
    std::istringstream in(list);
    std::string line, path;
    std::vector<std::string> big;
    facts f;
    const auto flush = [&] {
        if (path.empty()) return;
        out[path] = f;
        if (f.kind == 'f' && f.size > digest_limit) big.push_back(path);
        path.clear();
        f = facts();
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
        } else if (line.rfind("Path = ", 0) == 0) {
            path = line.substr(7);
        } else if (line == "Folder = +") {
            f.kind = 'd';
        } else if (line.rfind("Size = ", 0) == 0 && line.size() > 7) {
            f.size = std::stoull(line.substr(7));
        }
    }
    flush();
    std::string exclude;
    for (const std::string& b : big) exclude += " " + quoted("-x!" + b);
    const std::string x = output_of("7zz x -y -bd -o" + quoted(scratch) + exclude + " " + quoted(image) + " 2>&1", &status);
    if (status != 0) {
        error = x;
        return listing();
    }
    for (auto& [name, facts] : out)
        if (facts.kind == 'f' && facts.size <= digest_limit) facts.digest = digest_of_file(scratch + "/" + name);
    return out;
}

listing xorriso(const std::string& image, const std::string& scratch, std::string& error) {
    int status = 0;
    const std::string list = output_of("xorriso -indev " + quoted(image) + " -find / -exec lsdl -- 2>/dev/null", &status);
    listing out;
    if (status != 0) {
        error = "xorriso cannot list the image";
        return out;
    }
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        // "-rw-r--r--    1 0        0              6 Dec 25 07:34 '/a.txt'", links "... -> 'target'"
        const std::size_t q = line.find(" '/");
        if (q == std::string::npos || line.size() < 10) continue;
        std::string rest = line.substr(q + 3);
        facts f;
        f.kind = line[0] == 'd' ? 'd' : line[0] == 'l' ? 'l' : 'f';
        std::string name;
        const std::size_t arrow = rest.find("' -> '");
        if (arrow != std::string::npos) {
            name = rest.substr(0, arrow);
            f.target = rest.substr(arrow + 6, rest.size() - arrow - 7);
        } else {
            name = rest.substr(0, rest.size() - 1);
        }
        if (name.empty()) continue;  // the root
        std::istringstream fields(line.substr(10));
        std::string links, owner, group;
        fields >> links >> owner >> group >> f.size;
        out[name] = f;
    }
    std::string paths;
    for (const auto& [name, facts] : out)
        if (facts.kind == 'f' && facts.size <= digest_limit) paths += " " + quoted("/" + name);
    if (!paths.empty()) {
        output_of("xorriso -osirrox on -indev " + quoted(image) + " -extract_l / " + quoted(scratch) + paths + " -- >/dev/null 2>&1", &status);
        if (status != 0) {
            error = "xorriso cannot extract the image's files";
            return listing();
        }
    }
    for (auto& [name, facts] : out)
        if (facts.kind == 'f' && facts.size <= digest_limit) facts.digest = digest_of_file(scratch + "/" + name);
    return out;
}

mounted::mounted(const std::string& image, const std::string& mount_point, std::uint64_t address_space) : root_(mount_point) {
    fs::create_directories(mount_point);
    int err[2], out[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(err[0]);
        ::close(err[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);  // where it says the label
        ::dup2(err[1], 2);
        const struct rlimit limit = {address_space, address_space};
        if (address_space && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        ::execl(CDROMS_IMAGEFS, "cdroms-imagefs", image.c_str(), mount_point.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    ::close(out[1]);
    struct stat above, here;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            char buffer[4096];
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            error_ = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "the file system ended";
            break;
        }
        if (::stat(mount_point.c_str(), &here) == 0 && ::stat((mount_point + "/..").c_str(), &above) == 0 &&
            here.st_dev != above.st_dev) {
            ok_ = true;
            // Said before it mounts, up to a NUL.
            char buffer[4096];
            ::fcntl(out[0], F_SETFL, O_NONBLOCK);
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) label_.assign(buffer, strnlen(buffer, static_cast<std::size_t>(n)));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(err[0]);
    ::close(out[0]);
    if (!ok_ && error_.empty()) error_ = "not mounted in time";
}

mounted::~mounted() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ::umount2(root_.c_str(), MNT_DETACH);
    ::rmdir(root_.c_str());
}

}  // namespace image_testing
