// Strict UTF-8 to UTF-16 conversion for file names.
//
// The decoder accepts exactly the well-formed UTF-8 of the code points U+0001 to U+10FFFF
// except the surrogates U+D800-U+DFFF and the two noncharacters U+FFFE and U+FFFF; everything
// else (overlong forms, surrogates, values above U+10FFFF, stray or missing continuation
// bytes, the bytes C0, C1 and F5-FF) is refused. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace utf8_file {

// Decodes the one sequence at `bytes`, of which at most `available` bytes may be read.
//
// Returns the number of bytes consumed (1 to 4), 0 when `bytes` is null or points at a NUL
// byte, -1 when the sequence is not acceptable (or `units` is null).
//
// `units` points at two writable units that the caller has zeroed. units[0] receives the
// character, or the high surrogate of a pair; units[1] is written only for a pair, so a
// non-zero units[1] afterwards marks a pair. Nothing is written unless the result is positive.
//
// The first byte is always read; the bytes after it are read only once `available` covers the
// whole sequence that the first byte announces, and never beyond that sequence.
int utf8_decode_char(std::uint16_t units[2], const char* bytes, std::size_t available);

// Converts the NUL-terminated `text` to UTF-16.
//
// With `out` null: returns the number of units the whole text needs, the terminator not
// counted; `capacity` is not consulted.
//
// With `out` given: writes at most `capacity` units and returns the number written, the
// terminator not counted. The terminating 0 is written only when room for it is left after
// the whole text; a surrogate pair is never split: when only one unit of room is left for it,
// the conversion stops before it.
//
// Returns -1 when the text is not acceptable UTF-8, when `text` is null, and when the count
// would not fit the result (more than INT_MAX units).
//
// Every sequence gives at most as many units as it has bytes, so room for strlen(text) + 1
// units always takes the whole text and its terminator.
int utf8_to_utf16(std::uint16_t* out, const char* text, std::size_t capacity);

// utf8_to_utf16 one sequence at a time: the form used where the processor lacks SSE2 (and by
// the block form from its first fault on). Kept callable everywhere, so that tests and fuzzing
// hold both forms to the same reference on every machine.
int utf8_to_utf16_by_sequence(std::uint16_t* out, const char* text, std::size_t capacity);

}  // namespace utf8_file
