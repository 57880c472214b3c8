// What the contract cases share: the fixture that builds the machine, and conversions between
// the cases' text and the platform's types.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/platform_contract/world.h"

namespace contract {

// The descriptor functions meant by the cases' plain names: where the runtime declares its own
// under the same names (Windows), those would be as near as these through `using namespace`.
using platform::_close;
using platform::_fstati64;
using platform::_lseeki64;
using platform::_open;
using platform::_read;
using platform::_wopen;

inline const platform::WCHAR* w(const std::u16string& text) {
    return reinterpret_cast<const platform::WCHAR*>(text.c_str());
}

inline std::u16string text_of(const platform::WCHAR* units) {
    return units ? std::u16string(reinterpret_cast<const char16_t*>(units)) : std::u16string();
}

// Readable in failure messages: non-ASCII units as \uXXXX.
inline std::string printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

class machine_test : public ::testing::Test {
protected:
    world machine;
};

}  // namespace contract
