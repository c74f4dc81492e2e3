#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bytes as base64 text (the standard alphabet, padded) and back, for files that carry bytes in JSON.
namespace veltro::base64 {

std::string encode(const std::vector<std::uint8_t>& bytes);
std::string encode(std::string_view bytes);
// Nothing for text that is not padded base64 of the standard alphabet.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace veltro::base64
