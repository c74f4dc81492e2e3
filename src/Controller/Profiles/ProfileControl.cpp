// Profiles: saving, loading and adopting, deleting, renaming and duplicating,
// and the import of profiles from other builds.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerContext.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Models/EQBand.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Measurement/Recording/CorrectionFilterFiles.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {

ProfileControl::ProfileControl(ControllerContext& context, Parts parts) : ctx_(context), parts_(parts) {
    watching_ += parts_.buses.outputBusConfigs.changed.connect([this](const std::vector<OutputBusConfig>&) { updateModified(); });
    watching_ += parts_.master.masterVolumeDb.changed.connect([this](const float&) {
        updateModified();
        // The raise a load said is no longer the level: the notice goes.
        ctx_.restateNotice(NoticeSubject::masterRaisedByProfile, std::nullopt);
    });
    watching_ += activeProfileName.changed.connect([this](const std::optional<std::string>& name) {
        if (!name) {
            activeBuses_.reset();
            activeMaster_.reset();
        }
        updateModified();
    });
    adoptLastRunDeletions();
}

ProfileControl::~ProfileControl() {
    for (const auto& [name, kept] : deleted_) ctx_.env.executor->cancel(kept.expiry);
}

std::vector<std::string> ProfileControl::availableProfiles() const { return parts_.store.listProfiles(); }

bool ProfileControl::isActive(std::string_view name) const {
    const std::optional<std::string>& active = activeProfileName.get();
    return active.has_value() && ProfileManager::sameName(*active, name);
}

namespace {

bool sameBands(const EQBands& a, const EQBands& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const EQBand& x, const EQBand& y) {
        return x.type == y.type && x.frequency == y.frequency && x.q == y.q && x.gain == y.gain;
    });
}

// The same buses as stored: everything but the run-time device numbers. Band text is compared by
// its bands where both read: an edit that returns every value writes the same bands in the
// editor's own text, which need not be the text the profile was stored with. A delay is compared
// in single precision, the precision the knobs and sliders that step it back carry (a stored
// 2.37 ms comes back from a knob as 2.3699999 ms), and no delay is a delay of 0 (where a knob
// stepped back from "no delay" leaves it).
bool sameStoredBuses(const std::vector<OutputBusConfig>& a, const std::vector<OutputBusConfig>& b) {
    if (a.size() != b.size()) return false;
    const auto delayOf = [](const OutputBusConfig& bus) { return static_cast<float>(bus.delayMs.value_or(0.0)); };
    for (std::size_t i = 0; i < a.size(); ++i) {
        OutputBusConfig left = a[i];
        left.deviceID = b[i].deviceID;
        if (delayOf(left) == delayOf(b[i])) left.delayMs = b[i].delayMs;
        const auto& mine = left.userBands;
        const auto& stored = b[i].userBands;
        if (mine && stored && mine->bands() && stored->bands() && sameBands(*mine->bands(), *stored->bands()))
            left.userBands = stored;
        if (!(left == b[i])) return false;
    }
    return true;
}

constexpr std::string_view kSaveFailurePrefix = "Profile '";
constexpr std::string_view kSaveFailureSuffix = "' could not be saved";

bool isSaveFailure(const std::string& error) {
    return error.starts_with(kSaveFailurePrefix) && error.find(kSaveFailureSuffix) != std::string::npos;
}

}  // namespace

