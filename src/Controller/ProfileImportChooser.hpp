#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltro {

// What the controller asks of the dialog that picks profile folders and files
// to import.
struct ProfileImportRequest {
    std::string title;
    std::string message;
    std::filesystem::path startFolder;
    bool filesAndFolders = true;  // both may be chosen
    bool several = true;          // more than one item at once
    bool jsonFilesAndFolders = true;  // only ".json" files and folders are offered
};

// A dialog for the profile import, supplied by the views. Main thread only.
class ProfileImportChooser {
public:
    // The chosen paths in the dialog's order, or nothing when cancelled.
    using Completion = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

    virtual ~ProfileImportChooser() = default;
    // Shows the dialog without blocking; `completion` runs once on the main executor.
    virtual void choose(const ProfileImportRequest& request, Completion completion) = 0;
};

// Until the views supply a dialog: every request is cancelled at once.
class NullProfileImportChooser final : public ProfileImportChooser {
public:
    void choose(const ProfileImportRequest&, Completion completion) override { completion(std::nullopt); }
};

}  // namespace veltro
