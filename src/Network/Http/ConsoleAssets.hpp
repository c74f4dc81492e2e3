#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

// The browser console's files under "/console/": index.html, css/ and js/ of
// the console folder, nothing outside it.
class ConsoleAssets {
public:
    struct Response {
        int status = 0;
        std::string contentType;
        std::shared_ptr<const std::string> data;
        bool headOnly = false;  // asked for with HEAD: the body is left out
    };

    explicit ConsoleAssets(std::optional<std::filesystem::path> root) : root_(std::move(root)) {}

    // Nothing when the target is not a console path; `method` is upper case.
    std::optional<Response> response(std::string_view method, std::string_view target) const;

    // The console's page asked for under another name of the loopback address (localhost): its
    // scripts would be refused there, their origin not being the console's own
    // (http://127.0.0.1:<port>), so a plain page gives that address with a link instead.
    // Nothing for any other request. `request` is the whole request text.
    static std::optional<Response> addressNotice(std::string_view request, const std::vector<std::string>& hosts,
                                                 std::uint16_t port);

    // "%XX" escapes decoded to bytes ("+" stays); nothing for a malformed
    // escape or a result that is not UTF-8.
    static std::optional<std::string> percentDecode(std::string_view text);

private:
    std::optional<std::filesystem::path> root_;
};

}  // namespace veltro