bool ProfileControl::saveProfile(const std::string& requested) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    // One profile per name however its characters are composed.
    const std::string name = ProfileManager::canonicalName(requested);
    Profile profile(name);
    profile.machine = ctx_.env.hostName.empty() ? std::string("Unknown") : ctx_.env.hostName;
    profile.masterVolumeDb = parts_.master.masterVolumeDb.get();
    profile.outputBuses = parts_.buses.storedBuses();
    if (!parts_.store.save(profile)) {
        const std::string& why = parts_.store.lastFailure();
        ctx_.report(std::string(kSaveFailurePrefix) + name + std::string(kSaveFailureSuffix) +
                    (why.empty() ? std::string() : ": " + why));
        return false;
    }
    storedAgain(name);
    activeBuses_ = profile.outputBuses;
    activeMaster_ = profile.masterVolumeDb;
    activeProfileName.set(name);
    updateModified();
    // The profiles folder takes writes again: an earlier failed save is no longer true.
    if (const auto& error = ctx_.errorMessage.get(); error && isSaveFailure(*error)) ctx_.dismissError();
    return true;
}

bool ProfileControl::loadProfile(const std::string& requested, std::string* why) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const std::string name = ProfileManager::canonicalName(requested);
    std::string reason;
    std::optional<Profile> profile = parts_.store.load(name, &reason, carriedFilterAdoption(nullptr));
    if (!profile) {
        // A listed file that does not read says why; the buses and processing stay as they are.
        const auto listed = parts_.store.listProfiles();
        const bool stored = std::any_of(listed.begin(), listed.end(),
                                        [&](const std::string& listedName) { return ProfileManager::sameName(listedName, name); });
        const std::string text = stored ? "Profile '" + name + "' could not be loaded: " + reason
                                        : "Profile '" + name + "' not found";
        ctx_.report(text);
        if (why) *why = text;
        return false;
    }
    // Active under the name that finds its file again.
    profile->name = name;
    const float masterBefore = parts_.master.masterVolumeDb.get();
    // The new buses start from scratch; a start that cannot be made says so itself.
    parts_.processing.restartProcessing("after loading the profile '" + name + "'", [&] { applyProfile(*profile, true); });
    // A profile may be much louder than what played before it: the notice says so.
    if (const float masterAfter = parts_.master.masterVolumeDb.get(); masterAfter - masterBefore > kMasterRaiseNoticeDb)
        ctx_.reportNotice("Profile '" + name + "' raised the master level by " +
                              numtext::fixed(masterAfter - masterBefore, 1) + " dB, from " +
                              numtext::fixed(masterBefore, 1) + " dB to " + numtext::fixed(masterAfter, 1) + " dB",
                          NoticeSubject::masterRaisedByProfile);
    profileLoaded.emit();
    return true;
}

// Stored files are bounded as they are read; a profile built in code may not be: the master and
// the buses bound its levels.
void ProfileControl::applyProfile(const Profile& profile, bool persistSession) {
    assert(ctx_.env.executor->isMainThread());
    std::vector<OutputBusConfig> buses = BusEditor::withBoundedLevels(profile.outputBuses);
    parts_.master.restoreMasterVolume(profile.masterVolumeDb,
                                      persistSession ? MasterControl::SaveLevel::yes : MasterControl::SaveLevel::no);
    activeBuses_ = buses;
    activeMaster_ = parts_.master.masterVolumeDb.get();
    parts_.buses.replaceBuses(std::move(buses));
    activeProfileName.set(profile.name);
    updateModified();
    ctx_.logger.info("Applied profile: " + profile.name + " (" +
                 numtext::integer(static_cast<long long>(profile.outputBuses.size())) + " buses)");
    if (persistSession) parts_.master.rampMasterVolume(*activeMaster_, kProfileRampSeconds);
}

void ProfileControl::applyProfileKeepingBuses(const Profile& profile) {
    assert(ctx_.env.executor->isMainThread());
    parts_.master.restoreMasterVolume(profile.masterVolumeDb, MasterControl::SaveLevel::no);
    activeBuses_ = profile.outputBuses;
    activeMaster_ = parts_.master.masterVolumeDb.get();
    activeProfileName.set(profile.name);
    updateModified();
    ctx_.logger.info("Active profile: " + profile.name + (activeProfileModified.get() ? " (buses changed since)" : ""));
}

