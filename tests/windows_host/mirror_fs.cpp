// A disc for the put-back case: a read-only FUSE mirror of a directory, whose files keep their
// inode numbers (use_ino), so that the same directory mounted again is the same volume with the
// same files. Every read reaches the program (direct_io). With --end-after BYTES it ends itself
// once it has served that many bytes, without answering the read that passed the mark: the
// mount is then ended as a disc taken out ends it, and every descriptor opened through it is
// dead.
//
// Built by put-back.sh with the machine's own compiler: mirror_fs [--end-after BYTES] DIR MOUNT
// [FUSE OPTION...]

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string source;
long long end_after = -1;
long long served = 0;

std::string real(const char* path) { return source + path; }

int getattr(const char* path, struct stat* st, fuse_file_info*) {
    return lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* dir = opendir(real(path).c_str());
    if (!dir) return -errno;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags{});
    }
    closedir(dir);
    return 0;
}

int open(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(real(path).c_str(), O_RDONLY);
    if (fd == -1) return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    info->direct_io = 1;
    return 0;
}

int read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    if (end_after >= 0 && served + static_cast<long long>(size) > end_after) _exit(0);
    const ssize_t n = pread(static_cast<int>(info->fh), buffer, size, offset);
    if (n < 0) return -errno;
    served += n;
    return static_cast<int>(n);
}

void* init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    return nullptr;
}

int release(const char*, fuse_file_info* info) {
    close(static_cast<int>(info->fh));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--end-after") == 0) {
        end_after = std::atoll(argv[2]);
        first = 3;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: mirror_fs [--end-after BYTES] DIR MOUNT [FUSE OPTION...]\n");
        return 2;
    }
    source = argv[first];
    std::vector<char*> args = {argv[0], argv[first + 1], const_cast<char*>("-f"), const_cast<char*>("-s"),
                               const_cast<char*>("-o"), const_cast<char*>("ro")};
    for (int i = first + 2; i < argc; ++i) args.push_back(argv[i]);
    fuse_operations operations{};
    operations.init = init;
    operations.getattr = getattr;
    operations.readdir = readdir;
    operations.open = open;
    operations.read = read;
    operations.release = release;
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
