// The bounds every host keeps to.
#pragma once

#include <cstddef>

namespace host_support {

// The drive letters, A: to Z:.
inline constexpr char first_drive_letter = 'A';
inline constexpr int drive_count = 26;

// How far a walk down a disc goes (tree, cp -r, Save As): at most this many directories on the
// way down, the one it starts at counted. Links on a disc can lead round in a circle that no
// identity check sees (a directory reached again through another mount of the same disc).
inline constexpr std::size_t deepest_walk = 64;

}  // namespace host_support
