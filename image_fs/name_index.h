// The entries of a tree by their directory and name, for lookups: one open-addressed table of
// (directory, entry) pairs whose names are the tree's own, so that an image of a million
// entries takes two numbers an entry here rather than a copy of every name and a node each.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "disc_format/disc_format.h"

namespace image_fs_support {

class name_index {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    // Indexes every child of every directory of `v`, whose names must not change afterwards.
    void build(const disc_format::volume& v) {
        std::size_t entries = 0;
        for (const disc_format::node& n : v.nodes) entries += n.children.size();
        std::size_t size = 16;
        while (size < 2 * entries) size *= 2;
        slots_.assign(size, slot{none, none});
        for (std::uint32_t dir = 0; dir < v.nodes.size(); ++dir) {
            for (const std::uint32_t child : v.nodes[dir].children) {
                std::size_t at = hash(dir, v.nodes[child].name) & (size - 1);
                while (slots_[at].entry != none) at = (at + 1) & (size - 1);
                slots_[at] = slot{dir, child};
            }
        }
    }

    // The entry named `name` in directory `dir`, or `none`.
    std::uint32_t find(const disc_format::volume& v, std::uint32_t dir, std::string_view name) const {
        if (slots_.empty()) return none;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(dir, name) & mask; slots_[at].entry != none; at = (at + 1) & mask)
            if (slots_[at].dir == dir && v.nodes[slots_[at].entry].name == name) return slots_[at].entry;
        return none;
    }

private:
    struct slot {
        std::uint32_t dir, entry;
    };
    // FNV-1a over the directory's number and the name.
    static std::size_t hash(std::uint32_t dir, std::string_view name) {
        std::uint64_t h = 14695981039346656037ull;
        for (int i = 0; i < 4; ++i) h = (h ^ ((dir >> (8 * i)) & 0xFF)) * 1099511628211ull;
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    std::vector<slot> slots_;
};

}  // namespace image_fs_support
