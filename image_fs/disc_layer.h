// Images of tracks (raw sectors, sheets, containers) in the image file system: the data track's
// file system read through a view of its sectors, each audio track a WAV file in the root, and
// reads answered from the files of the set, spliced where a run of bytes lies whole in one.
#pragma once

#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "disc_format/container.h"
#include "disc_format/disc_format.h"
#include "image_fs/image_set.h"

namespace image_fs_support {

struct disc_layer {
    std::unique_ptr<image_set> files;
    disc_format::disc disc;
    std::vector<std::unique_ptr<disc_format::track_view>> views;
    std::vector<int> view_of;  // for each node, the view its pieces lie in; -1 (or none): the image as it is
    std::string served;        // which track's file system is shown, where the disc has several
    std::string label;         // the disc's, as every reader of discs tells it tracks
};

// Reads the tree of the image `fd` (opened from `path`, modified at `mtime`): a plain image as
// it is, a disc of tracks through its data track, with its audio tracks added to the root.
disc_format::read_result read_image(int fd, const std::string& path, const struct stat& st, disc_layer& layer, disc_format::volume& into);

// What tells this disc from another, for an image of tracks (its table of tracks and its data
// track's volume records); empty for a plain image, whose records lie in the image as they are.
std::string identity_records(disc_layer& layer);

// Appends to `bufs` the `n` bytes at `at` of node `index`'s view: pieces of the set's files,
// and bytes decoded into `decoded`, which must outlive the reply. False when they cannot be had.
bool add_view_bytes(disc_layer& layer, std::uint32_t index, std::uint64_t at, std::uint64_t n, std::vector<fuse_buf>& bufs,
                    std::deque<std::string>& decoded);

inline bool in_view(const disc_layer& layer, std::uint32_t index) {
    return index < layer.view_of.size() && layer.view_of[index] >= 0;
}

// The view node `index`'s pieces lie in, or null where they lie in the image as it is.
inline disc_format::source* view_of_node(const disc_layer& layer, std::uint32_t index) {
    return in_view(layer, index) ? layer.views[static_cast<std::size_t>(layer.view_of[index])].get() : nullptr;
}

}  // namespace image_fs_support
