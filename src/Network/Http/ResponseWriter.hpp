#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace veltro {

// The fixed status line and header set of every control API response.
namespace ResponseWriter {

// "OK", "No Content", ... and "Unknown" for any status not in the table.
std::string_view reasonPhrase(int status);

// Status line and headers, ending with the empty line. Content-Length is the
// body's length also when the body itself is left out. A 405 names the path's methods in `allow`.
std::string head(int status, std::size_t contentLength, std::string_view contentType, std::string_view allow = {});

// Compact JSON with sorted keys. Nothing when a number is not finite; invalid
// UTF-8 in strings is replaced rather than refused.
std::optional<std::string> jsonText(const nlohmann::json& value);

}  // namespace ResponseWriter

}  // namespace veltro
