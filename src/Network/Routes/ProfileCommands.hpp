#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltro {

// The profile routes' commands; the profile control implements them. Every call
// is made on the main thread. The active profile is read through ProfileReadings.
class ProfileCommands {
public:
    virtual ~ProfileCommands() = default;

    // The stored profile names, sorted.
    virtual std::vector<std::string> availableProfiles() const = 0;
    // The listed profiles whose file cannot be loaded, in listing order, each with why.
    struct UnreadableProfile {
        std::string name;
        std::string reason;
    };
    virtual std::vector<UnreadableProfile> unreadableProfiles() const = 0;
    // True when the profile file was written.
    virtual bool saveProfile(const std::string& name) = 0;
    // True when the profile was applied; otherwise nothing changed and `why` (when given) says why.
    virtual bool loadProfile(const std::string& name, std::string* why) = 0;
    // True when no file of the name is stored afterwards; false (lastProfileFailure() saying why)
    // when it stays, and then nothing changed.
    virtual bool deleteProfile(const std::string& name) = 0;
    // How long a deleted profile stays restorable from now, in seconds; nothing when none of that
    // name is kept.
    virtual std::optional<int> deletedProfileKeptSeconds(const std::string& name) const = 0;
    // A deleted profile that can still be put back: how long, and whether the run before this one
    // deleted it (and ended within its undo time). A stored profile a folder import replaced (in
    // this run or the one before) is kept as one, its restore putting the user's own file back
    // over the imported copy. One per name, listed exactly while its restore can work.
    struct KeptDeletion {
        std::string name;
        int secondsLeft = 0;
        bool beforeLastQuit = false;
        bool replacedByImport = false;
    };
    // Every such profile, in the order deleted.
    virtual std::vector<KeptDeletion> keptDeletions() const = 0;
    // Puts a deleted profile that is still kept back; false with `why` (when given) otherwise.
    virtual bool restoreDeletedProfile(const std::string& name, std::string* why) = 0;
    virtual bool renameProfile(const std::string& from, const std::string& to) = 0;
    // The copy's name.
    virtual std::optional<std::string> duplicateProfile(const std::string& name) = 0;
    // Why the last profile save, rename, duplicate or delete failed; empty when it did not or no reason is known.
    virtual std::string lastProfileFailure() const = 0;
    // Why the profiles folder cannot be listed (it then lists as empty); nothing when it can.
    virtual std::optional<std::string> profilesListingProblem() const = 0;
    // The report that the start's working set could not be read has been read: it goes, as its
    // banner's Dismiss in a window does.
    virtual void dismissUnreadableWorkingSet() = 0;
};

}  // namespace veltro