bool ProfileControl::activeBusesChanged() const {
    return activeProfileName.get().has_value() && activeBuses_ && !sameStoredBuses(parts_.buses.storedBuses(), *activeBuses_);
}

bool ProfileControl::activeMasterChanged() const {
    // Closer than the text of a stored level can tell is the same level.
    constexpr float kSameLevelDb = 0.005f;
    return activeProfileName.get().has_value() && activeMaster_ &&
           std::fabs(parts_.master.masterVolumeDb.get() - *activeMaster_) > kSameLevelDb;
}

void ProfileControl::updateModified() {
    activeProfileModified.set(activeBusesChanged() || activeMasterChanged());
    unsavedSetupChecked.emit();
}

bool ProfileControl::holdsUnsavedSetup() const {
    if (activeProfileName.get()) return activeProfileModified.get();
    return !parts_.buses.outputBusConfigs.get().empty();
}

void ProfileControl::clearNotice() { ctx_.dismissNotice(); }

bool ProfileControl::deleteProfile(const std::string& requested) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const std::string name = ProfileManager::canonicalName(requested);
    const bool wasActive = isActive(name);
    const auto activeBuses = activeBuses_;
    const std::optional<ProfileManager::KeptFile> stored = parts_.store.storedFileOf(name);
    // Nothing of the name is stored (it may have been deleted before, its file still kept with
    // its own time): it is gone as asked.
    if (!stored) {
        if (wasActive) activeProfileName.set(std::nullopt);
        return true;
    }
    // The copy a folder import stored over a profile whose undo is pending: the copy goes, and the
    // profile it replaced stays kept, now as this deletion's, for the rest of its time.
    if (const auto it = deleted_.find(name); it != deleted_.end() && it->second.importedOver &&
                                              *stored == ProfileManager::fileNameOf(it->second.file) &&
                                              parts_.store.holdsImportedCopy(*stored, *it->second.importedOver)) {
        if (!parts_.store.deleteProfile(name)) return false;
        parts_.store.keepSetAsideAsDeleted(it->second.file);
        it->second.importedOver.reset();
        it->second.beforeLastQuit = false;
        it->second.order = ++deletions_;
        if (wasActive) activeProfileName.set(std::nullopt);
        return true;
    }
    const std::optional<ProfileManager::KeptFile> kept = parts_.store.setAside(name);
    if (!kept) {
        // Nothing kept: the store removed what was no profile file, or nothing changed and it says why.
        if (!parts_.store.lastFailure().empty()) return false;
        if (wasActive) activeProfileName.set(std::nullopt);
        return true;
    }
    // An earlier kept file of the name could not go back over this one (it was no import's copy):
    // this deletion's is the name's one offer.
    forgetDeleted(name);
    keepDeleted(name, *kept, wasActive, false);
    if (wasActive) {
        deleted_[name].activeBuses = activeBuses;
        deleted_[name].activeMaster = activeMaster_;
        activeProfileName.set(std::nullopt);
    }
    return true;
}

void ProfileControl::keepDeleted(const std::string& name, const ProfileManager::KeptFile& file, bool wasActive,
                                 bool beforeLastQuit) {
    Executor& executor = *ctx_.env.executor;
    DeletedProfile& kept = deleted_[name];
    kept.file = file;
    kept.wasActive = wasActive;
    kept.beforeLastQuit = beforeLastQuit;
    kept.order = ++deletions_;
    kept.keptUntil = executor.now() + std::chrono::duration_cast<std::chrono::nanoseconds>(kDeletedProfileKept).count();
    kept.expiry = executor.postAfter(kDeletedProfileKept, ctx_.whileAlive([this, name] {
        if (auto it = deleted_.find(name); it != deleted_.end()) {
            it->second.expiry = 0;
            forgetDeleted(name);
        }
    }));
    keptDeletionsChanged.emit();
}

