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
// The program's resources: "resources" beside the executable (a build folder), else the installed
// share/veltro-dsp beside its bin folder.
std::filesystem::path resourceDir();
// The control API's reference: API.md beside the executable (a build folder), else the installed
// share/doc/veltro-dsp/API.md.gz beside its bin folder.
std::filesystem::path apiReferenceFile();
}  // namespace paths

// Who may read a written file: only its owner (0600), or whoever the user's
// umask lets (for files in a folder the user chose, such as exports).
enum class FileAccess { Private, UserUmask };

// Writes a temporary file in the same folder, fsyncs it and renames it over the
// destination. Returns false (and the reason in *error) when any step failed;
// the destination is then unchanged. The temporary name starts with
// kAtomicWritePrefix.
inline constexpr std::string_view kAtomicWritePrefix = ".veltro-write-";
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents, std::string* error = nullptr,
                         FileAccess access = FileAccess::Private);

// Creates the folder and any missing parent as 0700. An existing folder is left
// as it is. False (and the reason in *error) when the folder is not there after.
bool createPrivateDirectories(const std::filesystem::path& folder, std::string* error = nullptr);
// Like createPrivateDirectories, then narrows the folder itself to 0700 when
// this user owns it and it allows more (the program's own folders).
bool makeOwnFolderPrivate(const std::filesystem::path& folder, std::string* error = nullptr);
// For a file another library writes in place or keeping its mode: creates it
// empty as 0600 (its folder as createPrivateDirectories does) or narrows it to
// at most 0600 when this user owns it. A link, or what is no regular file, is
// left as it is. False (and the reason in *error) when it could not be done.
bool makeOwnFilePrivate(const std::filesystem::path& file, std::string* error = nullptr);

// Removes the temporary files an interrupted atomic write left in `folder`:
// regular files (not links) named kAtomicWritePrefix + six characters, owned by
// this user. Returns how many were removed. Run it only while no write of this
// program can be under way (once the single instance is held, before anything is written).
std::size_t removeStaleAtomicWriteFiles(const std::filesystem::path& folder);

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
