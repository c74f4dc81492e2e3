#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Controller/ProfileImportChooser.hpp"
#include "Measurement/Recording/CorrectionFilterFiles.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Routes/ProfileCommands.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/Executor.hpp"
#include "Controller/Core/OwnedObservable.hpp"
#include "Profiles/Profile.hpp"
#include "Profiles/ProfileManager.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class MasterControl;
class ProcessingControl;
class ProfileManager;

// Profiles: saving, loading and adopting, deleting, renaming and duplicating,
// and the import of profiles from other builds; the control API's profile
// commands. Main thread unless said.
class ProfileControl final : public ProfileCommands, public ProfileReadings {
public:
    static constexpr double kProfileRampSeconds = 0.3;
    // How long a deleted profile's file is kept for restoreDeletedProfile().
    static constexpr std::chrono::seconds kDeletedProfileKept{30};
    static constexpr const char* kProfileImportTitle = "Import Veltro DSP profiles";
    static constexpr const char* kProfileImportMessage =
        "Choose the Profiles folder from another Veltro DSP build (on a Mac: ~/Library/Application "
        "Support/Veltro DSP/Profiles).";

    struct Parts {
        ProfileManager& store;
        MasterControl& master;
        BusEditor& buses;
        ProcessingControl& processing;
    };
    ProfileControl(ControllerContext& context, Parts parts);
    ~ProfileControl() override;
    ProfileControl(const ProfileControl&) = delete;
    ProfileControl& operator=(const ProfileControl&) = delete;

    OwnedObservable<std::optional<std::string>, ProfileControl> activeProfileName;
    // A profile is active and the buses or the master level differ from what
    // it holds (what was loaded or saved under its name; a rename keeps it,
    // clearing the name forgets it). Run-time device numbers do not count.
    OwnedObservable<bool, ProfileControl> activeProfileModified{false};
    // After every change that may change holdsUnsavedSetup(), activeBusesChanged() or
    // activeMasterChanged() (a bus, the master level, the active profile).
    Signal<> unsavedSetupChecked;

    // ProfileReadings.
    ReadOnlyObservable<std::optional<std::string>>& activeProfile() override { return activeProfileName; }
    ReadOnlyObservable<bool>& activeModified() override { return activeProfileModified; }
    Signal<>& unsavedSetupCheck() override { return unsavedSetupChecked; }
    // A load that raises the master level by more than this says so in its notice.
    static constexpr float kMasterRaiseNoticeDb = 3.0f;
    OwnedObservable<bool, ProfileControl> showProfileImportOffer{false};
    // After every load that succeeded, once the profile's buses and level are in place.
    Signal<> profileLoaded;
    // Emitted on the main thread right after a folder import has set its summary text.
    Signal<> profileFolderImportFinished;
    // After every change of what keptDeletions() lists (kept, put back, ended, or no longer kept).
    Signal<> keptDeletionsChanged;

