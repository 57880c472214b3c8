#include "utf8_file/utf8.h"

#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utf8_file {
namespace {

inline bool continuation(unsigned b) { return (b & 0xC0) == 0x80; }

// Eight bytes of plain ASCII (none of them NUL, which the callers rule out by the length).
inline bool ascii8(const unsigned char* s) {
    std::uint64_t word;
    std::memcpy(&word, s, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

constexpr std::size_t max_units = INT_MAX;

int result_of(std::size_t count) { return count > max_units ? -1 : static_cast<int>(count); }

// Counting one sequence at a time from `s`, a sequence boundary with `remaining` bytes before the
// terminator, `count` units already counted before it.
int count_from(const unsigned char* s, std::size_t remaining, std::size_t count) {
    for (;;) {
        while (remaining >= 8 && ascii8(s)) {
            s += 8;
            remaining -= 8;
            count += 8;
        }
        if (remaining == 0) break;
        if (*s < 0x80) {
            ++s;
            --remaining;
            ++count;
            continue;
        }
        std::uint16_t units[2] = {0, 0};
        const int n = utf8_decode_char(units, reinterpret_cast<const char*>(s), remaining);
        if (n < 0) return -1;
        s += n;
        remaining -= static_cast<std::size_t>(n);
        count += units[1] != 0 ? 2 : 1;
    }
    return result_of(count);
}

// Filling one sequence at a time from `s`, a sequence boundary with `remaining` bytes before the
// terminator, with `count` units already written before `out`.
int fill_from(std::uint16_t* out, const unsigned char* s, std::size_t remaining, std::size_t count,
              std::size_t capacity) {
    while (count < capacity) {
        while (remaining >= 8 && capacity - count >= 8 && ascii8(s)) {
            for (int i = 0; i < 8; ++i) out[i] = s[i];
            out += 8;
            s += 8;
            remaining -= 8;
            count += 8;
        }
        if (count == capacity) break;
        if (remaining == 0) {
            *out = 0;
            break;
        }
        if (*s < 0x80) {
            *out++ = *s++;
            --remaining;
            ++count;
            continue;
        }
        std::uint16_t units[2] = {0, 0};
        const int n = utf8_decode_char(units, reinterpret_cast<const char*>(s), remaining);
        if (n < 0) return -1;
        s += n;
        remaining -= static_cast<std::size_t>(n);
        if (units[1] != 0) {
            if (capacity - count < 2) break;  // a pair is never split
            out[0] = units[0];
            out[1] = units[1];
            out += 2;
            count += 2;
        } else {
            *out++ = units[0];
            ++count;
        }
    }
    return result_of(count);
}

#if defined(__SSE2__)

// Sixteen bytes at a time, where the processor has the instructions for it. A block is judged
// whole, every byte by the three before it, so that sequences need not be followed one by one:
// a byte is a continuation byte exactly when one of the three before it announces one there,
// and the few lead bytes that narrow the range of the byte after them are checked pairwise.
// Nothing here settles an outcome of its own: at the first block with a fault, or with more
// units than the room left, the conversion goes on one sequence at a time from the last
// sequence boundary, so that the result and every unit written are those of the loops above.

using block = __m128i;

inline block bytes_of(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }

// Lanes holding at least `b`, compared unsigned.
inline block at_least(block x, unsigned char b) { return _mm_cmpeq_epi8(_mm_max_epu8(x, bytes_of(b)), x); }

inline block equal(block x, unsigned char b) { return _mm_cmpeq_epi8(x, bytes_of(b)); }

inline block continuations(block x) { return equal(_mm_and_si128(x, bytes_of(0xC0)), 0x80); }

// Lanes of `cur` that break the rules, `prev` being the sixteen bytes before it (zero before the
// text's start). Zero lanes after the text's end stand for its terminator: a sequence the end
// cuts short is a fault there.
inline block faults(block prev, block cur) {
    const block p1 = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15));
    const block p2 = _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14));
    const block p3 = _mm_or_si128(_mm_slli_si128(cur, 3), _mm_srli_si128(prev, 13));
    const block announced = _mm_or_si128(at_least(p1, 0xC0), _mm_or_si128(at_least(p2, 0xE0), at_least(p3, 0xF0)));
    block bad = _mm_xor_si128(continuations(cur), announced);
    // Bytes that never occur: C0 and C1 (overlong pairs), F5-FF.
    bad = _mm_or_si128(bad, _mm_or_si128(equal(_mm_and_si128(cur, bytes_of(0xFE)), 0xC0), at_least(cur, 0xF5)));
    // Second bytes that their lead narrows: E0 80-9F (overlong), ED A0-BF (surrogates), F0 80-8F
    // (overlong), F4 90-BF (above U+10FFFF); and EF BF BE, EF BF BF (U+FFFE, U+FFFF).
    const block ge_a0 = at_least(cur, 0xA0);
    const block ge_90 = at_least(cur, 0x90);
    bad = _mm_or_si128(bad, _mm_andnot_si128(ge_a0, equal(p1, 0xE0)));
    bad = _mm_or_si128(bad, _mm_and_si128(ge_a0, equal(p1, 0xED)));
    bad = _mm_or_si128(bad, _mm_andnot_si128(ge_90, equal(p1, 0xF0)));
    bad = _mm_or_si128(bad, _mm_and_si128(ge_90, equal(p1, 0xF4)));
    bad = _mm_or_si128(bad, _mm_and_si128(_mm_and_si128(equal(p2, 0xEF), equal(p1, 0xBF)), at_least(cur, 0xBE)));
    return bad;
}

