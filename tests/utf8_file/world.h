// The machine the opening tests run on: D: a fixed disk and \\server\share a network share, in
// a drive namespace of the test's own.
#pragma once

#include <string>

#include "testing/machine_world.h"

class utf8_file_world : public testing_support::machine_world {
public:
    utf8_file_world() {
        fixed_disk('D');
        share("server", "share");
    }

    static void write_file(const std::string& path, const std::string& content = "content") {
        machine_world::write_file(path, content);
    }
};
