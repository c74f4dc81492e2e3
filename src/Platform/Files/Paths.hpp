#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltro {

// XDG base directories (environment read at each call).
namespace paths {
std::filesystem::path home();
std::filesystem::path configHome();   // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();     // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path cacheHome();    // $XDG_CACHE_HOME or ~/.cache
std::filesystem::path runtimeDir();   // $XDG_RUNTIME_DIR or a private temporary folder
std::filesystem::path appConfigDir(); // configHome()/veltro-dsp
// A new private (0700) folder under the temporary folder; nullopt on failure.
std::optional<std::filesystem::path> makePrivateTempDir(std::string_view prefix);
// The running executable's absolute path, and the folder holding it.
std::filesystem::path executablePath();
std::filesystem::path executableDir();
}  // namespace paths

// Writes a temporary file in the same folder, fsyncs it and renames it over the
// destination. Returns false (and the reason in *error) when any step failed;
// the destination is then unchanged.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::string* error = nullptr);

// A private temporary folder removed with its contents on destruction (tests).
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace veltro
