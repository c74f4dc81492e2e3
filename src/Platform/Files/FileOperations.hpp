#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace veltro {

// The steps a store takes on the files of its folder: move, remove, link, create a folder, write.
// Each answers what went wrong (an empty error code: nothing), and a step that fails changes
// nothing. The system's are the real ones; a test passes its own to make any one step fail.
// Main thread (the store's).
class FileOperations {
public:
    virtual ~FileOperations() = default;
    // Renames over an existing file of the target's name.
    virtual std::error_code move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // A missing entry is no error.
    virtual std::error_code remove(const std::filesystem::path& entry) = 0;
    virtual std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& link) = 0;
    // An existing folder is no error; created private (0700).
    virtual std::error_code createFolder(const std::filesystem::path& folder) = 0;
    // Atomically (writeFileAtomically); false with why in `error`.
    virtual bool write(const std::filesystem::path& file, std::string_view contents, std::string* error) = 0;

    // The file system's own steps.
    static FileOperations& system();
};

}  // namespace veltro
