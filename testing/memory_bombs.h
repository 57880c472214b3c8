// Images made to take a reader's memory: small on disc, enormous once read as far as their
// records would let a reader go that bounds each entry but not the whole. Each is a real image
// of its kind with records changed; the hostile images' tests read them, and the fuzz target
// starts from smaller ones of the same shapes.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// UDF: `files` file entries whose allocation continues into one chain of `extents` extents of
// a block each, shared by all of them.
void write_shared_chain_image(const std::string& image, int files, std::uint32_t extents);

// ISO 9660 with Rock Ridge: `names` names that each continue into one continuation area, which
// holds about 1750 bytes of name and continues into itself.
void write_looping_names_image(const std::string& image, const std::string& scratch, int names);

// ISO 9660: `files` records of interleaved files, each of `units` units of one block with a
// gap of one block after each, all over the same few blocks.
void write_interleaved_image(const std::string& image, const std::string& scratch, int files, std::uint32_t units);

// Seals a UDF descriptor at `at` of `bytes` again after a change: its CRC over `length` bytes
// (the tag's 16 first) and its checksum.
void reseal_udf_tag(std::string& bytes, std::size_t at, std::size_t length);

}  // namespace testing_support
