// What a host does to show and read a whole disc: every item of the tree listed, every file
// opened as a stream and read to its end in 32 blocks of 2048 bytes at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "plugins/cdroms/interfaces.h"

namespace bench {

struct walk_totals {
    std::uint64_t items = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t failures = 0;  // children() or a stream that could not be had, a failed read
};

inline void read_file(cdroms::item* file, std::vector<char>& buffer, walk_totals& totals) {
    cdroms::stream_source* source = file->open();
    if (!source) {
        ++totals.failures;
        return;
    }
    cdroms::block_stream* stream = nullptr;
    try {
        stream = source->open();
    } catch (const std::exception&) {
    }
    source->release();
    if (!stream) {
        ++totals.failures;
        return;
    }
    constexpr std::uint32_t block = 2048, blocks = 32;
    stream->set_block_size(block);
    const std::int64_t size = stream->size();
    for (std::uint64_t first = 0; std::int64_t(first * block) < size; first += blocks) {
        if (!stream->read(first, buffer.data(), blocks)) {
            ++totals.failures;
            break;
        }
    }
    stream->release();
    ++totals.files;
    totals.bytes += std::uint64_t(size);
}

inline void walk(cdroms::item* it, std::vector<char>& buffer, walk_totals& totals) {
    ++totals.items;
    if (!it->is_container()) {
        read_file(it, buffer, totals);
        return;
    }
    cdroms::item_enum* children = it->children();
    if (!children) {
        ++totals.failures;
        return;
    }
    while (cdroms::item* child = children->next()) {
        walk(child, buffer, totals);
        child->release();
    }
    children->release();
}

inline std::vector<char> walk_buffer() { return std::vector<char>(32 * 2048); }

}  // namespace bench
