// The profile store's folder import: profile files copied in from another
// folder, and the offer to do so from where other builds keep theirs.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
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

bool ProfileManager::copyInto(const fs::path& source, const fs::path& destination, std::string* error,
                              bool mayKeepAside, bool* setAside) {
    *setAside = false;
    auto contents = profilefiles::readRegularFile(source, kMaxImportBytes, error);
    if (!contents) return false;
    // Only a file the single import would take is copied: nothing is written for any other.
    if (!decodeFile(source, contents->bytes, error)) return false;
    // The stored file it replaces stays in the set-aside folder for an undo, unless it holds the
    // same bytes (nothing is lost then). It is linked in beside what is kept there already, which
    // gives way only once the copy is written.
    const fs::path kept = setAsideFolder() / destination.filename();
    const fs::path staged = setAsideFolder() / (destination.filename().string() + ".new");
    bool keeping = false;
    if (mayKeepAside && profilefiles::entryExists(destination)) {
        std::string ignored;
        const auto stored = profilefiles::readRegularFile(destination, kMaxImportBytes, &ignored);
        if (!stored || stored->bytes != contents->bytes) {
            std::error_code ec = files_.createFolder(setAsideFolder());
            if (!ec) ec = files_.remove(staged);
            if (!ec) ec = files_.link(destination, staged);
            if (ec) {
                *error = "cannot keep " + destination.string() + " aside: " + ec.message();
                return false;
            }
            keeping = true;
        }
    }
    // Written to a temporary file beside the destination and renamed over it, so
    // the existing profile stays whole until the new one is complete.
    if (!writer_(destination, contents->bytes, error)) {
        if (keeping) {
            (void)files_.remove(staged);
            (void)files_.remove(setAsideFolder());  // only when empty
        }
        return false;
    }
    // Keep the source's times, as a copy does, so that importing the same file
    // again finds equal times.
    const struct timespec times[2] = {contents->info.st_atim, contents->info.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
    if (keeping) {
        // Beside the kept file, the copy it goes back over: without it a later start would take
        // the kept file for a deletion's and let it go, as the name is stored. Each step that fails
        // takes back the ones before, the stored file included.
        const fs::path record = overRecordOf(destination);
        const fs::path oldRecord = record.string() + ".old";
        const bool recorded = profilefiles::entryExists(record);
        std::error_code ec = recorded ? files_.move(record, oldRecord) : std::error_code();
        std::string why;
        bool wroteRecord = false;
        if (!ec) {
            wroteRecord = writer_(record, overRecordText(versionOf(destination).value_or(FileVersion{})), &why);
            if (wroteRecord) ec = files_.move(staged, kept);
        }
        if (ec || !wroteRecord) {
            *error = "cannot keep " + destination.string() + " aside: " + (ec ? ec.message() : why);
            if (wroteRecord) (void)files_.remove(record);
            if (recorded) (void)files_.move(oldRecord, record);
            if (const std::error_code back = files_.move(staged, destination))
                *error += "; the old file stays at " + staged.string() + ": " + back.message();
            (void)files_.remove(setAsideFolder());  // only when empty
            return false;
        }
        if (recorded) (void)files_.remove(oldRecord);  // read by nothing
        *setAside = true;
    }
    return true;
}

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
        std::string error;
        bool setAside = false;
        // This import's own earlier copy is no stored profile to keep.
        bool ownCopy = false;
        if (run != nullptr)
            if (const auto earlier = run->find(name); earlier != run->end()) ownCopy = versionOf(destination) == earlier->second;
        if (copyInto(source, destination, &error, !ownCopy, &setAside)) {
            list->push_back(name);
            const FileVersion written = versionOf(destination).value_or(FileVersion{});
            if (setAside) report.setAside.push_back({name, destination.filename().string(), written});
            if (run != nullptr) (*run)[name] = written;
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
