/*
 * Copies result files and a metadata text into a freshly named folder, either directly or through
 * a stored folder reference. exportResults resolves the reference, opens access, renews the
 * reference if it is stale and then hands over to copyResults, with access closed again on every
 * way out. storeExportFolder writes the reference and path to the settings.
 */
#include "Measurement/Files/MeasurementExporter.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Models/Uuid.hpp"
#include "Platform/Files/FolderReference.hpp"
#include "Platform/Files/Paths.hpp"
#include "Platform/Files/Settings.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

PlatformError fileError(const std::error_code& ec, const std::string& what) {
    return {"POSIX", ec.value(), what + ": " + ec.message(), {}};
}

// The removal error is dropped so that the failure which led here is the one reported.
void removeQuietly(const fs::path& target) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
}

}  // namespace

PlatformError MeasurementExporter::accessExpiredError() {
    return {errorDomain, 1, "Export folder access expired. Choose the folder again in Settings.", {}};
}

fs::path MeasurementExporter::copyResults(const std::vector<fs::path>& files, std::string_view metadata,
                                          const fs::path& folder) {
    const fs::path target = folder / ("Measurement-" + Uuid::random().text());
    // mkdir fails if the name exists, so the clean-up further down can only delete a folder this
    // call made. The umask narrows the 0777.
    if (::mkdir(target.c_str(), 0777) != 0) {
        throw PlatformFailure(fileError(std::error_code(errno, std::generic_category()),
                                        "Cannot create folder " + target.string()));
    }
    for (const fs::path& file : files) {
        std::error_code ec;
        // Without an overwrite option an existing target is an error, so two inputs with the same
        // file name make the export fail.
        fs::copy_file(file, target / file.filename(), ec);
        if (ec) {
            removeQuietly(target);
            throw PlatformFailure(fileError(ec, "Cannot copy " + file.string()));
        }
    }
    std::string reason;
    // Written after the copies, so a failed copy never leaves a folder with metadata.
    if (!writeFileAtomically(target / "result.json", metadata, &reason, FileAccess::UserUmask)) {
        removeQuietly(target);
        throw PlatformFailure({"POSIX", EIO, reason, {}});
    }
    return target;
}

MeasurementExporter::Export MeasurementExporter::exportResults(const std::vector<fs::path>& files,
                                                               std::string_view metadata, std::string_view bookmark) {
    const FolderReference::Resolved resolved = FolderReference::resolve(bookmark);
    if (!FolderReference::startAccessing(resolved.folder)) throw PlatformFailure(accessExpiredError());
    // Declared after resolved, whose folder it refers to, so it is destroyed first; it closes
    // access on a return and on a throw alike.
    struct AccessCloser {
        const fs::path& folder;
        ~AccessCloser() { FolderReference::stopAccessing(folder); }
    } closer{resolved.folder};

    std::optional<std::string> refreshed;
    // Renewed while access is open and before the copy, so a failure here leaves no export folder
    // behind.
    if (resolved.stale) refreshed = FolderReference::make(resolved.folder).stored();
    const fs::path exported = copyResults(files, metadata, resolved.folder);
    return Export{exported.string(), std::move(refreshed)};
}

void MeasurementExporter::storeExportFolder(Settings& settings, const fs::path& folder) {
    // Built before either setting is touched: if it throws, both keep their old values.
    const FolderReference reference = FolderReference::make(folder);
    settings.setString(bookmarkKey, reference.stored());
    settings.setString(pathKey, reference.path());
}

}  // namespace veltro
