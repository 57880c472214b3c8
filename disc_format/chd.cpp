// CHD, version 5, of CDs: the disc's frames (2352 bytes and 96 of subchannel each) in hunks,
// each compressed on its own (deflate, LZMA, FLAC, zstd; the subchannel deflated or zstd),
// stored as it is, or the same as an earlier hunk; the map of hunks Huffman-coded; the tracks
// in the metadata. A CHD that takes hunks from a parent (a delta) is refused: its parent is
// another file the image does not name.
//
// The hunks are decoded as they are read, each checked against the CRC the map records, with
// the few last kept: reads of a track come in order.

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "disc_format/containers.h"

namespace disc_format::detail {
namespace {

constexpr std::uint32_t frame_bytes = 2448, sector_bytes = 2352, sub_bytes = 96;
constexpr std::uint32_t max_hunk_bytes = 1u << 20;
constexpr std::uint64_t max_hunks = 1u << 20;  // of 2448 bytes or more: far beyond a CD
constexpr int track_padding = 4;  // frames a track's frames are rounded up to

std::uint64_t be(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

std::uint32_t fourcc(const char* s) { return std::uint32_t(s[0]) << 24 | std::uint32_t(s[1]) << 16 | std::uint32_t(s[2]) << 8 | std::uint32_t(s[3]); }

std::uint16_t crc16(const unsigned char* p, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = crc & 0x8000 ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// Bits from the most significant on; past the end, zeros and `overrun`.
class bit_reader {
public:
    bit_reader(const unsigned char* d, std::size_t n) : d_(d), n_(n) {}
    std::uint32_t read(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = v << 1 | bit(pos_++);
        return v;
    }
    std::uint32_t peek(int count) const {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = v << 1 | bit_at(pos_ + i);
        return v;
    }
    void skip(int count) { pos_ += count; }
    bool overrun() const { return pos_ > n_ * 8; }

private:
    std::uint32_t bit_at(std::uint64_t at) const { return at / 8 < n_ ? (d_[at / 8] >> (7 - at % 8)) & 1 : 0; }
    std::uint32_t bit(std::uint64_t at) const { return bit_at(at); }
    const unsigned char* d_;
    std::size_t n_;
    std::uint64_t pos_ = 0;
};

// The map's Huffman code: 16 symbols of at most 8 bits, their lengths run-length coded, the
// codes canonical from the longest.
class huffman {
public:
    bool import(bit_reader& bits) {
        int lengths[16] = {};
        for (int node = 0; node < 16;) {
            const int n = static_cast<int>(bits.read(4));
            if (n != 1) {
                lengths[node++] = n;
                continue;
            }
            const int m = static_cast<int>(bits.read(4));
            if (m == 1) {
                lengths[node++] = 1;
                continue;
            }
            for (int repeat = static_cast<int>(bits.read(4)) + 3; repeat-- > 0;) {
                if (node >= 16) return false;
                lengths[node++] = m;
            }
        }
        if (bits.overrun()) return false;
        std::uint32_t histogram[33] = {};
        for (int l : lengths) {
            if (l > 8) return false;
            histogram[l]++;
        }
        std::uint32_t start = 0;
        for (int length = 32; length > 0; --length) {
            const std::uint32_t next = (start + histogram[length]) >> 1;
            if (length != 1 && next * 2 != start + histogram[length]) return false;
            histogram[length] = start;
            start = next;
        }
        for (auto& e : table_) e = {0, 0};
        for (int s = 0; s < 16; ++s) {
            if (lengths[s] == 0) continue;
            const std::uint32_t code = histogram[lengths[s]]++;
            const int shift = 8 - lengths[s];
            const std::uint32_t base = code << shift;
            if (base + (1u << shift) > 256) return false;
            for (std::uint32_t i = 0; i < (1u << shift); ++i) table_[base + i] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(lengths[s])};
        }
        return true;
    }
    // -1 for bits no code begins.
    int decode(bit_reader& bits) const {
        const entry e = table_[bits.peek(8)];
        if (e.length == 0) return -1;
        bits.skip(e.length);
        return e.symbol;
    }

private:
    struct entry {
        std::uint8_t symbol, length;
    };
    entry table_[256] = {};
};

enum : std::uint8_t { compressed_0 = 0, compressed_3 = 3, stored = 4, self = 5, parent = 6, rle_small = 7, rle_large = 8,
                      self_0 = 9, self_1 = 10, parent_self = 11, parent_0 = 12, parent_1 = 13 };

constexpr std::uint8_t zeros = 0xFE;  // of an uncompressed CHD: a hunk never written

struct hunk_entry {
    std::uint8_t type = stored;
    bool checked = true;  // its CRC is in the map
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    std::uint16_t crc = 0;
};

// ---- Codecs ------------------------------------------------------------------------------

bool inflate_raw(const unsigned char* src, std::size_t n, unsigned char* out, std::size_t want) {
    z_stream z = {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<unsigned char*>(src);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(want);
    const int r = inflate(&z, Z_FINISH);
    const bool ok = (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR) && z.avail_out == 0;
    inflateEnd(&z);
    return ok;
}

bool lzma_raw(const unsigned char* src, std::size_t n, unsigned char* out, std::size_t want, std::uint32_t hunk_bytes) {
    lzma_options_lzma options = {};
    if (lzma_lzma_preset(&options, 9)) return false;
    // The dictionary need hold no more than a hunk.
    std::uint32_t dict = 4096;
    while (dict < hunk_bytes) dict <<= 1;
    options.dict_size = dict;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = src;
    s.avail_in = n;
    s.next_out = out;
    s.avail_out = want;
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK && s.avail_out > 0) {
        const std::size_t before = s.avail_out + s.avail_in;
        r = lzma_code(&s, LZMA_RUN);
        if (s.avail_out + s.avail_in == before) break;  // no progress: the input is spent
    }
    const bool ok = s.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END);
    lzma_end(&s);
    return ok;
}

bool zstd(const unsigned char* src, std::size_t n, unsigned char* out, std::size_t want) {
    const std::size_t got = ZSTD_decompress(out, want, src, n);
    return !ZSTD_isError(got) && got == want;
}

// A FLAC stream of 16-bit stereo at 44.1 kHz without its header, as CHD keeps one: the header
// is made here, and the samples come out big-endian, as CHD keeps CD audio. Says how many bytes
// of `src` the frames took.
class flac_frames {
public:
    bool decode(const unsigned char* src, std::size_t n, unsigned char* out, std::size_t want, std::size_t& used) {
        std::uint32_t block = static_cast<std::uint32_t>(want / 4);
        while (block > sector_bytes) block /= 2;
        header_.assign("fLaC\x80\x00\x00\x22", 8);
        auto put = [this](std::uint64_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i) header_ += static_cast<char>(v >> (8 * i) & 0xFF);
        };
        put(block, 2);
        put(block, 2);
        put(0, 3);
        put(0, 3);
        put(std::uint64_t(44100) << 44 | std::uint64_t(1) << 41 | std::uint64_t(15) << 36, 8);
        header_.append(16, '\0');
        src_ = src;
        n_ = n;
        out_ = out;
        want_ = want;
        FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
        if (!d) return false;
        bool ok = FLAC__stream_decoder_init_stream(d, on_read, nullptr, on_tell, nullptr, nullptr, on_write, nullptr, on_error, this) ==
                  FLAC__STREAM_DECODER_INIT_STATUS_OK;
        ok = ok && FLAC__stream_decoder_process_until_end_of_metadata(d);
        while (ok && !failed_ && done_ < want_) {
            if (!FLAC__stream_decoder_process_single(d)) ok = false;
            const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
        }
        FLAC__uint64 position = 0;
        ok = ok && !failed_ && done_ == want_ && FLAC__stream_decoder_get_decode_position(d, &position) && position >= header_.size() &&
             position - header_.size() <= n;
        used = ok ? static_cast<std::size_t>(position - header_.size()) : 0;
        FLAC__stream_decoder_delete(d);
        return ok;
    }

private:
    static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self) {
        auto& f = *static_cast<flac_frames*>(self);
        const std::size_t total = f.header_.size() + f.n_;
        std::size_t given = 0;
        while (given < *bytes && f.at_ < total) {
            buffer[given++] = f.at_ < f.header_.size() ? static_cast<unsigned char>(f.header_[f.at_]) : f.src_[f.at_ - f.header_.size()];
            ++f.at_;
        }
        *bytes = given;
        return given ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* at, void* self) {
        *at = static_cast<flac_frames*>(self)->at_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const channels[], void* self) {
        auto& f = *static_cast<flac_frames*>(self);
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            f.failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
            for (int c = 0; c < 2; ++c) {
                if (f.done_ + 2 > f.want_) {
                    f.failed_ = true;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }
                const auto v = static_cast<std::uint16_t>(channels[c][i]);
                f.out_[f.done_++] = static_cast<unsigned char>(v >> 8);
                f.out_[f.done_++] = static_cast<unsigned char>(v & 0xFF);
            }
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) { static_cast<flac_frames*>(self)->failed_ = true; }