void ProfileControl::adoptLastRunDeletions() {
    std::vector<std::string> deleted;
    std::vector<std::string> replaced;
    // Each kept file is found again by its own file, under the name the set-aside folder lists it by.
    for (auto& [name, file] : parts_.store.setAsideFiles()) {
        const bool stored = parts_.store.storedVersionOf(file).has_value();
        const std::optional<ProfileManager::ImportedCopies> over = parts_.store.setAsideOver(file);
        if (deleted_.contains(name)) {
            // One offer per name: a second kept file of it is left from an operation cut short.
            parts_.store.discardSetAside(file);
        } else if (over && stored && parts_.store.holdsImportedCopy(file, *over)) {
            // Replaced by an import and a copy of it still stored: its undo goes on.
            keepDeleted(name, file, false, true);
            deleted_[name].importedOver = over;
            replaced.push_back(std::move(name));
        } else if (!stored) {
            // Deleted, or the copy that replaced it deleted or renamed away: it goes back where it was.
            if (over) parts_.store.keepSetAsideAsDeleted(file);
            keepDeleted(name, file, false, true);
            deleted.push_back(std::move(name));
        } else {
            // A profile stored again in its file took its place: that cannot be undone.
            parts_.store.discardSetAside(file);
        }
    }
    const auto quoted = [](const std::vector<std::string>& names) {
        std::string listed;
        for (const std::string& name : names) listed += (listed.empty() ? "'" : ", '") + name + "'";
        return listed;
    };
    std::string notice;
    if (!deleted.empty()) {
        ctx_.logger.notice("Deleted before the last quit, kept for undo: " + quoted(deleted));
        notice = deletedBeforeLastQuitText(quoted(deleted), deleted.size());
    }
    if (!replaced.empty()) {
        ctx_.logger.notice("Replaced by an import before the last quit, kept for undo: " + quoted(replaced));
        notice += (notice.empty() ? "" : " ") + replacedBeforeLastQuitText(quoted(replaced), replaced.size());
    }
    // The undo's part goes with the undo; what was renamed stays said.
    if (!notice.empty()) ctx_.reportNotice(notice, NoticeSubject::keptForUndo);
    for (const auto& settled : parts_.store.settledLookAlikes()) {
        const std::string text = lookAlikeRenamedText(settled.from, settled.kept, settled.to, settled.how);
        ctx_.logger.notice(text);
        ctx_.addNoticeLine(text);
    }
}

std::string ProfileControl::deletedBeforeLastQuitText(const std::string& listed, std::size_t count) {
    return (count == 1 ? "The profile " : "The profiles ") + listed +
           " deleted just before the program last ended " + (count == 1 ? "is" : "are") + " kept for " +
           numtext::integer(static_cast<long long>(kDeletedProfileKept.count())) +
           " s more: Undo in Profiles or in the console brings " + (count == 1 ? "it" : "them") + " back.";
}

std::string ProfileControl::lookAlikeRenamedText(const std::string& from, const std::string& kept, const std::string& to,
                                                 const std::string& how) {
    return "The profile file '" + from + "' differed from '" + kept + "' only in " + how +
           ", so both looked alike in every list: it is now '" + to + "', and both profiles are kept.";
}

std::string ProfileControl::replacedBeforeLastQuitText(const std::string& listed, std::size_t count) {
    return (count == 1 ? "The profile " : "The profiles ") + listed +
           " replaced by a folder import just before the program last ended " + (count == 1 ? "is" : "are") +
           " kept as " + (count == 1 ? "it was" : "they were") + " for " +
           numtext::integer(static_cast<long long>(kDeletedProfileKept.count())) +
           " s more: Undo in Profiles or in the console puts " + (count == 1 ? "it" : "them") + " back.";
}

void ProfileControl::storedAgain(const std::string& name) { forgetDeleted(ProfileManager::canonicalName(name)); }

