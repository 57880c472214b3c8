// What the contract cases share: the fixture that builds the machine, and conversions between
// the cases' text and the platform's types.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/text.h"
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

using testing_support::printable;
using testing_support::w;

inline std::u16string text_of(const platform::WCHAR* units) {
    return units ? std::u16string(reinterpret_cast<const char16_t*>(units)) : std::u16string();
}

class machine_test : public ::testing::Test {
protected:
    world machine;
};

}  // namespace contract
