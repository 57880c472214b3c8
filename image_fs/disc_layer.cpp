#include "image_fs/disc_layer.h"

#include <set>

namespace image_fs_support {
namespace {

// "Track 02.wav", or with " (2)" before the ending where the data track's root holds the name.
std::string audio_name(int number, const std::set<std::string>& taken) {
    const std::string stem = std::string("Track ") + (number < 10 ? "0" : "") + std::to_string(number);
    std::string name = stem + ".wav";
    for (int n = 2; taken.count(name); ++n) name = stem + " (" + std::to_string(n) + ").wav";
    return name;
}

// The files the data track records in MODE2 Form 2 sectors, where its sectors hold them: read
// through a view of 2324 bytes a sector, their size that many bytes for each sector recorded, as
// a player of such a file (video, audio) reads it.
void show_form2_files(disc_layer& layer, const disc_format::disc& d, int data, disc_format::volume& into) {
    int view = -1;
    for (std::uint32_t i = 0; i < into.nodes.size(); ++i) {
        disc_format::node& n = into.nodes[i];
        if (!n.form2 || n.type != disc_format::kind::file || !n.damaged.empty() || !n.embedded.empty()) continue;
        if (view < 0) {
            layer.views.push_back(std::make_unique<disc_format::track_view>(*layer.files, d, data, true));
            if (!layer.views.back()->holds_form2()) {
                layer.views.pop_back();
                return;
            }
            view = static_cast<int>(layer.views.size() - 1);
        }
        std::vector<disc_format::piece> pieces;
        std::uint64_t from = 0;
        for (const disc_format::piece& p : n.pieces) {
            const std::uint64_t sectors = (p.length + 2047) / 2048;
            pieces.push_back(disc_format::piece{p.at / 2048 * 2324, sectors * 2324, from, p.zeros, p.missing});
            from += sectors * 2324;
        }
        n.pieces.edit() = std::move(pieces);
        n.size = from;
        layer.view_of[i] = view;
    }
}

}  // namespace

disc_format::read_result read_image(int fd, const std::string& path, const struct stat& st, disc_layer& layer, disc_format::volume& into) {
    layer.files = std::make_unique<image_set>(fd, path);
    const disc_format::read_result opened = disc_format::open_disc(*layer.files, layer.disc);
    if (!opened.ok) return opened;
    if (layer.disc.plain) {
        file_source source(fd, static_cast<std::uint64_t>(st.st_size));
        const disc_format::read_result read = disc_format::read_volume(source, into);
        // The disc's label as every reader of discs tells it, whichever side the tree came from.
        if (read.ok) layer.label = disc_format::identify(source).label;
        return read;
    }
    const disc_format::disc& d = layer.disc;
    const int data = d.data_track();
    if (data >= 0) {
        layer.views.push_back(std::make_unique<disc_format::track_view>(*layer.files, d, data));
        const disc_format::read_result read = disc_format::read_volume(*layer.views.back(), into);
        if (!read.ok) return read;
        layer.label = disc_format::identify(*layer.views.back()).label;
        layer.view_of.assign(into.nodes.size(), 0);
        show_form2_files(layer, d, data, into);
        if (d.tracks.size() > 1)
            layer.served = d.kind + ": the file system of track " + std::to_string(d.tracks[static_cast<std::size_t>(data)].number) +
                           " of " + std::to_string(d.tracks.size());
    } else {
        into = disc_format::volume();
        disc_format::node root;
        root.type = disc_format::kind::directory;
        root.mode = 0555;
        root.mtime = st.st_mtim.tv_sec;
        into.nodes.push_back(root);
        // Untitled, it has no label: whoever shows it names it in the user's language, from
        // its file system (CDDA).
        into.label = layer.label = d.title;
        layer.view_of.assign(1, -1);
    }
    // The tracks' files bear the data track's root's time, where the disc has one: a copy of the
    // image is the same disc.
    const std::int64_t seconds = data >= 0 ? into.nodes[0].mtime : st.st_mtim.tv_sec;
    const std::uint32_t nanoseconds = data >= 0 ? into.nodes[0].mtime_ns : static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    std::set<std::string> taken;
    for (std::uint32_t child : into.nodes[0].children) taken.insert(into.nodes[child].name);
    for (std::size_t t = 0; t < d.tracks.size(); ++t) {
        if (d.tracks[t].kind != disc_format::track_kind::audio) continue;
        if (into.nodes.size() >= (1u << 22)) return disc_format::read_result{false, "more entries than this reader holds"};
        layer.views.push_back(std::make_unique<disc_format::track_view>(*layer.files, d, static_cast<int>(t)));
        disc_format::node n;
        n.name = audio_name(d.tracks[t].number, taken);
        taken.insert(n.name);
        n.type = disc_format::kind::file;
        n.mode = 0444;
        n.mtime = seconds;
        n.mtime_ns = nanoseconds;
        n.size = layer.views.back()->size();
        n.pieces.edit().push_back(disc_format::piece{0, n.size, 0, false, false});
        // A place no record of an image has, the same for the same track of every mount.
        n.record = (std::uint64_t(1) << 56) + static_cast<std::uint64_t>(d.tracks[t].number);
        n.parent = 0;
        into.nodes[0].children.push_back(static_cast<std::uint32_t>(into.nodes.size()));
        into.nodes.push_back(std::move(n));
        layer.view_of.push_back(static_cast<int>(layer.views.size() - 1));
    }
    return disc_format::read_result{true, std::string()};
}

std::string identity_records(disc_layer& layer) {
    if (layer.disc.plain) return std::string();
    std::string records = layer.disc.table_record();
    if (layer.disc.data_track() >= 0 && !layer.views.empty())
        for (const std::string& r : disc_format::volume_records(*layer.views.front())) records += r;
    return records;
}

bool add_view_bytes(disc_layer& layer, std::uint32_t index, std::uint64_t at, std::uint64_t n, std::vector<fuse_buf>& bufs,
                    std::deque<std::string>& decoded) {
    disc_format::track_view& view = *layer.views[static_cast<std::size_t>(layer.view_of[index])];
    std::vector<disc_format::extent> where;
    if (!view.place(at, n, where)) return false;
    // Raw sectors are a piece of 2048 bytes each: splicing so many costs more than reading them
    // whole and handing on their data.
    if (where.size() > 8 && n / where.size() < 16384) {
        decoded.emplace_back(n, '\0');
        if (!view.read(at, &decoded.back()[0], n)) return false;
        fuse_buf b = {};
        b.size = n;
        b.mem = &decoded.back()[0];
        bufs.push_back(b);
        return true;
    }
    for (const disc_format::extent& e : where) {
        fuse_buf b = {};
        b.size = e.length;
        if (e.file >= 0) {
            b.flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
            b.fd = layer.files->fd(e.file);
            b.pos = static_cast<off_t>(e.at);
        } else {
            decoded.emplace_back(e.length, '\0');
            if (!view.read(e.at, &decoded.back()[0], e.length)) return false;
            b.mem = &decoded.back()[0];
        }
        bufs.push_back(b);
    }
    return true;
}

}  // namespace image_fs_support
