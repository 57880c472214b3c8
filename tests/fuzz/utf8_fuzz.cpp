// The decoder and the converter against a reference decoder written the other way round, on
// arbitrary bytes: the same verdict, the same units, the same room rules.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/utf8_file/reference.h"
#include "utf8_file/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the room of the filling call; the rest is the text, cut at a NUL.
    const std::size_t room = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

    const auto expected = utf8_reference::convert(text);
    const utf8_reference::filled f = utf8_reference::fill(text, room);
    // Both forms of the conversion: the one the machine uses and the one a sequence at a time.
    for (const auto convert : {utf8_file::utf8_to_utf16, utf8_file::utf8_to_utf16_by_sequence}) {
        const int counted = convert(nullptr, text.c_str(), 0);
        if (expected ? counted != static_cast<int>(expected->size()) : counted != -1) std::abort();

        std::u16string whole(text.size() + 1, u'\x7777');
        const int converted = convert(reinterpret_cast<std::uint16_t*>(&whole[0]), text.c_str(), whole.size());
        if (converted != counted) std::abort();
        if (expected && (whole.compare(0, expected->size(), *expected) != 0 || whole[expected->size()] != 0)) std::abort();

        std::u16string some(room + 1, u'\x7777');
        const int written = convert(reinterpret_cast<std::uint16_t*>(&some[0]), text.c_str(), room);
        if (written != f.result) std::abort();
        if (written >= 0 && some.compare(0, f.written.size(), f.written) != 0) std::abort();
        if (some[room] != u'\x7777') std::abort();  // never beyond the room
    }

    // One sequence at the start, with the bytes the text really has.
    std::uint16_t units[2] = {0, 0};
    const int used = utf8_file::utf8_decode_char(units, text.c_str(), text.size());
    std::size_t i = 0;
    const auto cp = text.empty() ? std::optional<std::uint32_t>()
                                 : utf8_reference::next(reinterpret_cast<const unsigned char*>(text.data()), text.size(), i);
    if (text.empty() ? used != 0 : cp ? used != static_cast<int>(i) : used != -1) std::abort();
    return 0;
}