void ProfileControl::keepReplacedAsDeleted(const std::string& name) {
    const auto it = deleted_.find(name);
    if (it == deleted_.end() || !it->second.importedOver) return;
    parts_.store.keepSetAsideAsDeleted(it->second.file);
    it->second.importedOver.reset();
}

void ProfileControl::forgetDeleted(const std::string& name, bool discard) {
    const auto it = deleted_.find(name);
    if (it == deleted_.end()) return;
    if (it->second.expiry != 0) ctx_.env.executor->cancel(it->second.expiry);
    const ProfileManager::KeptFile file = it->second.file;
    deleted_.erase(it);
    if (discard) parts_.store.discardSetAside(file);
    keptDeletionsChanged.emit();
    if (std::none_of(deleted_.begin(), deleted_.end(), [](const auto& kept) { return kept.second.beforeLastQuit; }))
        ctx_.restateNotice(NoticeSubject::keptForUndo, std::nullopt);
}

const ProfileControl::DeletedProfile* ProfileControl::keptDeletion(const std::string& canonicalName) const {
    const auto it = deleted_.find(canonicalName);
    return it == deleted_.end() ? nullptr : &it->second;
}

bool ProfileControl::isDeletedProfileKept(const std::string& name) const {
    return keptDeletion(ProfileManager::canonicalName(name)) != nullptr;
}

bool ProfileControl::restoreDeletedProfile(const std::string& requested, std::string* why) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const std::string name = ProfileManager::canonicalName(requested);
    const auto it = deleted_.find(name);
    if (keptDeletion(name) == nullptr) {
        if (why) *why = "The deleted profile '" + name + "' is no longer kept";
        return false;
    }
    if (it->second.importedOver) return restoreReplacedProfile(name, why);
    std::string reason;
    if (!parts_.store.restoreSetAside(it->second.file, &reason)) {
        if (why) *why = "Profile '" + name + "' could not be restored: " + reason;
        return false;
    }
    const DeletedProfile kept = it->second;
    if (kept.expiry != 0) ctx_.env.executor->cancel(kept.expiry);
    deleted_.erase(it);
    keptDeletionsChanged.emit();
    // Active again under the name its own file is listed by now.
    const std::optional<std::string> listed = parts_.store.listedNameOf(kept.file);
    if (kept.wasActive && !activeProfileName.get() && listed) {
        activeProfileName.set(*listed);
        activeBuses_ = kept.activeBuses;
        activeMaster_ = kept.activeMaster;
        updateModified();
        parts_.store.rememberLastUsed(*listed);
    }
    return true;
}

bool ProfileControl::renameProfile(const std::string& from, const std::string& to) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const auto lastUsed = parts_.store.lastUsedName();
    const bool renamed = parts_.store.rename(from, to);
    const std::string canonicalFrom = ProfileManager::canonicalName(from);
    const std::string canonicalTo = ProfileManager::canonicalName(to);
    if (renamed && isActive(canonicalFrom)) activeProfileName.set(canonicalTo);
    if (renamed) {
        storedAgain(canonicalTo);
        keepReplacedAsDeleted(canonicalFrom);
    }
    const bool wasLastUsed = lastUsed && ProfileManager::sameName(*lastUsed, canonicalFrom);
    keepLastUsed(renamed && wasLastUsed ? std::optional<std::string>(canonicalTo) : lastUsed);
    return renamed;
}

std::optional<std::string> ProfileControl::duplicateProfile(const std::string& name) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const auto lastUsed = parts_.store.lastUsedName();
    auto copy = parts_.store.duplicate(name);
    keepLastUsed(lastUsed);
    if (copy) storedAgain(*copy);
    return copy;
}

void ProfileControl::keepLastUsed(const std::optional<std::string>& name) {
    if (ProfileManager::sameNameOrNone(parts_.store.lastUsedName(), name)) return;
    if (name)
        parts_.store.rememberLastUsed(*name);
    else
        parts_.store.forgetLastUsed();
}