inline bool any(block x) { return _mm_movemask_epi8(x) != 0; }

// The sixteen bytes at `offset` of the `length` bytes at `s`, zero past the end.
inline block load(const unsigned char* s, std::size_t length, std::size_t offset) {
    if (offset + 16 <= length) return _mm_loadu_si128(reinterpret_cast<const block*>(s + offset));
    if (offset >= length) return _mm_setzero_si128();
    const std::size_t n = length - offset;  // 1 to 15
    if (length >= 16) {
        // The last sixteen bytes of the text, moved down so that the n wanted come first.
        alignas(16) unsigned char window[32] = {};
        std::memcpy(window, s + length - 16, 16);
        return _mm_loadu_si128(reinterpret_cast<const block*>(window + 16 - n));
    }
    alignas(16) unsigned char rest[16] = {};
    for (std::size_t i = 0; i < n; ++i) rest[i] = s[offset + i];
    return _mm_load_si128(reinterpret_cast<const block*>(rest));
}

// The first `n` lanes set, n from 0 to 16.
inline block first_lanes(std::size_t n) {
    static const unsigned char ones_then_zeros[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return _mm_loadu_si128(reinterpret_cast<const block*>(ones_then_zeros + 16 - n));
}

// What utf8_to_utf16 returns without `out`, for the `length` bytes at `s`.
int count_blocks(const unsigned char* s, std::size_t length) {
    const block zero = _mm_setzero_si128();
    const block one = bytes_of(1);
    block prev = zero;
    block bad = zero;
    block sums = zero;  // units, in two 64-bit lanes
    std::size_t count = 0;
    bool prev_ascii = true;
    for (std::size_t offset = 0; offset < length; offset += 16) {
        const block cur = load(s, length, offset);
        const bool ascii = _mm_movemask_epi8(cur) == 0;
        if (ascii && prev_ascii && offset + 16 <= length) {
            count += 16;  // nothing announced before, nothing after: sixteen characters
        } else {
            bad = _mm_or_si128(bad, faults(prev, cur));
            // A unit for every byte that starts a sequence, two for four-byte sequences.
            block units = _mm_add_epi8(_mm_andnot_si128(continuations(cur), one), _mm_and_si128(at_least(cur, 0xF0), one));
            if (offset + 16 > length) units = _mm_and_si128(units, first_lanes(length - offset));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(units, zero));
        }
        prev = cur;
        prev_ascii = ascii;
    }
    if (!prev_ascii) bad = _mm_or_si128(bad, faults(prev, zero));  // a sequence the end cuts short
    if (any(bad)) return -1;
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<block*>(lanes), sums);
    count += static_cast<std::size_t>(lanes[0] + lanes[1]);
    return result_of(count);
}

