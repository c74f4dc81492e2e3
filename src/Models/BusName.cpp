/*
 * Decides whether a text may name a bus: blankness is tested first, then length, then control
 * characters, and the first failure comes back as the message to show.
 */
#include "Models/BusName.hpp"

#include <algorithm>

#include "Models/TextTrimming.hpp"

namespace veltro {

std::optional<std::string> busNameRefusal(std::string_view name) {
    if (texttrim::whitespaceAndNewlines(name).empty()) return std::string("A bus name cannot be empty or only spaces");
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é" takes two bytes
    // but counts once.
    const auto characters = static_cast<std::size_t>(
        std::count_if(name.begin(), name.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0u) != 0x80u; }));
    if (characters > kMaxBusNameCharacters) return std::string("Bus name too long: at most 200 characters");
    if (std::any_of(name.begin(), name.end(), [](char ch) {
            // Without the unsigned cast, bytes from 0x80 up could compare as negative and accented
            // letters would be refused.
            const auto byte = static_cast<unsigned char>(ch);
            return byte < 0x20 || byte == 0x7F;
        }))
        return std::string("Bus name has a control character (a line break, tab or escape)");
    return std::nullopt;
}

}  // namespace veltro