std::vector<ProfileManager::ProfileSummary> ProfileControl::profileSummaries() const {
    return parts_.store.listProfileSummaries();
}

std::vector<ProfileCommands::UnreadableProfile> ProfileControl::unreadableProfiles() const {
    std::map<std::string, std::string, std::less<>> reasons;
    for (auto& summary : profileSummaries())
        if (!summary.unreadable.empty()) reasons.emplace(std::move(summary.name), std::move(summary.unreadable));
    std::vector<UnreadableProfile> unreadable;
    for (auto& name : availableProfiles())
        if (auto it = reasons.find(name); it != reasons.end()) unreadable.push_back({std::move(name), it->second});
    return unreadable;
}

std::optional<int> ProfileControl::deletedProfileKeptSeconds(const std::string& name) const {
    const DeletedProfile* kept = keptDeletion(ProfileManager::canonicalName(name));
    if (kept == nullptr) return std::nullopt;
    return secondsLeft(*kept);
}

std::optional<std::chrono::nanoseconds> ProfileControl::deletedProfileKeptFor(const std::string& name) const {
    const DeletedProfile* kept = keptDeletion(ProfileManager::canonicalName(name));
    if (kept == nullptr) return std::nullopt;
    return std::chrono::nanoseconds(std::max<std::int64_t>(0, kept->keptUntil - ctx_.env.executor->now()));
}

int ProfileControl::secondsLeft(const DeletedProfile& kept) const {
    constexpr std::int64_t kSecond = 1'000'000'000;
    const std::int64_t left = std::max<std::int64_t>(0, kept.keptUntil - ctx_.env.executor->now());
    return static_cast<int>((left + kSecond - 1) / kSecond);
}

std::vector<ProfileCommands::KeptDeletion> ProfileControl::keptDeletions() const {
    std::vector<std::pair<std::uint64_t, KeptDeletion>> ordered;
    for (const auto& [name, kept] : deleted_)
        if (keptDeletion(name) != nullptr)
            ordered.push_back({kept.order, {name, secondsLeft(kept), kept.beforeLastQuit, kept.importedOver.has_value()}});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KeptDeletion> list;
    for (auto& entry : ordered) list.push_back(std::move(entry.second));
    return list;
}

std::string ProfileControl::lastProfileFailure() const { return parts_.store.lastFailure(); }

void ProfileControl::dismissUnreadableWorkingSet() { ctx_.dismissUnreadableWorkingSet(); }

std::optional<std::string> ProfileControl::profilesListingProblem() const { return parts_.store.listingProblem(); }

namespace {

std::vector<std::string> leftBehindTexts(const std::vector<CorrectionFilterFiles::LeftBehind>& list) {
    std::vector<std::string> texts;
    for (const CorrectionFilterFiles::LeftBehind& filter : list) texts.push_back(filter.text());
    return texts;
}

}  // namespace

ProfileManager::CarriedAdoption ProfileControl::carriedFilterAdoption(CorrectionFilterFiles::Brought* brought) {
    return [this, brought](Profile& profile, const nlohmann::json& document, std::string*) {
        const auto member = document.find(CorrectionFilterFiles::kCarriedMember);
        // A stored profile that carries nothing costs nothing; an imported one says what it lacks.
        if (member == document.end() && brought == nullptr) return true;
        CorrectionFilterFiles::Brought done = parts_.buses.bringCorrectionFilters(
            profile.outputBuses, member != document.end() ? *member : nlohmann::json());
        if (brought) *brought = std::move(done);
        return true;
    };
}

