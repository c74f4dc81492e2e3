#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// The browser console's files under "/console/": index.html, css/ and js/ of
// the console folder, nothing outside it.
class ConsoleAssets {
public:
    struct Response {
        int status = 0;
        std::string contentType;
        std::shared_ptr<const std::string> data;
    };

    explicit ConsoleAssets(std::optional<std::filesystem::path> root) : root_(std::move(root)) {}

    // Nothing when the target is not a console path; `method` is upper case.
    std::optional<Response> response(std::string_view method, std::string_view target) const;

    // "%XX" escapes decoded to bytes ("+" stays); nothing for a malformed
    // escape or a result that is not UTF-8.
    static std::optional<std::string> percentDecode(std::string_view text);

private:
    std::optional<std::filesystem::path> root_;
};

}  // namespace veltro
