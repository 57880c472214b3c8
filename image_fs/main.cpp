// cdroms-imagefs [--direct] IMAGE MOUNT-POINT: a disc image (ISO 9660, Rock Ridge, Joliet, UDF)
// mounted read-only through FUSE, in the foreground, until it is unmounted or told to end.
//
// With --direct the kernel keeps none of the mount's pages: every read goes straight from the
// image's own cached pages into the reader's memory, one copy where a cached read makes two and
// holds the bytes twice. The programs mount so: they read each file once, through a descriptor
// (a file of such a mount cannot be mapped shared on kernels before 6.6).
//
// The tree is read once, at the start; afterwards a lookup, an open or a listing is a look in
// memory, and a read is handed to the kernel as pieces of the image's own descriptor, which
// libfuse splices from the page cache without copying. A read of bytes the image never held (an
// image cut short) fails with EIO: never zeros where data should be.
//
// The image file, and every other file of its set (a sheet's), is watched (inotify): once one
// is written, truncated or given other times while mounted, what was read of it may be of two
// images, so from the first such event every read fails with EIO, as from a medium taken out, what the kernel keeps of its files is dropped,
// and the file system says so through statfs (EIO) to the program that mounted it, which
// mounts the image again to check it. An image renamed over is no change: the old file is read
// on. A file's inode number is the place of its record in the image, as the system's own disc
// file systems number them, and its identity (disc_format::identity_of) is its extended
// attribute `user.cdroms.identity`, which no listing shows, the root's `user.cdroms.tree` that
// of every node at once (disc_format::tree_identity_of); a directory tells which of its
// entries the disc hides the same way (disc_format::hidden_attribute).

#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>
#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disc_format/disc_format.h"
#include "image_fs/disc_layer.h"
#include "image_fs/name_index.h"

namespace {

constexpr double forever = 86400.0;         // the image does not change while mounted
// max_read, and the largest piece of zeros. A reply the kernel can splice travels in a pipe
// with its header and a page per piece beside it, and an unprivileged pipe holds at most 1 MiB
// (pipe-max-size): a reply of 1 MiB would be copied through memory of its own instead.
constexpr std::size_t largest_read = 1 << 19;

// A file of the image's set besides the image, watched as the image is.
struct watched_file {
    int fd = -1, wd = -1;
    struct stat state = {};  // as it was opened
};

struct image_fs {
    int fd = -1;
    disc_format::volume volume;
    image_fs_support::disc_layer layer;  // the tracks of an image that is more than a file system
    image_fs_support::name_index by_name;  // (directory, name) -> entry
    std::vector<char> zeros = std::vector<char>(largest_read);
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    struct stat image_state = {};       // the image as it was read
    std::atomic<bool> changed{false};   // the image changed since: every read fails
    std::atomic<bool> told{false};      // and what the kernel kept of it was dropped
    fuse_session* session = nullptr;
    std::mutex opened_lock;
    std::set<fuse_ino_t> opened;        // files whose pages the kernel may keep
    std::vector<watched_file> companions;  // the other files of the image's set
    bool direct = false;                // --direct: the kernel caches no page of the mount
    std::once_flag tree_told;           // the tree's identity, digested at the first ask
    std::array<unsigned char, 32> tree_identity = {};
};

// The same size and modification time: bytes not written since.
bool same_bytes(const struct stat& now, const struct stat& was) {
    return now.st_size == was.st_size && now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec;
}

image_fs& fs_of(fuse_req_t req) { return *static_cast<image_fs*>(fuse_req_userdata(req)); }

// Inode numbers are the tree's indexes from 1, the root's.
bool node_of(image_fs& fs, fuse_ino_t ino, std::uint32_t& index) {
    if (ino < 1 || ino > fs.volume.nodes.size()) return false;
    index = static_cast<std::uint32_t>(ino - 1);
    return true;
}

struct stat attributes(const image_fs& fs, std::uint32_t index) {
    const disc_format::node& n = fs.volume.nodes[index];
    struct stat st = {};
    st.st_ino = n.record ? n.record : index + 1;
    const mode_t type = n.type == disc_format::kind::directory ? S_IFDIR : n.type == disc_format::kind::symlink ? S_IFLNK : S_IFREG;
    st.st_mode = type | (n.mode & 07777);
    st.st_nlink = n.type == disc_format::kind::directory ? 2 : 1;
    st.st_uid = n.has_owner ? n.uid : fs.uid;
    st.st_gid = n.has_owner ? n.gid : fs.gid;
    st.st_size = static_cast<off_t>(n.size);
    st.st_blocks = static_cast<blkcnt_t>((n.size + 511) / 512);
    st.st_blksize = 128 * 1024;
    st.st_mtim.tv_sec = n.mtime;
    st.st_mtim.tv_nsec = n.mtime_ns;
    st.st_atim = st.st_ctim = st.st_mtim;
    return st;
}

fuse_entry_param entry_of(const image_fs& fs, std::uint32_t index) {
    fuse_entry_param e = {};
    e.ino = index + 1;
    e.generation = 1;
    e.attr = attributes(fs, index);
    e.attr_timeout = e.entry_timeout = forever;
    return e;
}

void on_init(void*, fuse_conn_info* conn) {
    if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE;
    // The kernel asks for as many pages at once as max_write allows it.
    conn->max_write = largest_read;
    conn->max_read = largest_read;
    conn->max_readahead = largest_read;
}

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    image_fs& fs = fs_of(req);
    std::uint32_t dir;
    if (!node_of(fs, parent, dir)) return void(fuse_reply_err(req, ENOENT));
    const std::uint32_t found = fs.by_name.find(fs.volume, dir, name);
    if (found == image_fs_support::name_index::none) return void(fuse_reply_err(req, ENOENT));
    const fuse_entry_param e = entry_of(fs, found);
    fuse_reply_entry(req, &e);
}

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    const struct stat st = attributes(fs, index);
    fuse_reply_attr(req, &st, forever);
}

