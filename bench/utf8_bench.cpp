// UTF-8 to UTF-16 conversion of path-like texts: the module's conversion as the opening code
// uses it (count, then fill), beside glibc's iconv and the toolkit's one-pass QString::fromUtf8
// on the same texts.
//
// Three kinds of text, 1024 different texts of each, converted in turn: paths of 64 ASCII
// bytes; paths whose characters are 30% two- and three-byte ones; text mostly of four-byte
// characters.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <QString>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/utf8_file/reference.h"
#include "utf8_file/utf8.h"

namespace bench {
namespace {

constexpr std::size_t texts_per_kind = 1024;

char32_t in_range(std::mt19937& random, char32_t first, char32_t last) {
    return first + static_cast<char32_t>(random() % (last - first + 1));
}

char32_t ascii_name_character(std::mt19937& random) {
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.";
    return static_cast<unsigned char>(characters[random() % (sizeof characters - 1)]);
}

// A path of `characters` characters after "D:/", a separator every few characters, each other
// character chosen by `pick`.
template <typename Pick>
std::string path_of(std::mt19937& random, std::size_t characters, Pick pick) {
    std::string path = "D:/";
    std::size_t until_separator = 4 + random() % 8;
    for (std::size_t i = 0; i < characters; ++i) {
        if (--until_separator == 0) {
            path += '/';
            until_separator = 4 + random() % 8;
        } else {
            path += utf8_reference::text_of(utf8_reference::encode(pick(random)));
        }
    }
    return path;
}

enum class kind { ascii, mixed, four_byte };

std::string text_of(kind k, std::mt19937& random) {
    switch (k) {
        case kind::ascii: {
            std::string path = path_of(random, 61, ascii_name_character);
            path.resize(64, 'x');
            return path;
        }
        case kind::mixed:
            // 30% of the characters take two or three bytes: Latin, Cyrillic, kana, CJK.
            return path_of(random, 48, [](std::mt19937& r) -> char32_t {
                const unsigned roll = r() % 20;
                if (roll < 14) return ascii_name_character(r);
                if (roll == 14) return in_range(r, 0x00C0, 0x017F);
                if (roll == 15) return in_range(r, 0x0400, 0x04FF);
                if (roll < 18) return in_range(r, 0x3041, 0x30FF);
                return in_range(r, 0x4E00, 0x9FFF);
            });
        case kind::four_byte:
            // Four characters in five outside the first plane: pictographs and CJK extension B.
            return path_of(random, 32, [](std::mt19937& r) -> char32_t {
                const unsigned roll = r() % 5;
                if (roll == 0) return ascii_name_character(r);
                if (roll < 3) return in_range(r, 0x1F300, 0x1F6FF);
                return in_range(r, 0x20000, 0x2A6DF);
            });
    }
    return std::string();
}

struct text_set {
    std::vector<std::string> texts;
    std::size_t longest = 0;
    std::int64_t bytes = 0;  // all texts together
};

const text_set& texts(kind k) {
    static text_set sets[3];
    text_set& set = sets[static_cast<int>(k)];
    if (set.texts.empty()) {
        std::mt19937 random(1000 + static_cast<unsigned>(k));
        for (std::size_t i = 0; i < texts_per_kind; ++i) {
            set.texts.push_back(text_of(k, random));
            set.longest = std::max(set.longest, set.texts.back().size());
            set.bytes += static_cast<std::int64_t>(set.texts.back().size());
        }
    }
    return set;
}

// The module's conversion must give what the toolkit gives, or the figures compare nothing.
bool conversion_agrees(const text_set& set) {
    std::vector<std::uint16_t> out(set.longest + 1);
    for (const std::string& t : set.texts) {
        const int n = utf8_file::utf8_to_utf16(out.data(), t.c_str(), out.size());
        const QString expected = QString::fromUtf8(t.c_str());
        if (n != expected.size() || std::memcmp(out.data(), expected.utf16(), std::size_t(n) * 2) != 0) return false;
    }
    return true;
}

template <typename Convert>
void run(benchmark::State& state, kind k, Convert convert) {
    const text_set& set = texts(k);
    if (!conversion_agrees(set)) {
        state.SkipWithError("the conversion differs from the toolkit's");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (!convert(set.texts[i].c_str(), set.texts[i].size())) {
            state.SkipWithError("conversion failed");
            break;
        }
        i = (i + 1) % texts_per_kind;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * set.bytes / std::int64_t(texts_per_kind));
}

// Count, then fill a buffer that the caller already has.
void count_fill(benchmark::State& state, kind k) {
    std::vector<std::uint16_t> out(texts(k).longest + 1);
    run(state, k, [&](const char* text, std::size_t) {
        const int n = utf8_file::utf8_to_utf16(nullptr, text, 0);
        if (n < 0) return false;
        const int written = utf8_file::utf8_to_utf16(out.data(), text, std::size_t(n) + 1);
        benchmark::DoNotOptimize(out.data());
        return written == n;
    });
}

// Count, allocate room for exactly the result, fill, free: what the opening code does.
void count_alloc_fill(benchmark::State& state, kind k) {
    run(state, k, [&](const char* text, std::size_t) {
        const int n = utf8_file::utf8_to_utf16(nullptr, text, 0);
        if (n < 0) return false;
        auto* out = new std::uint16_t[std::size_t(n) + 1];
        const int written = utf8_file::utf8_to_utf16(out, text, std::size_t(n) + 1);
        benchmark::DoNotOptimize(out);
        delete[] out;
        return written == n;
    });
}

void from_utf8(benchmark::State& state, kind k) {
    run(state, k, [](const char* text, std::size_t) {
        const QString converted = QString::fromUtf8(text);
        benchmark::DoNotOptimize(converted.constData());
        return !converted.isNull();
    });
}

// iconv into a buffer the caller already has, the descriptor opened once.
void with_iconv(benchmark::State& state, kind k) {
    const iconv_t cd = ::iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(2 * (texts(k).longest + 1));
    run(state, k, [&](const char* text, std::size_t length) {
        char* in = const_cast<char*>(text);
        std::size_t in_left = std::strlen(in);
        char* to = out.data();
        std::size_t out_left = out.size();
        const std::size_t result = ::iconv(cd, &in, &in_left, &to, &out_left);
        benchmark::DoNotOptimize(out.data());
        return result != std::size_t(-1) && in_left == 0 && length > 0;
    });
    ::iconv_close(cd);
}

[[maybe_unused]] const bool registered = [] {
    const std::pair<kind, const char*> kinds[] = {
        {kind::ascii, "ascii64"}, {kind::mixed, "mixed30"}, {kind::four_byte, "four_byte"}};
    for (const auto& [k, name] : kinds) {
        const std::string suffix = std::string("/") + name;
        benchmark::RegisterBenchmark(("utf8/count+fill" + suffix).c_str(), count_fill, k);
        benchmark::RegisterBenchmark(("utf8/count+alloc+fill" + suffix).c_str(), count_alloc_fill, k);
        benchmark::RegisterBenchmark(("utf8/QString::fromUtf8" + suffix).c_str(), from_utf8, k);
        benchmark::RegisterBenchmark(("utf8/iconv" + suffix).c_str(), with_iconv, k);
    }
    return true;
}();

}  // namespace
}  // namespace bench
