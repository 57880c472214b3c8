// What the UTF-8 tests compare against, written without the decoder under test: an encoder
// (code point to bytes), a decoder built the other way round (gather the bits first, judge the
// value afterwards), and memory that faults when read past a given end.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace utf8_reference {

using bytes = std::vector<unsigned char>;
using units = std::u16string;

// The code points the conversion takes: U+0001-U+10FFFF without the surrogates, U+FFFE, U+FFFF.
inline bool accepted_code_point(std::uint32_t cp) {
    return cp >= 1 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
}

// The length of the shortest UTF-8 form of a value below 0x200000.
inline std::size_t encoded_length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The shortest UTF-8 form of any value below 0x200000, surrogates included.
inline bytes encode(std::uint32_t cp) {
    if (cp < 0x80) return {static_cast<unsigned char>(cp)};
    if (cp < 0x800) return {static_cast<unsigned char>(0xC0 | cp >> 6), static_cast<unsigned char>(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {static_cast<unsigned char>(0xE0 | cp >> 12), static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)),
                static_cast<unsigned char>(0x80 | (cp & 0x3F))};
    return {static_cast<unsigned char>(0xF0 | cp >> 18), static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F)),
            static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)), static_cast<unsigned char>(0x80 | (cp & 0x3F))};
}

inline void append_utf16(units& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

inline units utf16(std::uint32_t cp) {
    units out;
    append_utf16(out, cp);
    return out;
}

// The code point of the sequence at s[i], of the `n` bytes of `s`, advancing `i` past it; nullopt
// when it is not acceptable. A NUL byte is read as U+0000 here; callers that mean C strings cut
// the text at the NUL themselves.
inline std::optional<std::uint32_t> next(const unsigned char* s, std::size_t n, std::size_t& i) {
    const unsigned b = s[i];
    std::size_t length;
    std::uint32_t cp;
    if ((b & 0x80) == 0) {
        length = 1, cp = b;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, cp = b & 0x07;
    } else {
        return std::nullopt;
    }
    if (n - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (s[i + k] & 0x3F);
    }
    if (encoded_length(cp) != length) return std::nullopt;  // overlong
    if (cp != 0 && !accepted_code_point(cp)) return std::nullopt;
    i += length;
    return cp;
}

// The code points of `n` bytes, or nullopt when they are not acceptable.
inline std::optional<std::vector<std::uint32_t>> decode(const unsigned char* s, std::size_t n) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n;) {
        const auto cp = next(s, n, i);
        if (!cp) return std::nullopt;
        out.push_back(*cp);
    }
    return out;
}

// The UTF-16 form of `n` bytes of C string (no NUL inside) into `out`, which has room for `n`
// units; false when they are not acceptable. Allocates nothing.
inline bool convert_into(const unsigned char* s, std::size_t n, char16_t* out, std::size_t& count) {
    count = 0;
    for (std::size_t i = 0; i < n;) {
        const auto cp = next(s, n, i);
        if (!cp) return false;
        if (*cp < 0x10000) {
            out[count++] = static_cast<char16_t>(*cp);
        } else {
            out[count++] = static_cast<char16_t>(0xD800 + ((*cp - 0x10000) >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + ((*cp - 0x10000) & 0x3FF));
        }
    }
    return true;
}

// What utf8_to_utf16 should give for the C string `text` (no NUL inside): the units it needs,
// or nullopt when the text is not acceptable.
inline std::optional<units> convert(const std::string& text) {
    units out(text.size(), u'\0');
    std::size_t count;
    if (!convert_into(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), count))
        return std::nullopt;
    out.resize(count);
    return out;
}

// What a conversion into `room` units writes and returns, sequence by sequence: it stops when
// the room is used up, never splits a pair, and writes the terminator only when room is left
// after the whole text; an unacceptable sequence met before the room runs out gives -1.
struct filled {
    int result;
    units written;  // terminator included when written
};
inline filled fill(const std::string& text, std::size_t room) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    filled f{0, {}};
    std::size_t i = 0;
    while (f.written.size() < room) {
        if (i == text.size()) {
            f.written += u'\0';
            break;
        }
        const auto cp = next(s, text.size(), i);
        if (!cp) return {-1, f.written};
        const units u = utf16(*cp);
        if (room - f.written.size() < u.size()) break;
        f.written += u;
        f.result += static_cast<int>(u.size());
    }
    return f;
}

inline std::string text_of(const bytes& b) { return std::string(b.begin(), b.end()); }

// Readable memory whose end is followed directly by a page that faults when touched: bytes put
// at the end show whether a reader stays within them.
class guarded_end {
public:
#if defined(_WIN32)
    guarded_end() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!base_) throw std::runtime_error("VirtualAlloc failed");
        DWORD previous;
        if (!VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &previous)) throw std::runtime_error("VirtualProtect failed");
    }
    ~guarded_end() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
    guarded_end() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<char*>(p);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~guarded_end() { munmap(base_, 2 * page_); }
#endif
    guarded_end(const guarded_end&) = delete;
    guarded_end& operator=(const guarded_end&) = delete;

    // Where `n` bytes end at the guard; write them there.
    char* last(std::size_t n) const { return base_ + page_ - n; }

    const char* put(const unsigned char* b, std::size_t n) const {
        char* p = last(n);
        std::memcpy(p, b, n);
        return p;
    }

private:
    std::size_t page_;
    char* base_;
};

}  // namespace utf8_reference
