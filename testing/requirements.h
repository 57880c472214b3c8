// Tests that need something the machine may lack (a public data file beside the project, a
// device) skip where it is missing and say what is missing. Where CDROMS_REQUIRE_ALL is set, as
// CI sets it, they fail instead: there nothing may be skipped unseen.
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace testing_support {

inline bool everything_required() {
    const char* v = std::getenv("CDROMS_REQUIRE_ALL");
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace testing_support

// Skips the test (or, with CDROMS_REQUIRE_ALL, fails it) unless `condition` holds. Used in a
// test body or a fixture's SetUp.
#define CDROMS_REQUIRE(condition, what_is_missing)                                               \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            if (::testing_support::everything_required()) {                                      \
                FAIL() << what_is_missing << ", and CDROMS_REQUIRE_ALL is set";                   \
            }                                                                                    \
            GTEST_SKIP() << what_is_missing;                                                     \
        }                                                                                        \
    } while (0)