void on_readlink(fuse_req_t req, fuse_ino_t ino) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    const disc_format::node& n = fs.volume.nodes[index];
    if (n.type != disc_format::kind::symlink) return void(fuse_reply_err(req, EINVAL));
    if (!n.damaged.empty()) return void(fuse_reply_err(req, EIO));
    fuse_reply_readlink(req, n.target.c_str());
}

// Whatever modes the image records, the user reads every file of their own image: the kernel
// checks no permission here (no default_permissions), and neither does open.
void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    if (fs.volume.nodes[index].type == disc_format::kind::directory) return void(fuse_reply_err(req, EISDIR));
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return void(fuse_reply_err(req, EROFS));
    if (fs.changed) return void(fuse_reply_err(req, EIO));
    // A damaged entry's reads fail; one whose size is not known would never be asked for a read
    // and pass for an empty file, so it fails here.
    const disc_format::node& n = fs.volume.nodes[index];
    if (!n.damaged.empty() && n.size == 0) return void(fuse_reply_err(req, EIO));
    fi->keep_cache = 1;
    fi->direct_io = fs.direct;
    {
        std::lock_guard<std::mutex> hold(fs.opened_lock);
        fs.opened.insert(ino);
    }
    fuse_reply_open(req, fi);
}

// `count` bytes at `at` of a file's stored bytes (its pieces), read from the image (or, on an
// image of tracks, its data track); false where they are not all there.
bool read_stored(const image_fs& fs, const disc_format::node& n, std::uint64_t at, char* into, std::size_t count) {
    disc_format::source* view = image_fs_support::view_of_node(fs.layer, static_cast<std::uint32_t>(&n - fs.volume.nodes.data()));
    while (count) {
        const auto holding = std::upper_bound(n.pieces.begin(), n.pieces.end(), at,
                                              [](std::uint64_t x, const disc_format::piece& p) { return x < p.from; });
        if (holding == n.pieces.begin()) return false;
        const disc_format::piece& p = *(holding - 1);
        const std::uint64_t within = at - p.from;
        if (within >= p.length || p.missing) return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, p.length - within));
        if (p.zeros) {
            std::memset(into, 0, take);
        } else if (view) {
            if (!view->read(p.at + within, into, take)) return false;
        } else {
            if (p.at + within + take > static_cast<std::uint64_t>(fs.image_state.st_size)) return false;
            for (std::size_t got = 0; got < take;) {
                const ssize_t r = ::pread(fs.fd, into + got, take - got, static_cast<off_t>(p.at + within + got));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return false;
                got += static_cast<std::size_t>(r);
            }
        }
        into += take;
        at += take;
        count -= take;
    }
    return true;
}

