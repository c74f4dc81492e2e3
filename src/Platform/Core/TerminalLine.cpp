/*
 * The newline is added after printableText has run, so the line's own ending is not treated as
 * outside text.
 */
#include "Platform/Core/TerminalLine.hpp"

#include <string>

#include "Platform/Text/Utf8.hpp"

namespace veltro {

void writeTerminalLine(std::FILE* stream, std::string_view line) {
    const std::string text = printableText(line) + "\n";
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

}  // namespace veltro