    std::string header_;
    const unsigned char* src_ = nullptr;
    std::size_t n_ = 0, at_ = 0;
    unsigned char* out_ = nullptr;
    std::size_t want_ = 0, done_ = 0;
    bool failed_ = false;
};

// ---- The error-correcting code of a data sector, made again where the CHD left it out -----

struct ecc_tables {
    unsigned char f[256], b[256];
    ecc_tables() {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned j = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
            f[i] = static_cast<unsigned char>(j);
            b[i ^ j] = static_cast<unsigned char>(i);
        }
    }
};

void ecc_block(const unsigned char* src, std::uint32_t major_count, std::uint32_t minor_count, std::uint32_t major_mult,
               std::uint32_t minor_inc, unsigned char* dest) {
    static const ecc_tables t;
    const std::uint32_t size = major_count * minor_count;
    for (std::uint32_t major = 0; major < major_count; ++major) {
        std::uint32_t index = (major >> 1) * major_mult + (major & 1);
        unsigned char a = 0, b = 0;
        for (std::uint32_t minor = 0; minor < minor_count; ++minor) {
            const unsigned char v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.f[a];
        }
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

}  // namespace

void ecc_generate(unsigned char* sector) {
    // A MODE2 sector's ECC leaves its header out, as zeros.
    unsigned char header[4] = {};
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    ecc_block(sector + 12, 86, 24, 2, 86, sector + 0x81C);
    ecc_block(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
    if (mode2) std::memcpy(sector + 12, header, 4);
}

namespace {

// The CHD's frames as bytes: 2448 a frame, decoded a hunk at a time.
class chd_frames : public source {
public:
    chd_frames(source& file, std::uint32_t hunk_bytes, std::uint64_t logical, std::vector<hunk_entry> map, const std::uint32_t codecs[4])
        : file_(file), hunk_bytes_(hunk_bytes), logical_(logical), map_(std::move(map)) {
        std::memcpy(codecs_, codecs, sizeof codecs_);
    }
    std::uint64_t size() const override { return logical_; }
    bool read(std::uint64_t at, void* into, std::size_t n) override {
        if (at > logical_ || n > logical_ - at) return false;
        auto* out = static_cast<unsigned char*>(into);
        while (n) {
            const std::uint64_t hunk = at / hunk_bytes_;
            const std::size_t within = static_cast<std::size_t>(at % hunk_bytes_);
            const std::size_t take = std::min<std::size_t>(n, hunk_bytes_ - within);
            const std::shared_ptr<const std::string> bytes = hunk_of(hunk);
            if (!bytes) return false;
            std::memcpy(out, bytes->data() + within, take);
            out += take;
            at += take;
            n -= take;
        }
        return true;
    }

private:
    // Decoded outside the lock: the reads of several threads decode several hunks at once.
    std::shared_ptr<const std::string> hunk_of(std::uint64_t hunk) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (auto it = cache_.begin(); it != cache_.end(); ++it) {
                if (it->first != hunk) continue;
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().second;
            }
        }
        auto bytes = std::make_shared<std::string>(hunk_bytes_, '\0');
        if (!decode(hunk, *bytes, 0)) return nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        cache_.emplace_front(hunk, bytes);
        if (cache_.size() > 16) cache_.pop_back();
        return bytes;
    }

    bool decode(std::uint64_t hunk, std::string& out, int depth) {
        if (hunk >= map_.size() || depth > 8) return false;
        const hunk_entry& e = map_[hunk];
        auto* o = reinterpret_cast<unsigned char*>(&out[0]);
        if (e.type == self) return e.offset < map_.size() && decode(e.offset, out, depth + 1);
        if (e.type == zeros) {
            std::memset(o, 0, hunk_bytes_);
            return true;
        }
        if (e.type == stored) {
            if (!file_.read(e.offset, o, hunk_bytes_)) return false;
        } else if (e.type <= compressed_3) {
            if (e.length > 2 * hunk_bytes_ + 64) return false;
            std::string in(e.length, '\0');
            if (!file_.read(e.offset, &in[0], in.size()) || !decompress(codecs_[e.type], reinterpret_cast<const unsigned char*>(in.data()), in.size(), o))
                return false;
        } else {
            return false;  // a parent's hunk
        }
        return !e.checked || crc16(o, hunk_bytes_) == e.crc;
    }

    bool decompress(std::uint32_t codec, const unsigned char* src, std::size_t n, unsigned char* out) {
        const std::uint32_t frames = hunk_bytes_ / frame_bytes;
        std::string base(std::size_t(frames) * sector_bytes, '\0'), sub(std::size_t(frames) * sub_bytes, '\0');
        auto* b = reinterpret_cast<unsigned char*>(&base[0]);
        auto* s = reinterpret_cast<unsigned char*>(&sub[0]);
        std::size_t ecc_bytes = 0;
        const unsigned char* ecc = src;
        if (codec == fourcc("cdfl")) {
            std::size_t used = 0;
            flac_frames flac;
            if (!flac.decode(src, n, b, base.size(), used) || !inflate_raw(src + used, n - used, s, sub.size())) return false;
        } else {
            const int length_bytes = hunk_bytes_ < 65536 ? 2 : 3;
            ecc_bytes = (frames + 7) / 8;
            const std::size_t header = ecc_bytes + length_bytes;
            if (n < header) return false;
            const std::uint64_t base_length = be(src + ecc_bytes, length_bytes);
            if (base_length > n - header) return false;
            const unsigned char* base_in = src + header;
            const unsigned char* sub_in = base_in + base_length;
            const std::size_t sub_length = n - header - static_cast<std::size_t>(base_length);
            bool ok;
            if (codec == fourcc("cdzl")) {
                ok = inflate_raw(base_in, base_length, b, base.size()) && inflate_raw(sub_in, sub_length, s, sub.size());
            } else if (codec == fourcc("cdlz")) {
                ok = lzma_raw(base_in, base_length, b, base.size(), static_cast<std::uint32_t>(base.size())) && inflate_raw(sub_in, sub_length, s, sub.size());
            } else if (codec == fourcc("cdzs")) {
                ok = zstd(base_in, base_length, b, base.size()) && zstd(sub_in, sub_length, s, sub.size());
            } else {
                return false;
            }
            if (!ok) return false;
        }
        static const unsigned char sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        for (std::uint32_t f = 0; f < frames; ++f) {
            unsigned char* frame = out + std::size_t(f) * frame_bytes;
            std::memcpy(frame, b + std::size_t(f) * sector_bytes, sector_bytes);
            std::memcpy(frame + sector_bytes, s + std::size_t(f) * sub_bytes, sub_bytes);
            if (ecc_bytes && (ecc[f / 8] >> (f % 8) & 1)) {
                std::memcpy(frame, sync, sizeof sync);
                ecc_generate(frame);
            }
        }
        return true;
    }

    source& file_;
    std::uint32_t hunk_bytes_;
    std::uint64_t logical_;
    std::vector<hunk_entry> map_;
    std::uint32_t codecs_[4];
    std::mutex lock_;
    std::list<std::pair<std::uint64_t, std::shared_ptr<const std::string>>> cache_;
};

read_result read_map(source& file, const unsigned char* h, std::uint64_t hunks, std::uint32_t hunk_bytes, std::uint32_t unit_bytes,
                 std::vector<hunk_entry>& map) {
    const std::uint64_t map_at = be(h + 40, 8);
    unsigned char mh[16];
    if (!file.read(map_at, mh, sizeof mh)) return fail("its map cannot be read");
    const std::uint32_t length = static_cast<std::uint32_t>(be(mh, 4));
    const std::uint64_t first = be(mh + 4, 6);
    const std::uint16_t crc = static_cast<std::uint16_t>(be(mh + 10, 2));
    const int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    if (length > max_sheet_bytes * 16 || length_bits > 32 || self_bits > 32 || parent_bits > 32) return fail("its map is damaged");
    std::string data(length, '\0');
    if (!file.read(map_at + 16, &data[0], length)) return fail("its map cannot be read");
    bit_reader bits(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    huffman code;
    if (!code.import(bits)) return fail("its map's code is damaged");
    map.assign(static_cast<std::size_t>(hunks), hunk_entry());
    std::uint8_t last = 0;
    std::uint32_t repeat = 0;
    for (hunk_entry& e : map) {
        if (repeat > 0) {
            e.type = last;
            --repeat;
            continue;
        }
        const int v = code.decode(bits);
        if (v < 0 || bits.overrun()) return fail("its map is damaged");
        if (v == rle_small || v == rle_large) {
            // This hunk is of the last type, and so are the next 2 + n.
            e.type = last;
            const int a = code.decode(bits);
            if (a < 0) return fail("its map is damaged");
            repeat = v == rle_small ? 2 + a : 2 + 16 + (std::uint32_t(a) << 4);
            if (v == rle_large) {
                const int b = code.decode(bits);
                if (b < 0) return fail("its map is damaged");
                repeat += b;
            }
        } else {
            e.type = last = static_cast<std::uint8_t>(v);
        }
    }
    std::uint64_t offset = first, last_self = 0, last_parent = 0;
    std::string raw;
    for (std::size_t i = 0; i < map.size(); ++i) {
        hunk_entry& e = map[i];
        switch (e.type) {
        case 0: case 1: case 2: case 3:
            e.length = bits.read(length_bits);
            e.crc = static_cast<std::uint16_t>(bits.read(16));
            e.offset = offset;
            offset += e.length;
            break;
        case stored:
            e.length = hunk_bytes;
            e.crc = static_cast<std::uint16_t>(bits.read(16));
            e.offset = offset;
            offset += hunk_bytes;
            break;
        case self: e.offset = last_self = bits.read(self_bits); break;
        case parent: e.offset = last_parent = bits.read(parent_bits); break;
        case self_1: ++last_self; [[fallthrough]];
        case self_0: e.type = self; e.offset = last_self; break;
        case parent_self: e.type = parent; e.offset = last_parent = std::uint64_t(i) * hunk_bytes / unit_bytes; break;
        case parent_1: last_parent += hunk_bytes / unit_bytes; [[fallthrough]];
        case parent_0: e.type = parent; e.offset = last_parent; break;
        default: return fail("its map is damaged");
        }
        if (bits.overrun()) return fail("its map is damaged");
        // The map as CHD keeps it uncompressed, for its CRC.
        unsigned char r[12];
        r[0] = e.type;
        for (int k = 0; k < 3; ++k) r[1 + k] = static_cast<unsigned char>(e.length >> (8 * (2 - k)));
        for (int k = 0; k < 6; ++k) r[4 + k] = static_cast<unsigned char>(e.offset >> (8 * (5 - k)));
        r[10] = static_cast<unsigned char>(e.crc >> 8);
        r[11] = static_cast<unsigned char>(e.crc);
        raw.append(reinterpret_cast<char*>(r), sizeof r);
    }
    if (crc16(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()) != crc) return fail("its map's CRC is wrong");
    for (const hunk_entry& e : map)
        if (e.type == parent) return fail("it is a delta of a parent CHD, which is not read");
    return success();
}

// "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:331 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"
std::string field(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name + ":");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + name.size() + 1;
    return text.substr(from, text.find(' ', from) - from);
}

}  // namespace