// A little-endian offset of `width` bytes.
std::uint64_t offset_at(const unsigned char* p, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned k = width; k-- > 0;) v = v << 8 | p[k];
    return v;
}

// `length` bytes at `from` of a zisofs file: each block the read touches inflated on its own, a
// block whose two places in the table are the same being zeros. Whatever does not inflate to
// its block's whole length (a table out of order or past the stream, a damaged block) fails the
// read: never zeros or compressed bytes for the file's own.
void read_compressed(fuse_req_t req, const image_fs& fs, const disc_format::node& n, std::uint64_t from, std::uint64_t length) {
    const disc_format::node::compression& z = n.zisofs;
    const unsigned w = z.offset;
    const std::uint64_t block = std::uint64_t(1) << z.block_log2;
    const std::uint64_t first = from / block, last = (from + length - 1) / block;
    std::vector<unsigned char> table(w * (last - first + 2));
    if (z.header + w * (last + 2) > z.stored ||
        !read_stored(fs, n, z.header + w * first, reinterpret_cast<char*>(table.data()), table.size()))
        return void(fuse_reply_err(req, EIO));
    std::vector<char> out(length);
    std::vector<unsigned char> packed, unpacked(block);
    for (std::uint64_t b = first; b <= last; ++b) {
        const std::uint64_t start = offset_at(&table[w * (b - first)], w), end = offset_at(&table[w * (b - first + 1)], w);
        const std::uint64_t whole = std::min(block, n.size - b * block);
        if (end < start || end > z.stored || end - start > 2 * block) return void(fuse_reply_err(req, EIO));
        if (end == start) {
            std::fill(unpacked.begin(), unpacked.begin() + static_cast<std::ptrdiff_t>(whole), 0);
        } else {
            packed.resize(end - start);
            if (!read_stored(fs, n, start, reinterpret_cast<char*>(packed.data()), packed.size())) return void(fuse_reply_err(req, EIO));
            z_stream stream = {};
            if (inflateInit(&stream) != Z_OK) return void(fuse_reply_err(req, EIO));
            stream.next_in = packed.data();
            stream.avail_in = static_cast<uInt>(packed.size());
            stream.next_out = unpacked.data();
            stream.avail_out = static_cast<uInt>(whole);
            const int done = inflate(&stream, Z_FINISH);
            const bool whole_block = done == Z_STREAM_END && stream.total_out == whole;
            inflateEnd(&stream);
            if (!whole_block) return void(fuse_reply_err(req, EIO));
        }
        // The part of this block the read asked for.
        const std::uint64_t at = std::max(from, b * block), to = std::min(from + length, b * block + whole);
        std::memcpy(out.data() + (at - from), unpacked.data() + (at - b * block), to - at);
    }
    fuse_reply_buf(req, out.data(), out.size());
}

