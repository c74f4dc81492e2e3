#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// The one check of a bus name, for every view and the control API.
inline constexpr std::size_t kMaxBusNameCharacters = 200;

// Why the name cannot be a bus's name, or nothing when it can: it must hold more than spaces, at most
// 200 characters and no control character.
std::optional<std::string> busNameRefusal(std::string_view name);

}  // namespace veltro
