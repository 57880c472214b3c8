// An image given as its sectors that are not zeros: the fuzz target's input, and its seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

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
    sparse_image(const std::uint8_t* data, std::size_t size) {
        if (size < 4) return;
        sectors_ = std::min<std::uint64_t>(le32(data), largest);
        for (std::size_t at = 4; at + 4 + sector <= size; at += 4 + sector)
            chunks_[le32(data + at)] = std::string(reinterpret_cast<const char*>(data + at + 4), sector);
    }
    std::uint64_t size() const override { return sectors_ * sector; }
    // The end of the last sector given inside the image: what lies beyond it reads as zeros.
    std::uint64_t data_end() override {
        const auto last = chunks_.lower_bound(static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors_, 0xFFFFFFFFu)));
        return last == chunks_.begin() ? 0 : (std::uint64_t(std::prev(last)->first) + 1) * sector;
    }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        if (at > size() || n > size() - at) return false;
        auto* out = static_cast<char*>(into);
        // One look in the map for each sector given, and zeros in one go for each run between.
        auto next = at / sector <= 0xFFFFFFFFu ? chunks_.lower_bound(static_cast<std::uint32_t>(at / sector)) : chunks_.end();
        while (n) {
            const std::uint64_t s = at / sector, within = at % sector;
            if (next == chunks_.end() || next->first > s) {
                const std::uint64_t gap = next == chunks_.end() ? n : (std::uint64_t(next->first) - s) * sector - within;
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, gap));
                std::memset(out, 0, take);
                out += take;
                at += take;
                n -= take;
                continue;
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sector - within));
            std::memcpy(out, next->second.data() + within, take);
            ++next;
            out += take;
            at += take;
            n -= take;
        }
        return true;
    }
    // The sectors given, by number.
    const std::map<std::uint32_t, std::string>& sectors() const { return chunks_; }

private:
    std::uint64_t sectors_ = 0;
    std::map<std::uint32_t, std::string> chunks_;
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
