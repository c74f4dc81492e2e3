#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// Keeps other web pages out of the loopback API: every Host must name the
// loopback address or localhost with the bound port, and every Origin must be
// the console's own http origin, http://127.0.0.1:<port>, the one address the
// listener holds. A request without an Origin passes; one without a Host is
// refused earlier, by the request reader.
namespace RequestGuard {

bool isAllowedHost(std::string_view host, std::uint16_t port);
bool isAllowedOrigin(std::string_view origin, std::uint16_t port);

// The refusal message ("Host not allowed" / "Origin not allowed"), or nothing.
std::optional<std::string_view> check(const std::vector<std::string>& hosts,
                                      const std::vector<std::string>& origins, std::uint16_t port);

}  // namespace RequestGuard

}  // namespace veltro
