#pragma once

#include <cstdio>
#include <string_view>

namespace veltro {

// Writes one line of the program's own to standard output or error and flushes it.
// Outside text inside the line (names, paths, another account's process name) goes
// out through printableText, so it cannot clear the terminal or begin a line of its own.
void writeTerminalLine(std::FILE* stream, std::string_view line);

}  // namespace veltro