// The UTF-16 units of the sequences that would start at each lane of `a`, `b` holding the
// sixteen bytes after it: first[] the unit or the high surrogate, second[] the low surrogate.
// `middles` tells whether two- or three-byte sequences start in `a`, `pairs` whether four-byte
// ones do (second[] is left unwritten without them). Lanes that start no sequence of those get
// meaningless values.
inline void units_of(block a, block b, bool middles, bool pairs, std::uint16_t* first, std::uint16_t* second) {
    const block zero = _mm_setzero_si128();
    const block b1 = _mm_or_si128(_mm_srli_si128(a, 1), _mm_slli_si128(b, 15));
    const block b2 = _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14));
    const block b3 = _mm_or_si128(_mm_srli_si128(a, 3), _mm_slli_si128(b, 13));
    const block low6 = _mm_set1_epi16(0x3F);
    for (int half = 0; half < 2; ++half) {
        const block w0 = half ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
        const block w1 = _mm_and_si128(half ? _mm_unpackhi_epi8(b1, zero) : _mm_unpacklo_epi8(b1, zero), low6);
        const block w2 = _mm_and_si128(half ? _mm_unpackhi_epi8(b2, zero) : _mm_unpacklo_epi8(b2, zero), low6);
        block u = zero;
        if (middles) {
            // Two bytes: 5 + 6 bits; three: 4 + 6 + 6 (the shift drops the lead's upper bits).
            const block two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w0, _mm_set1_epi16(0x1F)), 6), w1);
            const block three = _mm_or_si128(_mm_slli_epi16(w0, 12), _mm_or_si128(_mm_slli_epi16(w1, 6), w2));
            const block ge_e0 = _mm_cmpgt_epi16(w0, _mm_set1_epi16(0xDF));
            u = _mm_or_si128(_mm_and_si128(ge_e0, three), _mm_andnot_si128(ge_e0, two));
        }
        if (pairs) {
            // Four bytes: (code point - 0x10000) >> 10 above 0xD800, its low ten bits above 0xDC00.
            const block w3 = _mm_and_si128(half ? _mm_unpackhi_epi8(b3, zero) : _mm_unpacklo_epi8(b3, zero), low6);
            const block high = _mm_add_epi16(
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w0, _mm_set1_epi16(0x07)), 8),
                             _mm_or_si128(_mm_slli_epi16(w1, 2), _mm_srli_epi16(w2, 4))),
                _mm_set1_epi16(static_cast<short>(0xD800 - 0x40)));
            const block low = _mm_or_si128(_mm_set1_epi16(static_cast<short>(0xDC00)),
                                           _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w2, _mm_set1_epi16(0x0F)), 6), w3));
            if (middles) {
                const block ge_f0 = _mm_cmpgt_epi16(w0, _mm_set1_epi16(0xEF));
                u = _mm_or_si128(_mm_and_si128(ge_f0, high), _mm_andnot_si128(ge_f0, u));
            } else {
                u = high;
            }
            _mm_store_si128(reinterpret_cast<block*>(second + 8 * half), low);
        }
        const block is_ascii = _mm_cmplt_epi16(w0, _mm_set1_epi16(0x80));
        u = _mm_or_si128(_mm_and_si128(is_ascii, w0), _mm_andnot_si128(is_ascii, u));
        _mm_store_si128(reinterpret_cast<block*>(first + 8 * half), u);
    }
}

// The bits set in `x`.
inline std::size_t ones(std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return static_cast<std::size_t>((x * 0x01010101u) >> 24);
}

// The length of the valid sequence that starts with `b0`.
inline unsigned sequence_length(unsigned b0) { return 1u + (b0 >= 0xC0) + (b0 >= 0xE0) + (b0 >= 0xF0); }

