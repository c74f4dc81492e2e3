/*
 * Runs lists of Host and Origin values through RequestGuard::check for port 4242 and compares the
 * refusal text, where no value means the request passes.
 */
#include "Network/Http/RequestGuard.hpp"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(RequestGuard, HostsAndOrigins) {
    struct Row {
        std::vector<std::string> hosts;
        std::vector<std::string> origins;
        std::optional<std::string_view> refusal;
    };
    const std::optional<std::string_view> pass;
    const std::optional<std::string_view> host = "Host not allowed";
    const std::optional<std::string_view> origin = "Origin not allowed";
    // The port is compared as written, so a missing port or "04242" is refused. "localhost" passes
    // as a Host in any letter case but not as an Origin, which must match exactly, without a
    // trailing slash. Empty lists pass, while one bad entry refuses the whole list. When both
    // lists are bad, as in the last row, the Host refusal is the one returned.
    const Row rows[] = {
        {{}, {}, pass},
        {{"127.0.0.1:4242"}, {}, pass},
        {{"localhost:4242"}, {}, pass},
        {{"LOCALHOST:4242"}, {}, pass},
        {{"evil.example:4242"}, {}, host},
        {{"127.0.0.1"}, {}, host},
        {{"127.0.0.1:4243"}, {}, host},
        {{"127.0.0.1:04242"}, {}, host},
        {{""}, {}, host},
        {{}, {"http://127.0.0.1:4242"}, pass},
        {{}, {"http://localhost:4242"}, origin},
        {{}, {"http://[::1]:4242"}, origin},
        {{}, {"https://127.0.0.1:4242"}, origin},
        {{}, {"null"}, origin},
        {{}, {"http://evil.example"}, origin},
        {{}, {"http://127.0.0.1:4242/"}, origin},
        {{"127.0.0.1:4242", "evil.example:4242"}, {}, host},
        {{"localhost:4242"}, {"http://127.0.0.1:4242", "http://evil.example"}, origin},
        {{"evil.example"}, {"null"}, host},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RequestGuard::check(row.hosts, row.origins, 4242), row.refusal)
            << (row.hosts.empty() ? "" : row.hosts.front()) << " / "
            << (row.origins.empty() ? "" : row.origins.front());
    }
}

}  // namespace
}  // namespace veltro
