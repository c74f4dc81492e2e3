// The profile store's folder import: profile files copied in from another
// folder, and the offer to do so from where other builds keep theirs.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Files/Paths.hpp"
#include "Profiles/ProfileFiles.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {

// A folder's entry a folder import looks at: a visible ".json" entry (in any letter case).
bool isImportSource(const std::string& entry) {
    return !entry.starts_with('.') && profilefiles::lowerCased(profilefiles::splitExtension(entry).second) == "json";
}

}  // namespace

fs::path ProfileManager::legacyProfilesDirectory() {
    return paths::home() / "Library" / "Application Support" / kApplicationName / "Profiles";
}

bool ProfileManager::copyInto(const storedfile::Contents& contents, const fs::path& destination, std::string* error,
                              ImportedName& earlier, bool* setAside) {
    *setAside = false;
    const std::string digest = profilefiles::contentDigest(contents.bytes);
    const KeptFile storedFile = destination.filename().string();
    const bool stored = profilefiles::entryExists(destination);
    // The stored file is the user's own unless an import wrote it: then the user's earliest file
    // stays kept where it is, and this copy is recorded beside it. A user's file is linked into a
    // slot of its own first, and recorded with the copy that goes over it, so that a start after
    // any step finds either the stored file untouched or the kept file with its record.
    const bool importedCopy = stored && !earlier.copies.empty() && holdsImportedCopy(storedFile, earlier.copies);
    std::optional<KeptFile> newlyKept;
    if (stored && !importedCopy) {
        newlyKept = newSlotFor(destination, error);
        if (!newlyKept) return false;
        if (const std::error_code ec = files_.link(destination, setAsideFolder() / *newlyKept)) {
            *error = "cannot keep " + destination.string() + " aside: " + ec.message();
            removeEmptySlot(*newlyKept);
            return false;
        }
    }
    const std::optional<KeptFile> keptFile = newlyKept ? newlyKept : earlier.kept;
    std::string recordBefore;
    if (keptFile && !recordImportedCopy(*keptFile, digest, &recordBefore, error)) {
        *error = "cannot keep " + destination.string() + " aside: " + *error;
        if (newlyKept) discardSetAside(*newlyKept);
        return false;
    }
    // Written to a temporary file beside the destination and renamed over it, so
    // the existing profile stays whole until the new one is complete.
    if (!writer_(destination, contents.bytes, error)) {
        if (newlyKept)
            discardSetAside(*newlyKept);
        else if (keptFile)
            takeBackRecord(*keptFile, recordBefore);
        return false;
    }
    // Keep the source's times, as a copy does, so that importing the same file
    // again finds equal times.
    const struct timespec times[2] = {contents.info.st_atim, contents.info.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
    if (newlyKept) earlier = ImportedName{};
    earlier.copies.digests.push_back(digest);
    earlier.kept = keptFile;
    *setAside = newlyKept.has_value();
    return true;
}

namespace {

// The stored file holds these bytes (an unreadable one holds none).
bool holdsBytes(const fs::path& stored, const std::string& bytes) {
    std::string ignored;
    const auto contents = profilefiles::readRegularFile(stored, ProfileManager::kMaxImportBytes, &ignored);
    return contents && contents->bytes == bytes;
}

}  // namespace

ProfileManager::FolderImportReport ProfileManager::importFolder(const fs::path& location,
                                                                const OverwriteDecision& confirmOverwriteNewer,
                                                                ImportRun* run) {
    FolderImportReport report;
    std::error_code ec;
    const bool isFolder = fs::is_directory(location, ec);

    // Importing the profiles folder into itself would only churn its files.
    const fs::path sourceFolder = profilefiles::resolved(isFolder ? location : location.parent_path());
    if (sourceFolder == profilefiles::resolved(profilesDir_)) {
        const std::string why = location.string() + " is in the profiles folder";
        logger_.error("Profile import refused: " + why);
        report.failed.push_back(location.filename().string());
        report.failedReasons.push_back(why);
        return report;
    }

    std::vector<fs::path> sources;
    if (isFolder) {
        auto entries = profilefiles::listFolder(location);
        if (!entries) return report;
        for (const auto& entry : *entries)
            if (isImportSource(entry)) sources.push_back(location / entry);
    } else {
        if (profilefiles::lowerCased(profilefiles::splitExtension(location.filename().string()).second) != "json") {
            report.failed.push_back(location.filename().string());
            report.failedReasons.push_back("it is no profile file (a profile file's name ends in .json)");
            return report;
        }
        sources.push_back(location);
    }

    ImportRun ownRun;
    ImportRun& written = run != nullptr ? *run : ownRun;
    for (const auto& source : sources) {
        const std::string sourceName = profilefiles::splitExtension(source.filename().string()).first;
        if (sourceName.empty()) continue;
        // Stored under its name by the rule, as every name is; a name equal by the rule is the
        // same profile, stored in its own file.
        std::string name = importedName(sourceName);
        const auto fail = [&](const std::string& why) {
            logger_.error("Profile import failed for " + profilefiles::printable(name) + ": " + why);
            report.failed.push_back(name);
            report.failedReasons.push_back(why);
        };
        if (const std::string problem = newNameProblem(name); !problem.empty()) {
            fail(problem);
            continue;
        }
        fs::path destination = profilesDir_ / ProfileFileNames::newFileFor(name);
        if (const auto same = storedNames().sameProfile(name)) {
            name = same->name;
            destination = profilesDir_ / same->file;
        } else if (profilefiles::entryExists(destination)) {
            fail("its file " + destination.filename().string() + " is another profile's");
            continue;
        }
        // Only a file the single import would take is copied: nothing is written for any other.
        std::string error;
        const auto contents = profilefiles::readRegularFile(source, kMaxImportBytes, &error);
        if (!contents || !decodeFile(source, contents->bytes, &error)) {
            fail(error);
            continue;
        }
        // The stored profile holds these bytes already: nothing changes, nothing is kept.
        if (profilefiles::entryExists(destination) && holdsBytes(destination, contents->bytes)) {
            report.unchanged.push_back(name);
            continue;
        }
        std::vector<std::string>* list = &report.copied;
        if (profilefiles::entryExists(destination)) {
            const TimePoint existing = profilefiles::modificationTime(destination);
            const TimePoint incoming = profilefiles::modificationTime(source);
            if (existing > incoming) {
                if (!confirmOverwriteNewer || !confirmOverwriteNewer(name, existing, incoming)) {
                    report.skippedNewer.push_back(name);
                    continue;
                }
            } else {
                list = &report.replacedOlder;
            }
        }
        bool setAside = false;
        ImportedName& earlier = written[canonicalName(name)];
        if (copyInto(*contents, destination, &error, earlier, &setAside)) {
            list->push_back(name);
            if (setAside) report.setAside.push_back({name, *earlier.kept, earlier.copies});
        } else {
            fail(error);
        }
    }
    return report;
}

bool ProfileManager::shouldOfferLegacyImport(const std::optional<fs::path>& legacyDirectory) {
    if (defaults_.getBool(kNeverAskImportKey).value_or(false)) return false;
    const fs::path folder = legacyDirectory ? *legacyDirectory : legacyProfilesDirectory();
    if (profilefiles::resolved(folder) == profilefiles::resolved(profilesDir_)) return false;
    auto entries = profilefiles::listFolder(folder);
    if (!entries) return false;
    const ProfileFileNames stored = storedNames();
    // Only what importFolder() would copy in counts, or the offer would come back at every start.
    for (const auto& entry : *entries) {
        if (!isImportSource(entry)) continue;
        const std::string stem = profilefiles::splitExtension(entry).first;
        const std::string name = importedName(stem);
        if (stem.empty() || !newNameProblem(name).empty()) continue;
        // A namesake by the rule is the same profile, as the import takes it; a file of the name
        // that is another profile's makes the import fail.
        if (stored.sameProfile(name) || profilefiles::entryExists(profilesDir_ / ProfileFileNames::newFileFor(name))) continue;
        std::string why;
        const auto contents = profilefiles::readRegularFile(folder / entry, kMaxImportBytes, &why);
        if (contents && decodeFile(folder / entry, contents->bytes, &why)) return true;
    }
    return false;
}

void ProfileManager::neverAskProfileImport() { defaults_.setBool(kNeverAskImportKey, true); }

}  // namespace veltro
