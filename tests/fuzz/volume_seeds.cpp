// Writes the hostile images' kin into a directory, as seeds of the volume identity's fuzz target,
// in the form it takes (sparse_image.h).
//
//   volume_seeds DIRECTORY

#include <cstdio>
#include <filesystem>

#include "testing/udf_images.h"
#include "tests/fuzz/sparse_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, bytes] : testing_support::hostile_kin())
        testing_support::write_whole(std::string(argv[1]) + "/" + name, fuzzing::sparse_form(bytes));
    return 0;
}