// What utf8_to_utf16 returns and writes with `out`, for the `length` bytes at `s`.
int fill_blocks(std::uint16_t* out, const unsigned char* s, std::size_t length, std::size_t capacity) {
    const block zero = _mm_setzero_si128();
    std::size_t count = 0;
    std::size_t done = 0;  // the bytes converted: a sequence boundary
    // Thirty-two bytes a turn, a0 and a1, with the sixteen after them (b) for the sequences that
    // reach beyond; a turn's faults are known before any of its units is written.
    block a0 = load(s, length, 0);
    block bad_a0 = _mm_movemask_epi8(a0) == 0 ? zero : faults(zero, a0);
    for (std::size_t offset = 0; offset < length; offset += 32) {
        const block a1 = load(s, length, offset + 16);
        const block b = load(s, length, offset + 32);
        const unsigned m0 = static_cast<unsigned>(_mm_movemask_epi8(a0));
        const unsigned m1 = static_cast<unsigned>(_mm_movemask_epi8(a1));
        const unsigned mb = static_cast<unsigned>(_mm_movemask_epi8(b));
        const bool whole = offset + 32 <= length;
        block bad_b;
        if ((m0 | m1) == 0 && whole) {
            // Thirty-two characters, none reaching into b.
            if (any(bad_a0) || capacity - count < 32) break;
            _mm_storeu_si128(reinterpret_cast<block*>(out), _mm_unpacklo_epi8(a0, zero));
            _mm_storeu_si128(reinterpret_cast<block*>(out + 8), _mm_unpackhi_epi8(a0, zero));
            _mm_storeu_si128(reinterpret_cast<block*>(out + 16), _mm_unpacklo_epi8(a1, zero));
            _mm_storeu_si128(reinterpret_cast<block*>(out + 24), _mm_unpackhi_epi8(a1, zero));
            out += 32;
            count += 32;
            done = offset + 32;
            bad_b = mb == 0 ? zero : faults(a1, b);
        } else {
            const block bad_a1 = (m0 | m1) == 0 ? zero : faults(a0, a1);
            bad_b = (m1 | mb) == 0 ? zero : faults(a1, b);
            if (any(_mm_or_si128(bad_a0, _mm_or_si128(bad_a1, bad_b)))) break;
            std::uint32_t starts = ~(static_cast<std::uint32_t>(_mm_movemask_epi8(continuations(a0))) |
                                     static_cast<std::uint32_t>(_mm_movemask_epi8(continuations(a1))) << 16);
            if (!whole) starts &= (std::uint32_t(1) << (length - offset)) - 1;
            const std::uint32_t pairs = starts & (static_cast<std::uint32_t>(_mm_movemask_epi8(at_least(a0, 0xF0))) |
                                                  static_cast<std::uint32_t>(_mm_movemask_epi8(at_least(a1, 0xF0))) << 16);
            // Room for all of the units that start here, or the loops above take over from here.
            if (ones(starts) + ones(pairs) > capacity - count) break;
            if (starts != 0) {
                alignas(16) std::uint16_t first[32];
                alignas(16) std::uint16_t second[32];
                const std::uint32_t middles = starts & (m0 | m1 << 16) & ~pairs;
                units_of(a0, a1, (middles & 0xFFFFu) != 0, (pairs & 0xFFFFu) != 0, first, second);
                units_of(a1, b, (middles >> 16) != 0, (pairs >> 16) != 0, first + 16, second + 16);
                const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(starts));
                std::uint16_t* const begin = out;
                if (pairs == 0) {
                    for (std::uint32_t rest = starts; rest != 0; rest &= rest - 1) *out++ = first[__builtin_ctz(rest)];
                } else {
                    // Both units of every sequence but the last; a single unit's second is the
                    // next sequence's first.
                    for (std::uint32_t rest = starts & ~(std::uint32_t(1) << last); rest != 0; rest &= rest - 1) {
                        const unsigned lane = static_cast<unsigned>(__builtin_ctz(rest));
                        out[0] = first[lane];
                        out[1] = second[lane];
                        out += 1 + (pairs >> lane & 1u);
                    }
                    // The last sequence writes its second unit only when it has one.
                    std::uint16_t spare;
                    const unsigned pair = pairs >> last & 1u;
                    out[0] = first[last];
                    *(pair ? out + 1 : &spare) = second[last];
                    out += 1 + pair;
                }
                count += static_cast<std::size_t>(out - begin);
                done = offset + last + sequence_length(s[offset + last]);
            }
        }
        a0 = b;
        bad_a0 = bad_b;
    }
    if (done < length || count >= capacity) return fill_from(out, s + done, length - done, count, capacity);
    *out = 0;
    return result_of(count);
}