void on_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    const disc_format::node& n = fs.volume.nodes[index];
    if (off < 0) return void(fuse_reply_err(req, EINVAL));
    if (fs.changed || !n.damaged.empty()) return void(fuse_reply_err(req, EIO));
    const std::uint64_t from = static_cast<std::uint64_t>(off);
    if (from >= n.size || size == 0) return void(fuse_reply_buf(req, nullptr, 0));
    const std::uint64_t length = std::min<std::uint64_t>(size, n.size - from);
    if (n.zisofs.block_log2) return read_compressed(req, fs, n, from, length);
    if (n.pieces.empty()) {
        if (n.embedded.size() < n.size) return void(fuse_reply_err(req, EIO));
        return void(fuse_reply_buf(req, n.embedded.data() + from, length));
    }
    // The first piece that holds `from`, and how far into the file it starts.
    const auto holding = std::upper_bound(n.pieces.begin(), n.pieces.end(), from,
                                          [](std::uint64_t at, const disc_format::piece& p) { return at < p.from; });
    const std::size_t first = static_cast<std::size_t>(holding - n.pieces.begin() - 1);
    std::uint64_t start = n.pieces[first].from;
    // The image's size as it was read: one that changed since fails every read above.
    const std::uint64_t image_size = static_cast<std::uint64_t>(fs.image_state.st_size);

    std::vector<fuse_buf> bufs;
    std::deque<std::string> decoded;
    const bool in_view = image_fs_support::in_view(fs.layer, index);
    std::uint64_t done = 0;
    for (std::size_t i = first; done < length && i < n.pieces.size(); start += n.pieces[i++].length) {
        const disc_format::piece& p = n.pieces[i];
        const std::uint64_t within = from + done - start;
        if (within >= p.length) continue;
        const std::uint64_t take = std::min(p.length - within, length - done);
        if (p.missing) return void(fuse_reply_err(req, EIO));
        fuse_buf b = {};
        b.size = take;
        if (p.zeros) {
            // Never more at once than the buffer of zeros holds, whatever size the kernel asks.
            for (std::uint64_t left = take; left > fs.zeros.size(); left -= fs.zeros.size()) {
                b.size = fs.zeros.size();
                b.mem = fs.zeros.data();
                bufs.push_back(b);
            }
            b.size = take % fs.zeros.size() ? take % fs.zeros.size() : fs.zeros.size();
            b.mem = fs.zeros.data();
        } else if (in_view) {
            if (!image_fs_support::add_view_bytes(fs.layer, index, p.at + within, take, bufs, decoded)) return void(fuse_reply_err(req, EIO));
            done += take;
            continue;
        } else {
            if (p.at + within + take > image_size) return void(fuse_reply_err(req, EIO));
            b.flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
            b.fd = fs.fd;
            b.pos = static_cast<off_t>(p.at + within);
        }
        bufs.push_back(b);
        done += take;
    }
    if (done < length) return void(fuse_reply_err(req, EIO));
    std::vector<char> room(sizeof(fuse_bufvec) + bufs.size() * sizeof(fuse_buf));
    auto* vec = reinterpret_cast<fuse_bufvec*>(room.data());
    vec->count = bufs.size();
    vec->idx = 0;
    vec->off = 0;
    std::memcpy(vec->buf, bufs.data(), bufs.size() * sizeof(fuse_buf));
    fuse_reply_data(req, vec, FUSE_BUF_SPLICE_MOVE);
}

void on_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    if (fs.volume.nodes[index].type != disc_format::kind::directory) return void(fuse_reply_err(req, ENOTDIR));
    fi->cache_readdir = 1;
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
}

// Entries from `off` on: "." and ".." first, then the directory's children in their order.
void list(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, bool plus) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    const disc_format::node& dir = fs.volume.nodes[index];
    if (!dir.damaged.empty()) return void(fuse_reply_err(req, EIO));
    std::vector<char> out(size);
    std::size_t used = 0;
    const std::size_t count = dir.children.size() + 2;
    for (std::size_t i = static_cast<std::size_t>(std::max<off_t>(off, 0)); i < count; ++i) {
        const std::uint32_t which = i == 0 ? index : i == 1 ? dir.parent : dir.children[i - 2];
        const char* name = i == 0 ? "." : i == 1 ? ".." : fs.volume.nodes[which].name.c_str();
        std::size_t need;
        if (plus) {
            fuse_entry_param e = entry_of(fs, which);
            if (i < 2) e.ino = 0, e.attr.st_ino = which + 1;  // no lookup counted for these
            need = fuse_add_direntry_plus(req, out.data() + used, size - used, name, &e, static_cast<off_t>(i + 1));
        } else {
            const struct stat st = attributes(fs, which);
            need = fuse_add_direntry(req, out.data() + used, size - used, name, &st, static_cast<off_t>(i + 1));
        }
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, out.data(), used);
}

void on_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) { list(req, ino, size, off, false); }
void on_readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) { list(req, ino, size, off, true); }

