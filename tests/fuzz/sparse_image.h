// An image given as its sectors that are not zeros: the fuzz target's input, and its seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "disc_format/disc_format.h"

namespace fuzzing {

constexpr std::size_t sector = 512;
// The largest image an input names, in sectors: 64 MiB, so that what the reader reads of an
// image (a directory, the zeros before a VAT) costs an input little, while a file's recorded
// size and place may still lie anywhere.
constexpr std::uint64_t largest = std::uint64_t(64) << 11;

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

class sparse_image : public disc_format::source {
public:
    // One sector given: its number and where its bytes lie in the input, which outlives the image.
    struct given {
        std::uint32_t number;
        const std::uint8_t* bytes;
    };

    // The sectors are looked at where the input holds them, not copied: an input of hundreds of
    // sectors costs one allocation. A number given twice takes its last bytes.
    sparse_image(const std::uint8_t* data, std::size_t size) {
        if (size < 4) return;
        sectors_ = std::min<std::uint64_t>(le32(data), largest);
        chunks_.reserve((size - 4) / (4 + sector));
        for (std::size_t at = 4; at + 4 + sector <= size; at += 4 + sector) chunks_.push_back({le32(data + at), data + at + 4});
        // No sort where the sectors come in order, as the seeds give them.
        const auto by_number = [](const given& a, const given& b) { return a.number < b.number; };
        if (!std::is_sorted(chunks_.begin(), chunks_.end(), by_number)) std::stable_sort(chunks_.begin(), chunks_.end(), by_number);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            if (i + 1 < chunks_.size() && chunks_[i + 1].number == chunks_[i].number) continue;
            chunks_[kept++] = chunks_[i];
        }
        chunks_.resize(kept);
    }
    std::uint64_t size() const override { return sectors_ * sector; }
    // The end of the last sector given inside the image: what lies beyond it reads as zeros.
    std::uint64_t data_end() override {
        const auto last = first_from(std::min<std::uint64_t>(sectors_, 0xFFFFFFFFu));
        return last == chunks_.begin() ? 0 : (std::uint64_t(std::prev(last)->number) + 1) * sector;
    }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        if (at > size() || n > size() - at) return false;
        auto* out = static_cast<char*>(into);
        // One search for the first sector given, and zeros in one go for each run between.
        auto next = at / sector <= 0xFFFFFFFFu ? first_from(at / sector) : chunks_.end();
        while (n) {
            const std::uint64_t s = at / sector, within = at % sector;
            if (next == chunks_.end() || next->number > s) {
                const std::uint64_t gap = next == chunks_.end() ? n : (std::uint64_t(next->number) - s) * sector - within;
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, gap));
                std::memset(out, 0, take);
                out += take;
                at += take;
                n -= take;
                continue;
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sector - within));
            std::memcpy(out, next->bytes + within, take);
            ++next;
            out += take;
            at += take;
            n -= take;
        }
        return true;
    }
    // The sectors given, by number, each once.
    const std::vector<given>& sectors() const { return chunks_; }

private:
    std::vector<given>::const_iterator first_from(std::uint64_t number) const {
        return std::lower_bound(chunks_.begin(), chunks_.end(), number,
                                [](const given& g, std::uint64_t n) { return g.number < n; });
    }

    std::uint64_t sectors_ = 0;
    std::vector<given> chunks_;
};

// An image's bytes in the form the targets take them: its size in sectors, then each sector
// that is not zeros with its number.
inline std::string sparse_form(const std::string& bytes) {
    std::string out;
    const auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    put32(static_cast<std::uint32_t>((bytes.size() + sector - 1) / sector));
    for (std::size_t at = 0; at < bytes.size(); at += sector) {
        std::string s = bytes.substr(at, sector);
        if (s.find_first_not_of('\0') == std::string::npos) continue;
        s.resize(sector, '\0');
        put32(static_cast<std::uint32_t>(at / sector));
        out += s;
    }
    return out;
}

}  // namespace fuzzing
