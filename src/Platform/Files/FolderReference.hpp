#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/PlatformError.hpp"

namespace veltro {

// A lasting reference to a folder the user chose: its canonical path with the
// device and inode it had when the reference was made. Stored as a short JSON
// text. Resolving finds the folder by path again and reports the reference as
// stale when another folder now stands at that path.
class FolderReference {
public:
    struct Resolved {
        std::filesystem::path folder;
        bool stale = false;
    };

    // A reference to an existing folder (links resolved). Throws PlatformFailure
    // when the path names no folder.
    static FolderReference make(const std::filesystem::path& folder);
    // The stored text read back; nullopt when it is not one.
    static std::optional<FolderReference> parse(std::string_view stored);

    // The folder a stored reference names. Throws PlatformFailure for text that
    // is no reference and for a folder that no longer exists (naming its path).
    static Resolved resolve(std::string_view stored);

    // Access to a resolved folder: true when it is a folder this process may
    // create files in. Closing gives nothing back and cannot fail.
    static bool startAccessing(const std::filesystem::path& folder);
    static void stopAccessing(const std::filesystem::path& folder);

    std::string stored() const;

    const std::string& path() const { return path_; }
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }

    bool operator==(const FolderReference&) const = default;

private:
    std::string path_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

}  // namespace veltro
