#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace veltro {

// What one GET of the update record brought back: a transport failure (error set), or a status
// and the body.
struct FetchOutcome {
    std::string error;  // libcurl's text when the transfer failed; empty otherwise
    long status = 0;
    std::string body;
};

// One plain GET with libcurl on the calling (worker) thread: no headers of our own, certificates
// always verified, redirects followed to https only, 10 s to connect and 30 s in all, the body
// refused beyond kMaxUpdateBodyBytes. `cancelled` aborts the transfer soon after it turns true.
inline constexpr std::size_t kMaxUpdateBodyBytes = std::size_t{1} << 20;
FetchOutcome fetchUpdateRecord(const std::string& url, const std::atomic<bool>& cancelled);

// Loads libcurl and makes its process-wide set-up; call on the main thread before the first fetch
// (once is enough).
void prepareUpdateTransport();

}  // namespace veltro