bool ProfileControl::exportProfile(const std::string& name, const std::filesystem::path& target, FilterCarriage* filters) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const auto lastUsed = parts_.store.lastUsedName();
    FilterCarriage carriage;
    // Half of what an import reads is left to the profile itself.
    const ProfileManager::CarriedMembers carry = [&](const Profile& profile) {
        CorrectionFilterFiles::Carried carried = parts_.buses.carryCorrectionFilters(profile.outputBuses, ProfileManager::kMaxImportBytes / 2);
        carriage.carried = carried.files.size();
        carriage.leftBehind = leftBehindTexts(carried.leftBehind);
        nlohmann::json members = nlohmann::json::object();
        if (!carried.files.empty()) members[CorrectionFilterFiles::kCarriedMember] = std::move(carried.files);
        return members;
    };
    const bool exported = parts_.store.exportProfile(name, target, carry);
    keepLastUsed(lastUsed);
    if (filters) *filters = exported ? std::move(carriage) : FilterCarriage{};
    return exported;
}

std::optional<std::string> ProfileControl::importProfile(const std::filesystem::path& file, std::string* why,
                                                         FilterCarriage* filters) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const auto lastUsed = parts_.store.lastUsedName();
    CorrectionFilterFiles::Brought brought;
    auto imported = parts_.store.importProfile(file, why, carriedFilterAdoption(&brought));
    keepLastUsed(lastUsed);
    if (!imported) {
        // The filters it brought serve no stored profile.
        std::error_code ignored;
        for (const std::filesystem::path& written : brought.written) std::filesystem::remove(written, ignored);
    }
    if (imported) storedAgain(*imported);
    if (filters) *filters = imported ? FilterCarriage{brought.stored, leftBehindTexts(brought.missing)} : FilterCarriage{};
    return imported;
}

void ProfileControl::checkProfileImportOffer() {
    showProfileImportOffer.set(parts_.store.shouldOfferLegacyImport(std::nullopt));
}

void ProfileControl::dismissProfileImportOffer(bool neverAgain) {
    assert(ctx_.env.executor->isMainThread());
    if (neverAgain) parts_.store.neverAskProfileImport();
    showProfileImportOffer.set(false);
}

void ProfileControl::setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser) {
    profileImportChooser_ = chooser ? std::move(chooser) : std::make_unique<NullProfileImportChooser>();
}

void ProfileControl::importProfilesFromUserSelectedFolder(FolderImportDone done) {
    if (!ctx_.env.executor->isMainThread()) {
        ctx_.env.executor->post(ctx_.whileAlive([this, done = std::move(done)] { importProfilesFromUserSelectedFolder(done); }));
        return;
    }
    ProfileImportRequest request;
    request.title = kProfileImportTitle;
    request.message = kProfileImportMessage;
    const std::filesystem::path legacy = ProfileManager::legacyProfilesDirectory();
    std::error_code ec;
    request.startFolder = std::filesystem::is_directory(legacy, ec) ? legacy : paths::home();
    showProfileImportOffer.set(false);

    auto completion = [this, token = std::weak_ptr<const int>(ctx_.alive), done = std::move(done)](
                          std::optional<std::vector<std::filesystem::path>> chosen) mutable {
        if (!token.lock() || !chosen) return;
        // The store belongs to the main thread: the import runs there, after the dialog's turn.
        ctx_.env.executor->post(ctx_.whileAlive([this, locations = std::move(*chosen), done = std::move(done)] {
            importLocations(locations, done);
        }));
    };
    profileImportChooser_->choose(request, std::move(completion));
}

