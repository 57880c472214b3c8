// disc_format_seed IMAGE > SEED: an image as disc_format_fuzz takes it, its sectors that are
// not zeros with their numbers.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: disc_format_seed IMAGE > SEED\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    const auto put32 = [](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) std::cout.put(static_cast<char>(v >> (8 * i)));
    };
    put32(static_cast<std::uint32_t>((size + 511) / 512));
    std::string s(512, '\0');
    for (std::uint32_t n = 0; in.read(&s[0], 512) || in.gcount() > 0; ++n) {
        if (s.find_first_not_of('\0') == std::string::npos) continue;
        put32(n);
        std::cout.write(s.data(), 512);
        s.assign(512, '\0');
    }
    return 0;
}
