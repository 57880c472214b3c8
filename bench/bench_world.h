// The one machine the benchmark program runs on: a drive namespace in a temporary directory,
// entered for the whole run, and the places the command line names.
#pragma once

#include <string>

#include "testing/machine_world.h"

namespace bench {

struct places {
    std::string data;    // --data=DIR: the listing directories, made there when missing
    std::string sample;  // --sample=DIR: the sample disc that the whole host path walks
    std::string large;   // --large=IMAGE: an image of a million entries, read whole at its mount
};

const places& where();
testing_support::machine_world& world();

}  // namespace bench
