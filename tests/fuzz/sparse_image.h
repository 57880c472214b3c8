// An image given as its sectors that are not zeros: the fuzz target's input, and its seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "disc_format/disc_format.h"

namespace fuzzing {

constexpr std::size_t sector = 512;
constexpr std::uint64_t largest = std::uint64_t(1) << 40;  // sectors of the largest image named

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

class sparse_image : public disc_format::source {
public:
    sparse_image(const std::uint8_t* data, std::size_t size) {
        if (size < 4) return;
        sectors_ = le32(data);
        for (std::size_t at = 4; at + 4 + sector <= size; at += 4 + sector)
            chunks_[le32(data + at)] = std::string(reinterpret_cast<const char*>(data + at + 4), sector);
    }
    std::uint64_t size() const override { return sectors_ * sector; }
    std::uint64_t data_end() override { return chunks_.empty() ? 0 : (std::uint64_t(chunks_.rbegin()->first) + 1) * sector; }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        if (at > size() || n > size() - at) return false;
        auto* out = static_cast<char*>(into);
        while (n) {
            const std::uint64_t s = at / sector, within = at % sector;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sector - within));
            const auto found = s <= 0xFFFFFFFFu ? chunks_.find(static_cast<std::uint32_t>(s)) : chunks_.end();
            if (found == chunks_.end())
                std::memset(out, 0, take);
            else
                std::memcpy(out, found->second.data() + within, take);
            out += take;
            at += take;
            n -= take;
        }
        return true;
    }

private:
    std::uint64_t sectors_ = 0;
    std::map<std::uint32_t, std::string> chunks_;
};

}  // namespace fuzzing
