// Text between the Windows console host and the system: the module speaks UTF-8, the system's
// arguments and consoles UTF-16.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace windows_host {

// `wide` in UTF-8; nothing for text that is not UTF-16 (a lone surrogate).
std::optional<std::string> utf8_of(const wchar_t* wide);

// Writes `utf8` to `stream`: to a console as UTF-16, so that every character shows whatever its
// code page; elsewhere (a pipe, a file) as the bytes themselves.
void write_text(std::FILE* stream, const std::string& utf8);

}  // namespace windows_host