    // The profile store the operations work on.
    ProfileManager& store() { return parts_.store; }
    // The profile of that name (by the store's rule) is the active one.
    bool isActive(std::string_view name) const;
    // The stored profile names, sorted.
    std::vector<std::string> availableProfiles() const override;
    // The listed profiles whose file cannot be loaded, in listing order, each with why.
    std::vector<UnreadableProfile> unreadableProfiles() const override;
    // One summary per stored profile file, newest first.
    std::vector<ProfileManager::ProfileSummary> profileSummaries() const;
    // Stores the master level and the bus list under the name and makes it active;
    // false (with errorMessage, the active name kept) when the file was not written.
    bool saveProfile(const std::string& name) override;
    // Adopts a stored profile under the name it was asked by (its file's name,
    // whatever the file's "name" member says), restarting processing around
    // it when it runs. False, nothing changed, when the profile is missing or
    // cannot be read; then errorMessage and `why` (when given) say so.
    bool loadProfile(const std::string& name, std::string* why = nullptr) override;
    // Adopts the level and the buses; with persistSession the saved level and
    // (by a short ramp) the gain follow.
    void applyProfile(const Profile& profile, bool persistSession);
    // Start-up with a working set: the profile becomes the active one (its
    // level, its name, its buses to compare with) while the buses stay the
    // working set's.
    void applyProfileKeepingBuses(const Profile& profile);
    // The buses are held by no stored profile: the active one's were changed
    // since it was loaded or saved, or no profile is active while buses are listed.
    bool holdsUnsavedSetup() const override;
    // What differs from the active profile: its buses, its master level.
    bool activeBusesChanged() const override;
    bool activeMasterChanged() const override;
    // Removes the stored profile; an active profile of that name is no longer
    // active, the buses stay as they are. The file is kept aside for
    // kDeletedProfileKept, until when restoreDeletedProfile() puts it back.
    // False when the file stays: then nothing changed (the active profile, any
    // earlier kept file) and the store's lastFailure() says why.
    bool deleteProfile(const std::string& name) override;
    // The profile deleted within kDeletedProfileKept, back as its file was, and
    // active again when it was and no other profile became active since. False
    // (with `why`) when it is no longer kept or a profile of that name is stored again.
    bool restoreDeletedProfile(const std::string& name, std::string* why = nullptr) override;
    // A deleted profile restoreDeletedProfile() can still put back.
    bool isDeletedProfileKept(const std::string& name) const;
    // The seconds left (rounded up) while restoreDeletedProfile() can put the profile back; nothing otherwise.
    std::optional<int> deletedProfileKeptSeconds(const std::string& name) const override;
    // The same, exactly: an undo offered for it is offered for this long.
    std::optional<std::chrono::nanoseconds> deletedProfileKeptFor(const std::string& name) const;
    // Every deleted or import-replaced profile restoreDeletedProfile() can still put back, in the
    // order kept, one per name: the views and the API offer exactly these. A kept file the last
    // run ended within its undo time is kept again for kDeletedProfileKept from this start, so the
    // user has the whole time to undo it.
    std::vector<KeptDeletion> keptDeletions() const override;
    // The start's notice of deletions kept from the last run: `listed` quoted names, `count` of them.
    static std::string deletedBeforeLastQuitText(const std::string& listed, std::size_t count);
    // The start's notice of a look-alike profile file renamed once (ProfileManager::settledLookAlikes).
    static std::string lookAlikeRenamedText(const std::string& from, const std::string& kept, const std::string& to,
                                            const std::string& how);
    // The same for stored profiles a folder import of the last run replaced: their old files are
    // offered back as deletions are.
    static std::string replacedBeforeLastQuitText(const std::string& listed, std::size_t count);
    // The store's rename; when it succeeded, an active old name becomes the new one.
    bool renameProfile(const std::string& from, const std::string& to) override;
    // The copy's name.
    std::optional<std::string> duplicateProfile(const std::string& name) override;
    // The store's reason for its last failed write, and why its folder cannot be listed.
    std::string lastProfileFailure() const override;
    std::optional<std::string> profilesListingProblem() const override;
    void dismissUnreadableWorkingSet() override;
    // How a profile's correction filters travelled: how many went with it, and each that did not
    // ("Left (Impulse response room.wav): why").
    struct FilterCarriage {
        std::size_t carried = 0;
        std::vector<std::string> leftBehind;
    };
    // Writes the stored profile, freshly encoded, to `target`, carrying the file of each correction
    // filter its buses play (`filters` says which went and which stayed behind).
    bool exportProfile(const std::string& name, const std::filesystem::path& target, FilterCarriage* filters = nullptr);
    // Stores a profile file under a free name; that name, or nothing (with `why`). The correction
    // filters it carries are stored in the program's filter folder and its buses point at them;
    // `filters` says how many, and each bus's filter the file did not bring.
    std::optional<std::string> importProfile(const std::filesystem::path& file, std::string* why = nullptr,
                                             FilterCarriage* filters = nullptr);
    // Offers the import of another build's profiles when the store finds some and no earlier
    // answer declined it.
    void checkProfileImportOffer();
    void dismissProfileImportOffer(bool neverAgain);
    // The names of the stored profiles a folder import replaced with a copy that differs and that
    // were not offered back already; each user's file is kept for kDeletedProfileKept, until when
    // restoreReplacedProfile() puts it back. (A name offered already stays that one offer.)
    using FolderImportDone = std::function<void(const std::vector<std::string>& replaced)>;
    // Asks the import chooser for folders and files and imports them; the counts show as a notice
    // (as an error when a file failed), then `done` (when given) is told on the main thread. Any
    // thread.
    void importProfilesFromUserSelectedFolder(FolderImportDone done = {});
    // The user's own file a folder import replaced, back over whatever copy an import wrote since.
    // When the profile is active, what runs follows the file again unless it was changed since
    // it was loaded (then the mark says it differs). False (with `why`) when it is no longer kept
    // or the copy was written over since.
    bool restoreReplacedProfile(const std::string& name, std::string* why = nullptr);
    // Nothing: every import is cancelled.
    void setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser);

