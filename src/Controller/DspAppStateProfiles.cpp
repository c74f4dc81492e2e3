// Profiles: saving, loading and adopting, deleting, renaming and duplicating,
// and the import of profiles from other builds.
#include <cassert>
#include <cmath>
#include <memory>
#include <system_error>

#include "Controller/DspAppState.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {

// Moves the controller's master level and bus list to and from stored profiles, and keeps the
// active name in step when profiles are saved, deleted or renamed. Loading passes through
// applyProfile(), which the session restore at launch uses too. The profile store is used on the
// main thread, so the folder import posts itself there, and again once the user has chosen.
std::vector<std::string> DspAppState::availableProfiles() const { return profileManager_->listProfiles(); }

bool DspAppState::saveProfile(const std::string& name) {
    assert(env_.executor->isMainThread());
    Profile profile(name);
    profile.machine = env_.hostName.empty() ? std::string("Unknown") : env_.hostName;
    profile.masterVolumeDb = masterVolumeDb.get();
    profile.outputBuses = outputBusConfigs.get();
    // The active name changes only after a successful save, so a failure leaves the previous
    // profile active.
    if (!profileManager_->save(profile)) {
        errorMessage.set("Profile '" + name + "' could not be saved");
        return false;
    }
    activeProfileName.set(name);
    return true;
}

void DspAppState::loadProfile(const std::string& name) {
    assert(env_.executor->isMainThread());
    // Loaded before anything is stopped, so a missing profile leaves running audio untouched.
    const std::optional<Profile> profile = profileManager_->load(name);
    if (!profile) {
        errorMessage.set("Profile '" + name + "' not found");
        return;
    }
    if (isProcessing.get()) {
        // The buses are swapped while stopped, because the router receives its list at the start.
        // False marks the stop as internal, so a pending resume and known losses survive it.
        stopProcessing(false);
        applyProfile(*profile, true);
        startProcessing();
    } else {
        applyProfile(*profile, true);
    }
}

void DspAppState::applyProfile(const Profile& profile, bool persistSession) {
    assert(env_.executor->isMainThread());
    // Stored files never hold such a level; a profile built in code might.
    const float level = std::isfinite(profile.masterVolumeDb) ? profile.masterVolumeDb : 0.0f;
    // A ramp left from an earlier change would otherwise end by setting its own target over this
    // profile's level.
    cancelMasterRamp();
    masterVolumeDb.set(level);
    outputBusConfigs.set(profile.outputBuses);
    activeProfileName.set(profile.name);
    // The old selection may name a bus that the new list lacks, so the first bus is selected, or
    // none if the list is empty.
    selectedBusId.set(profile.outputBuses.empty() ? std::nullopt : std::optional<Uuid>(profile.outputBuses.front().id));
    // Must follow the new bus list: the IDs have to match the devices present now, not those at
    // the time of saving.
    resolveDeviceIDs();
    logger_.info("Applied profile: " + profile.name + " (" +
                 numtext::integer(static_cast<long long>(profile.outputBuses.size())) + " buses)");
    if (!persistSession) return;
    persistSessionMaster();
    rampMasterVolume(level, kProfileRampSeconds);
}

void DspAppState::deleteProfile(const std::string& name) {
    assert(env_.executor->isMainThread());
    profileManager_->deleteProfile(name);
    if (ProfileManager::isValidProfileName(name) && activeProfileName.get() == name) activeProfileName.set(std::nullopt);
}

bool DspAppState::renameProfile(const std::string& from, const std::string& to) {
    assert(env_.executor->isMainThread());
    const bool renamed = profileManager_->rename(from, to);
    // Only a successful rename of the active profile changes the active name; renaming another
    // leaves it alone.
    if (renamed && activeProfileName.get() == from) activeProfileName.set(to);
    return renamed;
}

std::optional<std::string> DspAppState::duplicateProfile(const std::string& name) {
    assert(env_.executor->isMainThread());
    return profileManager_->duplicate(name);
}

void DspAppState::dismissProfileImportOffer(bool neverAgain) {
    assert(env_.executor->isMainThread());
    if (neverAgain) profileManager_->neverAskProfileImport();
    showProfileImportOffer.set(false);
}

void DspAppState::setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser) {
    // Null is replaced by a do-nothing chooser, so the import can call choose() without a check.
    profileImportChooser_ = chooser ? std::move(chooser) : std::make_unique<NullProfileImportChooser>();
}

void DspAppState::importProfilesFromUserSelectedFolder() {
    if (!env_.executor->isMainThread()) {
        env_.executor->post(whileAlive([this] { importProfilesFromUserSelectedFolder(); }));
        return;
    }
    ProfileImportRequest request;
    request.title = kProfileImportTitle;
    request.message = kProfileImportMessage;
    const std::filesystem::path legacy = ProfileManager::legacyProfilesDirectory();
    // With an error code the test doesn't throw; a folder that can't be examined counts as absent
    // and the dialog starts at home.
    std::error_code ec;
    request.startFolder = std::filesystem::is_directory(legacy, ec) ? legacy : paths::home();
    showProfileImportOffer.set(false);

    auto completion = [this, token = std::weak_ptr<const int>(alive_)](
                          std::optional<std::vector<std::filesystem::path>> chosen) {
        // The dialog may outlive the controller, so the token is tested before this is used. An
        // empty optional means that nothing was chosen, and no message is set.
        if (!token.lock() || !chosen) return;
        // The store belongs to the main thread: the import runs there, after the dialog's turn.
        env_.executor->post(whileAlive([this, locations = std::move(*chosen)] {
            std::size_t copied = 0, replaced = 0, kept = 0, failed = 0;
            // Gives the same answer for every name and pair of times, so the import never has to
            // ask the user about a clash.
            const auto keepNewer = [](const std::string&, ProfileManager::TimePoint, ProfileManager::TimePoint) {
                return false;
            };
            // Totals run over all chosen folders: 3 profiles copied from one and 2 from another
            // are reported as "imported 5".
            for (const auto& location : locations) {
                const auto report = profileManager_->importFolder(location, keepNewer);
                copied += report.copied.size();
                replaced += report.replacedOlder.size();
                kept += report.skippedNewer.size();
                failed += report.failed.size();
            }
            const auto count = [](std::size_t n) { return numtext::integer(static_cast<long long>(n)); };
            errorMessage.set("Profiles: imported " + count(copied) + ", replaced " + count(replaced) + " older, kept " +
                             count(kept) + " newer, failed " + count(failed));
        }));
    };
    profileImportChooser_->choose(request, std::move(completion));
}

}  // namespace veltro