// A directory's entries that the disc hides, for the program that mounted the image to show
// them hidden, as the system's own disc file systems do.
void reply_hidden(fuse_req_t req, const image_fs& fs, std::uint32_t index, std::size_t part, size_t size) {
    std::string names;
    if (fs.volume.nodes[index].type != disc_format::kind::directory ||
        !disc_format::hidden_names_part(fs.volume, index, part, names))
        return void(fuse_reply_err(req, ENODATA));
    if (size == 0) return void(fuse_reply_xattr(req, names.size()));
    if (size < names.size()) return void(fuse_reply_err(req, ERANGE));
    fuse_reply_buf(req, names.data(), names.size());
}

// A file's identity, and the root's the whole tree's, for the program that mounted the image to
// tell a file again after the image was mounted anew; a directory's hidden entries; no other
// attribute is kept.
void on_getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
    image_fs& fs = fs_of(req);
    std::uint32_t index;
    if (!node_of(fs, ino, index)) return void(fuse_reply_err(req, ENOENT));
    std::size_t part;
    if (disc_format::is_hidden_attribute(name, part)) return reply_hidden(req, fs, index, part, size);
    std::array<unsigned char, 32> identity;
    if (index == 0 && std::strcmp(name, disc_format::tree_identity_attribute) == 0) {
        std::call_once(fs.tree_told, [&fs] { fs.tree_identity = disc_format::tree_identity_of(fs.volume); });
        identity = fs.tree_identity;
    } else if (std::strcmp(name, disc_format::identity_attribute) == 0) {
        identity = disc_format::identity_of(fs.volume.nodes[index]);
    } else {
        return void(fuse_reply_err(req, ENODATA));
    }
    if (size == 0) return void(fuse_reply_xattr(req, identity.size()));
    if (size < identity.size()) return void(fuse_reply_err(req, ERANGE));
    fuse_reply_buf(req, reinterpret_cast<const char*>(identity.data()), identity.size());
}

void on_statfs(fuse_req_t req, fuse_ino_t) {
    image_fs& fs = fs_of(req);
    // The image changed under the mount: a medium gone, for whoever looks.
    if (fs.told) return void(fuse_reply_err(req, EIO));
    struct stat image;
    struct statvfs st = {};
    st.f_bsize = st.f_frsize = 2048;
    if (::fstat(fs.fd, &image) == 0) st.f_blocks = static_cast<fsblkcnt_t>(image.st_size / 2048);
    st.f_files = fs.volume.nodes.size();
    st.f_namemax = disc_format::longest_name;
    fuse_reply_statfs(req, &st);
}

// The image changed under the mount: reads fail from here, and the kernel drops what it kept
// of every file opened, so that nothing read after this comes from the image as it was.
void image_changed(image_fs& fs) {
    if (fs.changed.exchange(true)) return;
    std::set<fuse_ino_t> opened;
    {
        std::lock_guard<std::mutex> hold(fs.opened_lock);
        opened = fs.opened;
    }
    for (const fuse_ino_t ino : opened) fuse_lowlevel_notify_inval_inode(fs.session, ino, 0, 0);
    fs.told = true;
}

// Whether the events read from the watch of the image say it changed. A change of its
// attributes alone (its mode, its links: renamed over, removed) leaves its bytes as they were.
bool says_changed(const image_fs& fs, const char* events, ssize_t n) {
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_Q_OVERFLOW)) return true;
        if (e->mask & IN_ATTRIB) {
            int fd = fs.fd;
            const struct stat* was = &fs.image_state;
            for (const watched_file& w : fs.companions)
                if (w.wd == e->wd) fd = w.fd, was = &w.state;
            struct stat now;
            if (::fstat(fd, &now) != 0 || !same_bytes(now, *was)) return true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    return false;
}

// Watches the image until `stop` is readable.
void watch(image_fs& fs, int watch_fd, int stop) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd p[2] = {{watch_fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return image_changed(fs);  // watched no longer: taken for a change
        }
        if (p[1].revents) return;
        const ssize_t n = ::read(watch_fd, events, sizeof events);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0 || says_changed(fs, events, n)) image_changed(fs);
        if (fs.changed) {
            // Nothing more to tell: wait for the end.
            pollfd end = {stop, POLLIN, 0};
            while (::poll(&end, 1, -1) < 0 && errno == EINTR) {}
            return;
        }
    }
}

