// What tells one file of an image from another without reading its content, and the digest it
// is kept as.

#include <cstring>

#include "disc_format/internal.h"

// The digest's arithmetic on one block of fixed size: nothing for a fuzzer's coverage or a
// sanitizer to find there, and what a fuzz input's time would go to otherwise.
#if defined(__clang__)
#define PLAIN_ARITHMETIC __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define PLAIN_ARITHMETIC
#endif

namespace disc_format {
namespace {

PLAIN_ARITHMETIC inline std::uint32_t rotate(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

constexpr std::uint32_t rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void put64(sha256& d, std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    d.add(b, sizeof b);
}

}  // namespace

PLAIN_ARITHMETIC void sha256::compress(const unsigned char* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 | std::uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
        const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + rounds[i] + w[i];
        const std::uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void sha256::add(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    length_ += n;
    if (filled_) {
        const std::size_t take = std::min(n, sizeof block_ - filled_);
        std::memcpy(block_ + filled_, p, take);
        filled_ += take;
        p += take;
        n -= take;
        if (filled_ < sizeof block_) return;
        compress(block_);
        filled_ = 0;
    }
    // Whole blocks straight from the caller's bytes.
    for (; n >= sizeof block_; p += sizeof block_, n -= sizeof block_) compress(p);
    std::memcpy(block_, p, n);
    filled_ = n;
}

std::array<unsigned char, 32> sha256::finish() {
    const std::uint64_t bits = length_ * 8;
    block_[filled_++] = 0x80;
    if (filled_ > 56) {
        while (filled_ < 64) block_[filled_++] = 0;
        compress(block_);
        filled_ = 0;
    }
    while (filled_ < 56) block_[filled_++] = 0;
    for (int i = 7; i >= 0; --i) block_[filled_++] = static_cast<unsigned char>(bits >> (8 * i));
    compress(block_);
    std::array<unsigned char, 32> out;
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<unsigned char>(h_[i] >> (24 - 8 * k));
    return out;
}

namespace {

// What identity_of() digests of a node, added to `d`: every part of fixed width or led by its
// length, so that nodes one after another are told apart too.
void add_identity(sha256& d, const node& n) {
    put64(d, n.record);
    put64(d, static_cast<std::uint64_t>(n.type));
    put64(d, n.size);
    put64(d, static_cast<std::uint64_t>(n.mtime));
    put64(d, n.mtime_ns);
    put64(d, n.pieces.size());
    for (const piece& p : n.pieces) {
        put64(d, p.at);
        put64(d, p.length);
        put64(d, std::uint64_t(p.zeros) | std::uint64_t(p.missing) << 1);
    }
    // Version 2's wider offsets a bit of their own: version 1's identities stay what they were.
    put64(d, std::uint64_t(n.zisofs.block_log2) | std::uint64_t(n.zisofs.header) << 8 | std::uint64_t(n.zisofs.offset == 8) << 40);
    put64(d, n.embedded.size());
    d.add(n.embedded.data(), n.embedded.size());
    put64(d, n.target.size());
    d.add(n.target.data(), n.target.size());
}

}  // namespace

std::array<unsigned char, 32> identity_of(const node& n) {
    sha256 d;
    add_identity(d, n);
    return d.finish();
}

std::array<unsigned char, 32> tree_identity_of(const volume& v) {
    sha256 d;
    put64(d, v.nodes.size());
    for (const node& n : v.nodes) add_identity(d, n);
    return d.finish();
}

}  // namespace disc_format
