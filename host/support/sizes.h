// Sizes as people read them, the same in both programs: "1.5 MiB", "0.99 GiB", "1,5 Mio" in
// French. The figure never grows to four digits before its unit changes (1016 MiB is 0.99 GiB),
// so a size keeps its width on a progress line; the decimal sign and the units' names are the
// language's (QLocale's default: --lang, or the locale).
#pragma once

#include <string>

namespace host_support {

// How plain bytes are named: "B" ("o" in French) where room counts, "bytes" ("octets") in a
// window.
enum class byte_unit { symbol, word };

std::string size_text(double bytes, byte_unit bytes_as = byte_unit::symbol);

}  // namespace host_support
