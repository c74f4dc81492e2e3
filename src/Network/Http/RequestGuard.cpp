#include "Network/Http/RequestGuard.hpp"

#include "Platform/Text/NumberText.hpp"

namespace veltro::RequestGuard {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// "127.0.0.1:<port>", or "localhost:<port>" in any letter case where `localhost` is allowed.
bool isLoopbackAuthority(std::string_view authority, std::uint16_t port, bool localhost) {
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = authority.substr(0, colon);
    const std::string_view portText = authority.substr(colon + 1);
    if (portText != numtext::integer(port)) return false;
    return host == "127.0.0.1" || (localhost && equalsIgnoringCase(host, "localhost"));
}

}  // namespace

// A request that reached the listener came to 127.0.0.1 whatever name the client used.
bool isAllowedHost(std::string_view host, std::uint16_t port) { return isLoopbackAuthority(host, port, true); }

bool isAllowedOrigin(std::string_view origin, std::uint16_t port) {
    constexpr std::string_view kScheme = "http://";
    if (origin.size() < kScheme.size() || !equalsIgnoringCase(origin.substr(0, kScheme.size()), kScheme)) return false;
    // `localhost` may resolve to ::1, which the listener does not hold: a page served there by
    // another account is not the console.
    return isLoopbackAuthority(origin.substr(kScheme.size()), port, false);
}

std::optional<std::string_view> check(const std::vector<std::string>& hosts, const std::vector<std::string>& origins,
                                      std::uint16_t port) {
    for (const auto& host : hosts) {
        if (!isAllowedHost(host, port)) return std::string_view("Host not allowed");
    }
    for (const auto& origin : origins) {
        if (!isAllowedOrigin(origin, port)) return std::string_view("Origin not allowed");
    }
    return std::nullopt;
}

}  // namespace veltro::RequestGuard
