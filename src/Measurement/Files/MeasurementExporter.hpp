#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/PlatformError.hpp"

namespace veltro {

class Settings;

// Copies a finished diagnostic capture into the folder the user chose: a new
// "Measurement-<UUID>" folder holding the files and "result.json". Stateless;
// touches only the file system, so it may run on a worker.
class MeasurementExporter {
public:
    MeasurementExporter() = delete;

    static constexpr std::string_view bookmarkKey = "measurementExportBookmark";
    static constexpr std::string_view pathKey = "measurementExportFolderPath";
    static constexpr const char* errorDomain = "VeltroDSP.MeasurementExport";

    struct Export {
        std::string path;                              // the created export folder
        std::optional<std::string> refreshedBookmark;  // only when the stored one was stale
    };

    // The whole export through a stored folder reference. Throws PlatformFailure:
    // the reference's own error, the access error, or the copy's error.
    static Export exportResults(const std::vector<std::filesystem::path>& files, std::string_view metadata,
                                std::string_view bookmark);

    // Creates and fills the export folder inside `folder`; on any failure removes
    // it again and throws PlatformFailure.
    static std::filesystem::path copyResults(const std::vector<std::filesystem::path>& files,
                                             std::string_view metadata, const std::filesystem::path& folder);

    // Stores a reference to `folder` under bookmarkKey and its path under pathKey
    // (the settings page's way to choose the export folder). Throws PlatformFailure
    // when `folder` is not a folder.
    static void storeExportFolder(Settings& settings, const std::filesystem::path& folder);

    static PlatformError accessExpiredError();
};

}  // namespace veltro
