#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller/ProfileImportChooser.hpp"
#include "Platform/Async/Observable.hpp"
#include "Profiles/Profile.hpp"

namespace veltro {

struct ControllerContext;
class BusEditor;
class MasterControl;
class ProcessingControl;
class ProfileManager;

// Profiles: saving, loading and adopting, deleting, renaming and duplicating,
// and the import of profiles from other builds. Main thread unless said.
class ProfileControl {
public:
    static constexpr double kProfileRampSeconds = 0.3;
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
    ProfileControl(ControllerContext& context, Parts parts) : ctx_(context), parts_(parts) {}

    Observable<std::optional<std::string>> activeProfileName;
    Observable<bool> showProfileImportOffer{false};
    // Emitted on the main thread right after a folder import has set its summary text.
    Signal<> profileFolderImportFinished;

    // The stored profile names, sorted.
    std::vector<std::string> availableProfiles() const;
    // Stores the master level and the bus list under the name and makes it active;
    // false (with errorMessage, the active name kept) when the file was not written.
    bool saveProfile(const std::string& name);
    // Adopts a stored profile, restarting processing around it when it runs.
    void loadProfile(const std::string& name);
    // Adopts the level and the buses; with persistSession the saved level and
    // (by a short ramp) the gain follow.
    void applyProfile(const Profile& profile, bool persistSession);
    void deleteProfile(const std::string& name);
    bool renameProfile(const std::string& from, const std::string& to);
    // The copy's name.
    std::optional<std::string> duplicateProfile(const std::string& name);
    void dismissProfileImportOffer(bool neverAgain);
    // Asks the import chooser for folders and files and imports them; the counts
    // show in errorMessage. Any thread.
    void importProfilesFromUserSelectedFolder();
    // Nothing: every import is cancelled.
    void setProfileImportChooser(std::unique_ptr<ProfileImportChooser> chooser);

private:
    ControllerContext& ctx_;
    Parts parts_;
    std::unique_ptr<ProfileImportChooser> profileImportChooser_ = std::make_unique<NullProfileImportChooser>();
};

}  // namespace veltro