bool chd_magic(source& image) {
    unsigned char m[8];
    return image.size() >= 8 && image.read(0, m, sizeof m) && std::memcmp(m, "MComprHD", 8) == 0;
}

read_result read_chd(file_set& files, disc& into) {
    source& file = files.file(0);
    unsigned char h[124];
    if (!file.read(0, h, sizeof h)) return fail("its header cannot be read");
    const std::uint32_t version = static_cast<std::uint32_t>(be(h + 12, 4));
    if (version != 5) return fail("it is a CHD of version " + std::to_string(version) + ", which is not read (only version 5)");
    std::uint32_t codecs[4];
    for (int i = 0; i < 4; ++i) codecs[i] = static_cast<std::uint32_t>(be(h + 16 + 4 * i, 4));
    const std::uint64_t logical = be(h + 32, 8);
    const std::uint32_t hunk_bytes = static_cast<std::uint32_t>(be(h + 56, 4));
    const std::uint32_t unit_bytes = static_cast<std::uint32_t>(be(h + 60, 4));
    if (unit_bytes != frame_bytes || hunk_bytes == 0 || hunk_bytes > max_hunk_bytes || hunk_bytes % frame_bytes)
        return fail("it is no CHD of a CD (units of " + std::to_string(unit_bytes) + " bytes)");
    const std::uint64_t hunks = (logical + hunk_bytes - 1) / hunk_bytes;
    if (hunks > max_hunks) return fail("it is larger than any CD");
    for (std::uint32_t c : codecs)
        if (c != 0 && c != fourcc("cdzl") && c != fourcc("cdlz") && c != fourcc("cdfl") && c != fourcc("cdzs"))
            return fail("it is compressed with a codec not read here");
    static const unsigned char no_parent[20] = {};
    const bool delta = std::memcmp(h + 104, no_parent, 20) != 0;

    std::vector<hunk_entry> map;
    if (codecs[0] == 0) {
        // Uncompressed: four bytes a hunk, its place in hunks, 0 where it holds zeros.
        std::string raw(static_cast<std::size_t>(hunks * 4), '\0');
        if (!file.read(be(h + 40, 8), &raw[0], raw.size())) return fail("its map cannot be read");
        map.resize(static_cast<std::size_t>(hunks));
        for (std::size_t i = 0; i < map.size(); ++i) {
            const std::uint64_t at = be(reinterpret_cast<const unsigned char*>(raw.data()) + 4 * i, 4);
            map[i].type = at ? std::uint8_t(stored) : zeros;
            map[i].offset = at * hunk_bytes;
            map[i].checked = false;
        }
    } else {
        const read_result mapped = read_map(file, h, hunks, hunk_bytes, unit_bytes, map);
        if (!mapped.ok) return mapped;
    }
    if (delta) return fail("it is a delta of a parent CHD, which is not read");

    // The tracks, from the metadata's chain.
    std::uint64_t meta = be(h + 48, 8);
    std::vector<std::string> tracks;
    for (int entries = 0; meta != 0; ++entries) {
        unsigned char m[16];
        if (entries > 1000 || !file.read(meta, m, sizeof m)) return fail("its metadata cannot be read");
        const std::uint32_t tag = static_cast<std::uint32_t>(be(m, 4));
        const std::uint32_t length = static_cast<std::uint32_t>(be(m + 5, 3));
        if (tag == fourcc("CHT2") || tag == fourcc("CHTR")) {
            std::string text(length, '\0');
            if (length > 4096 || !file.read(meta + 16, &text[0], length)) return fail("its metadata cannot be read");
            tracks.push_back(text.c_str());
        } else if (tag == fourcc("CHGD") || tag == fourcc("CHGT")) {
            return fail("it is a CHD of a GD-ROM, which is not read");
        }
        meta = be(m + 8, 8);
    }
    if (tracks.empty()) return fail("its metadata lists no track of a CD");
    const int index = static_cast<int>(into.decoded.size());
    into.decoded.push_back(std::make_shared<chd_frames>(file, hunk_bytes, logical, std::move(map), codecs));
    std::uint64_t frame = 0;   // where the track's frames lie in the CHD
    std::uint64_t sector = 0;  // the disc's sector of the track's first frame
    for (const std::string& text : tracks) {
        track t;
        const std::string type = field(text, "TYPE");
        const long number = std::strtol(field(text, "TRACK").c_str(), nullptr, 10);
        const long frames = std::strtol(field(text, "FRAMES").c_str(), nullptr, 10);
        const long pregap = std::strtol(field(text, "PREGAP").c_str(), nullptr, 10);
        const long postgap = std::strtol(field(text, "POSTGAP").c_str(), nullptr, 10);
        const bool pregap_held = field(text, "PGTYPE").compare(0, 1, "V") == 0;
        if (number < 1 || number > max_tracks || frames < 0 || frames > long(max_sectors) || pregap < 0 || pregap > frames || postgap < 0 ||
            postgap > long(max_sectors))
            return fail("its metadata's track is out of range: " + text);
        sector_run run;
        run.file = index;
        run.decoded = true;
        run.stride = frame_bytes;
        if (type == "AUDIO") {
            t.kind = track_kind::audio;
            run.stored = 2352;
            run.big_endian = true;
        } else if (type == "MODE1_RAW" || type == "MODE1") {
            t.kind = track_kind::mode1;
            run.stored = type == "MODE1" ? 2048 : 2352;
        } else if (type == "MODE2_RAW" || type == "MODE2_FORM_MIX" || type == "MODE2" || type == "MODE2_FORM1") {
            t.kind = track_kind::mode2;
            run.stored = type == "MODE2_RAW" ? 2352 : type == "MODE2_FORM1" ? 2048 : 2336;
        } else {
            return fail("its track " + std::to_string(number) + " is of a type not read: " + type);
        }
        if (!pregap_held) sector += pregap;  // a gap the CHD does not hold
        t.number = static_cast<int>(number);
        t.pregap = static_cast<std::uint32_t>(pregap);
        t.start = static_cast<std::uint32_t>(sector + (pregap_held ? pregap : 0));
        t.length = static_cast<std::uint32_t>(frames - (pregap_held ? pregap : 0));
        run.first = static_cast<std::uint32_t>(sector);
        run.count = static_cast<std::uint32_t>(frames);
        run.at = frame * frame_bytes;
        if ((frame + frames) * frame_bytes > logical) return fail("its tracks run past its frames");
        if (run.count) into.runs.push_back(run);
        into.tracks.push_back(t);
        sector += frames + postgap;
        frame += (frames + track_padding - 1) / track_padding * track_padding;
        if (sector >= max_sectors) return fail("its tracks make a disc larger than any");
    }
    // The disc's sector 0 is its first track's INDEX 01.
    const std::uint32_t origin = into.tracks.front().start;
    for (track& t : into.tracks) t.start -= origin;
    for (sector_run& r : into.runs) {
        if (r.first < origin) {
            const std::uint32_t cut = std::min(origin - r.first, r.count);
            r.at += std::uint64_t(cut) * r.stride;
            r.count -= cut;
            r.first = origin;
        }
        r.first -= origin;
    }
    into.tracks.front().pregap = 0;
    into.kind = "CHD";
    return finish_disc(into);
}

}  // namespace disc_format::detail