// While the tree of a large image is read, a line on standard error every two seconds in which
// the reading went on (more of the image read, or the reading thread at work on what it read),
// so that the program that started this one waits as long as it does, and refuses a driver gone
// silent (blocked, stopped) all the same. Made on the thread that reads.
class progress_reports {
public:
    explicit progress_reports(const char* image) {
        if (::pthread_getcpuclockid(::pthread_self(), &reader_clock_) != 0) reader_clock_ = CLOCK_PROCESS_CPUTIME_ID;
        reporter_ = std::thread([this, image] { report(image); });
    }
    ~progress_reports() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_one();
        reporter_.join();
    }
    progress_reports(const progress_reports&) = delete;
    progress_reports& operator=(const progress_reports&) = delete;

private:
    std::int64_t reader_busy_ms() const {
        struct timespec t = {};
        ::clock_gettime(reader_clock_, &t);
        return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    void report(const char* image) {
        std::uint64_t read = image_fs_support::bytes_read.load();
        std::int64_t busy = reader_busy_ms();
        std::unique_lock<std::mutex> hold(lock_);
        while (!wake_.wait_for(hold, std::chrono::seconds(2), [this] { return done_; })) {
            const std::uint64_t read_now = image_fs_support::bytes_read.load();
            const std::int64_t busy_now = reader_busy_ms();
            if (read_now == read && busy_now - busy < 100) continue;  // nothing done since: silent
            read = read_now;
            busy = busy_now;
            std::fprintf(stderr, "cdroms-imagefs: %s: progress: %llu MiB of its entries read\n", image,
                         static_cast<unsigned long long>(read_now >> 20));
        }
    }

    clockid_t reader_clock_ = CLOCK_PROCESS_CPUTIME_ID;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread reporter_;
};