void ProfileControl::importLocations(const std::vector<std::filesystem::path>& locations, const FolderImportDone& done) {
    std::size_t copied = 0, replaced = 0, kept = 0, failed = 0;
    const auto keepNewer = [](const std::string&, ProfileManager::TimePoint, ProfileManager::TimePoint) { return false; };
    // Every file still offered back is the user's own earliest: a copy of its name goes over what
    // an import wrote without setting that aside, and the offer puts the user's file back over it.
    ProfileManager::ImportRun run;
    for (const auto& [name, offered] : deleted_)
        run[name] = {offered.importedOver.value_or(ProfileManager::ImportedCopies{}), offered.file};
    const std::optional<std::string> active = activeProfileName.get();
    bool activeWritten = false;
    std::string failures;
    for (const auto& location : locations) {
        const auto report = parts_.store.importFolder(location, keepNewer, &run);
        copied += report.copied.size();
        replaced += report.replacedOlder.size();
        kept += report.skippedNewer.size();
        failed += report.failed.size();
        for (std::size_t i = 0; i < report.failed.size(); ++i) {
            failures += (failures.empty() ? "" : "; ") + ("'" + report.failed[i] + "'");
            if (i < report.failedReasons.size()) failures += ": " + report.failedReasons[i];
        }
        for (const auto* written : {&report.copied, &report.replacedOlder})
            for (const std::string& name : *written) activeWritten = activeWritten || (active && ProfileManager::sameName(*active, name));
    }
    // The names whose user's file this import kept first: offered now, each for kDeletedProfileKept.
    // A name offered already stays one offer, which now goes back over this import's copy too.
    std::vector<std::string> names;
    for (const auto& [name, written] : run) {
        if (!written.kept || written.copies.empty()) continue;
        const auto offered = deleted_.find(name);
        if (offered != deleted_.end() && offered->second.file == *written.kept) {
            offered->second.importedOver = written.copies;
            continue;
        }
        // The one offered before could no longer go back: the stored file was no copy of an import.
        forgetDeleted(name);
        keepDeleted(name, *written.kept, false, false);
        deleted_[name].importedOver = written.copies;
        names.push_back(name);
    }
    if (activeWritten) {
        std::string why;
        if (!followActiveFile(&why)) failures += (failures.empty() ? "" : "; ") + why;
    }
    const auto count = [](std::size_t n) { return numtext::integer(static_cast<long long>(n)); };
    const std::string summary = "Profiles: imported " + count(copied) + ", replaced " + count(replaced) + " older, kept " +
                                count(kept) + " newer, failed " + count(failed) + (failures.empty() ? "" : " (" + failures + ")");
    if (failures.empty()) {
        // A success is no error; an earlier import's failure is no longer true of the folder.
        if (const auto& error = ctx_.errorMessage.get(); error && error->starts_with("Profiles: imported ")) ctx_.dismissError();
        ctx_.reportNotice(summary);
    } else {
        ctx_.report(summary);
    }
    profileFolderImportFinished.emit();
    if (done) done(names);
}

bool ProfileControl::followActiveFile(std::string* why) {
    const std::optional<std::string> name = activeProfileName.get();
    if (!name) return true;
    const bool changedSince = activeProfileModified.get();
    const auto lastUsed = parts_.store.lastUsedName();
    // A stored file's levels are bounded as it is read.
    if (std::optional<Profile> stored = parts_.store.load(*name)) {
        activeBuses_ = std::move(stored->outputBuses);
        activeMaster_ = stored->masterVolumeDb;
        updateModified();
    }
    keepLastUsed(lastUsed);
    if (!changedSince && activeProfileModified.get()) return loadProfile(*name, why);
    return true;
}

bool ProfileControl::restoreReplacedProfile(const std::string& requested, std::string* why) {
    assert(ctx_.env.executor->isMainThread());
    clearNotice();
    const std::string name = ProfileManager::canonicalName(requested);
    const auto it = deleted_.find(name);
    // Its copy deleted or renamed away since: the kept file goes back as a deleted one's.
    if (it != deleted_.end() && !it->second.importedOver) return restoreDeletedProfile(name, why);
    std::string reason = "it is no longer kept";
    if (it == deleted_.end() || !parts_.store.restoreSetAside(it->second.file, &reason, it->second.importedOver)) {
        if (why) *why = "The profile '" + name + "' the import replaced could not be put back: " + reason;
        return false;
    }
    forgetDeleted(name, false);
    if (!isActive(name)) return true;
    return followActiveFile(why);
}

}  // namespace veltro