private:
    // Takes in the correction filters a profile file carries (an exported one, imported or copied
    // into the profiles folder), storing them in the filter folder; `brought` (when given) is told
    // what came and what did not.
    ProfileManager::CarriedAdoption carriedFilterAdoption(CorrectionFilterFiles::Brought* brought);
    void updateModified();
    // Every profile operation's outcome replaces an earlier success notice.
    void clearNotice();
    // Ends the undo time of the name's kept file, and with `discard` removes the file.
    void forgetDeleted(const std::string& name, bool discard = true);
    // The user stored a profile under the name (a save, a rename to it, a copy, an import of one
    // file): its kept file could no longer go back, so it is no longer offered.
    void storedAgain(const std::string& name);
    // The name's kept file an import replaced goes back where the profile is no longer stored,
    // as a deleted one's does (its imported copy was renamed away).
    void keepReplacedAsDeleted(const std::string& name);
    // The active profile's file was written by another than the user's save: what it holds is
    // compared with the file again, and what runs follows the file unless it was changed since
    // it was loaded. False (with `why`) when that load failed.
    bool followActiveFile(std::string* why);
    // Keeps the set-aside file of `name` for kDeletedProfileKept from now.
    void keepDeleted(const std::string& name, const ProfileManager::KeptFile& file, bool wasActive, bool beforeLastQuit);
    // The folder import's work once the locations are chosen.
    void importLocations(const std::vector<std::filesystem::path>& locations, const FolderImportDone& done);
    // The deletions the last run set aside and did not see to their end.
    void adoptLastRunDeletions();
    // The store records the profiles it reads and writes as the last used; the next start must
    // find the active one: puts back the name the operation found (nothing: none).
    void keepLastUsed(const std::optional<std::string>& name);

    ControllerContext& ctx_;
    Parts parts_;
    // The active profile's buses as loaded or saved; nothing when no profile
    // was (a name set directly is never marked).
    std::optional<std::vector<OutputBusConfig>> activeBuses_;
    // The active profile's master level as loaded or saved, beside its buses.
    std::optional<float> activeMaster_;
    ConnectionBag watching_;
    struct DeletedProfile {
        ProfileManager::KeptFile file;  // its own file, whatever name lists it now
        bool wasActive = false;
        std::optional<std::vector<OutputBusConfig>> activeBuses;
        std::optional<float> activeMaster;
        Executor::TimerId expiry = 0;
        std::int64_t keptUntil = 0;  // on the executor's clock
        std::uint64_t order = 0;
        bool beforeLastQuit = false;
        // Kept because a folder import replaced it with these copies; none: deleted.
        std::optional<ProfileManager::ImportedCopies> importedOver;
    };
    // The kept deletion of the name (none: a replaced file, or nothing kept).
    const DeletedProfile* keptDeletion(const std::string& canonicalName) const;
    int secondsLeft(const DeletedProfile& kept) const;
    std::map<std::string, DeletedProfile> deleted_;  // by canonical name
    std::uint64_t deletions_ = 0;
    std::unique_ptr<ProfileImportChooser> profileImportChooser_ = std::make_unique<NullProfileImportChooser>();
};

}  // namespace veltro