int run(const char* program, const char* image, const char* mount_point, bool direct) {
    image_fs fs;
    fs.direct = direct;
    fs.fd = ::open(image, O_RDONLY | O_CLOEXEC);
    if (fs.fd < 0 || ::fstat(fs.fd, &fs.image_state) != 0) {
        std::fprintf(stderr, "cdroms-imagefs: %s: %s\n", image, std::strerror(errno));
        return 1;
    }
    if (!S_ISREG(fs.image_state.st_mode)) {
        std::fprintf(stderr, "cdroms-imagefs: %s: not a file\n", image);
        return 1;
    }
    // Watched from before it is read: a change while the tree is read is seen too. The file
    // open, not the name: whatever is renamed over the name later is another file.
    const int watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0 ||
        ::inotify_add_watch(watch_fd, ("/proc/self/fd/" + std::to_string(fs.fd)).c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
        std::fprintf(stderr, "cdroms-imagefs: %s: cannot be watched for changes: %s\n", image, std::strerror(errno));
        return 1;
    }
    std::string label;
    {
        std::optional<progress_reports> reports(image);
        const disc_format::read_result read = image_fs_support::read_image(fs.fd, image, fs.image_state, fs.layer, fs.volume);
        reports.reset();
        if (!read.ok) {
            std::fprintf(stderr, "cdroms-imagefs: %s: %s\n", image, read.error.c_str());
            return 1;
        }
        // The other files of its set (a sheet's), watched as the image is: each as it was when
        // opened, so that a change before its watch began is seen too.
        for (int i = 1; i < static_cast<int>(fs.layer.files->count()); ++i) {
            watched_file w;
            w.fd = fs.layer.files->fd(i);
            w.state = fs.layer.files->state(i);
            w.wd = ::inotify_add_watch(watch_fd, ("/proc/self/fd/" + std::to_string(w.fd)).c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
            struct stat now;
            if (w.wd < 0 || ::fstat(w.fd, &now) != 0 || !same_bytes(now, w.state)) {
                std::fprintf(stderr, "cdroms-imagefs: %s: changed while it was read\n", image);
                return 1;
            }
            fs.companions.push_back(w);
        }
        if (!fs.layer.served.empty()) std::fprintf(stderr, "cdroms-imagefs: %s: %s\n", image, fs.layer.served.c_str());
        label = fs.layer.label;
    }
    // The entries listed as damaged, with their reasons, for the program that started this one
    // to show: a few lines on standard error, all before the mount, so that none waits on it.
    {
        constexpr std::size_t shown = 16;
        std::size_t damaged = 0;
        for (std::uint32_t i = 0; i < fs.volume.nodes.size(); ++i) {
            const disc_format::node& n = fs.volume.nodes[i];
            if (n.damaged.empty()) continue;
            if (++damaged > shown) continue;
            std::string path;
            for (std::uint32_t at = i; at != 0; at = fs.volume.nodes[at].parent) path = "/" + fs.volume.nodes[at].name + path;
            for (char& c : path)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one line each
            std::fprintf(stderr, "cdroms-imagefs: %s: damaged: %s: %s\n", image, path.c_str(), n.damaged.c_str());
        }
        if (damaged > shown) std::fprintf(stderr, "cdroms-imagefs: %s: damaged: %zu more entries\n", image, damaged - shown);
    }
    // The label, for the program that started this one: on standard output, ended by a NUL;
    // then, for an image of tracks, the records that identify it, up to the end.
    {
        const std::string report = label + '\0' + image_fs_support::identity_records(fs.layer);
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = ::write(1, report.data() + done, report.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // nobody asked for it
            done += static_cast<std::size_t>(n);
        }
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    fs.by_name.build(fs.volume);

    fuse_lowlevel_ops ops = {};
    ops.init = on_init;
    ops.lookup = on_lookup;
    ops.getattr = on_getattr;
    ops.readlink = on_readlink;
    ops.open = on_open;
    ops.read = on_read;
    ops.opendir = on_opendir;
    ops.readdir = on_readdir;
    ops.readdirplus = on_readdirplus;
    ops.statfs = on_statfs;
    ops.getxattr = on_getxattr;

    const std::string options = "ro,fsname=cdroms-imagefs,subtype=cdroms-imagefs,max_read=" + std::to_string(largest_read);
    const char* fuse_argv[] = {program, "-o", options.c_str(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(fuse_argv));
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, &fs);
    if (!se) {
        std::fprintf(stderr, "cdroms-imagefs: %s: FUSE cannot be used here\n", image);
        return 1;
    }
    fs.session = se;
    int status = 1;
    int stop[2] = {-1, -1};
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "cdroms-imagefs: %s: %s\n", image, std::strerror(errno));
    } else if (fuse_set_signal_handlers(se) == 0) {
        if (fuse_session_mount(se, mount_point) == 0) {
            std::thread watcher(watch, std::ref(fs), watch_fd, stop[0]);
            fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(config, 8);
            status = fuse_session_loop_mt(se, config) == 0 ? 0 : 1;
            fuse_loop_cfg_destroy(config);
            if (::write(stop[1], "", 1) < 0) {
                // A pipe of one's own with room: cannot fail.
            }
            watcher.join();
            fuse_session_unmount(se);
        } else {
            std::fprintf(stderr, "cdroms-imagefs: %s: cannot be mounted at %s\n", image, mount_point);
        }
        fuse_remove_signal_handlers(se);
    }
    if (stop[0] >= 0) {
        ::close(stop[0]);
        ::close(stop[1]);
    }
    fuse_session_destroy(se);
    fuse_opt_free_args(&args);
    ::close(watch_fd);
    ::close(fs.fd);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const bool direct = argc == 4 && std::strcmp(argv[1], "--direct") == 0;
    if (argc != 3 && !direct) {
        std::fprintf(stderr, "usage: cdroms-imagefs [--direct] IMAGE MOUNT-POINT\n");
        return 2;
    }
    const char* program = argv[0];
    if (direct) ++argv;
    // An image whose tree takes more memory than there is: said in one line, as every refusal.
    try {
        return run(program, argv[1], argv[2], direct);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "cdroms-imagefs: %s: its entries need more memory than there is\n", argv[1]);
        return 1;
    }
}