#endif

}  // namespace

int utf8_decode_char(std::uint16_t units[2], const char* bytes, std::size_t available) {
    if (bytes == nullptr) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned b0 = s[0];
    if (b0 == 0) return 0;
    if (units == nullptr) return -1;

    if (b0 < 0x80) {
        if (available < 1) return -1;
        units[0] = static_cast<std::uint16_t>(b0);
        return 1;
    }
    if (b0 < 0xC2) return -1;  // a continuation byte, or the lead of an overlong pair (C0, C1)

    if (b0 < 0xE0) {
        if (available < 2) return -1;
        const unsigned b1 = s[1];
        if (!continuation(b1)) return -1;
        units[0] = static_cast<std::uint16_t>((b0 & 0x1F) << 6 | (b1 & 0x3F));
        return 2;
    }

    if (b0 < 0xF0) {
        if (available < 3) return -1;
        const unsigned b1 = s[1];
        if (!continuation(b1)) return -1;
        const unsigned b2 = s[2];
        if (!continuation(b2)) return -1;
        if (b0 == 0xE0 && b1 < 0xA0) return -1;                 // overlong
        if (b0 == 0xED && b1 > 0x9F) return -1;                 // U+D800-U+DFFF
        if (b0 == 0xEF && b1 == 0xBF && b2 > 0xBD) return -1;   // U+FFFE, U+FFFF
        units[0] = static_cast<std::uint16_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
        return 3;
    }

    if (b0 < 0xF5) {
        if (available < 4) return -1;
        const unsigned b1 = s[1];
        if (!continuation(b1)) return -1;
        const unsigned b2 = s[2];
        if (!continuation(b2)) return -1;
        const unsigned b3 = s[3];
        if (!continuation(b3)) return -1;
        if (b0 == 0xF0 && b1 < 0x90) return -1;  // overlong
        if (b0 == 0xF4 && b1 > 0x8F) return -1;  // above U+10FFFF
        const std::uint32_t c =
            ((b0 & 0x07u) << 18 | (b1 & 0x3Fu) << 12 | (b2 & 0x3Fu) << 6 | (b3 & 0x3Fu)) - 0x10000u;
        units[0] = static_cast<std::uint16_t>(0xD800 + (c >> 10));
        units[1] = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
        return 4;
    }

    return -1;  // F5-FF never start a sequence
}

int utf8_to_utf16(std::uint16_t* out, const char* text, std::size_t capacity) {
    if (text == nullptr) return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // Every byte before `remaining` runs out is non-NUL, so the text's end is remaining == 0.
    const std::size_t remaining = std::strlen(text);
#if defined(__SSE2__)
    if (out == nullptr) return count_blocks(s, remaining);
    return fill_blocks(out, s, remaining, capacity);
#else
    if (out == nullptr) return count_from(s, remaining, 0);
    return fill_from(out, s, remaining, 0, capacity);
#endif
}

int utf8_to_utf16_by_sequence(std::uint16_t* out, const char* text, std::size_t capacity) {
    if (text == nullptr) return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const std::size_t remaining = std::strlen(text);
    if (out == nullptr) return count_from(s, remaining, 0);
    return fill_from(out, s, remaining, 0, capacity);
}

}  // namespace utf8_file
