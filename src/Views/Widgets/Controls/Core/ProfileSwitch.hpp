#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Signal.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"

namespace veltro {

class ProfileCommands;
class ProfileReadings;

// Loading a profile from any view: while the buses are held by no stored profile (the active
// profile has unsaved changes, or no profile is active while buses are listed), the load waits for
// the user's answer. With an active profile: "Save changes to '<active>'?" (Save stores them into
// it and then loads); without one: "Save the current setup as a profile first?" (Save as… stores
// them under a new name and then loads). Discard loads, Cancel keeps them. Otherwise it loads at
// once. A load that replaces such a setup goes through the guard of the table, which asks this
// question. Saving from any view goes through save(), which asks before it writes over another
// stored profile. Main thread.
class ProfileSwitch {
public:
    enum class Answer { Save, SaveAs, Discard, Cancel };
    struct Question {
        // The profile the unsaved changes belong to (none: no profile holds the setup), and the
        // one asked for.
        std::optional<std::string> active;
        std::string target;
        // What differs from the active profile: its buses, its master level.
        bool busesChanged = true;
        bool masterChanged = false;
        friend bool operator==(const Question&, const Question&) = default;
    };

    static constexpr const char* kSave = "Save";
    static constexpr const char* kSaveAs = "Save as\u2026";
    static constexpr const char* kDiscard = "Discard";
    static constexpr const char* kCancel = "Cancel";
    static constexpr const char* kSaveAsNameLabel = "Profile name";

    // The profiles it reads and loads; the embedder hands them in
    // (Views/Widgets/LiveViews/Core/ControlFaces.hpp makes them of the controller).
    struct Profiles {
        // The buses are held by no stored profile.
        std::function<bool()> holdsUnsavedSetup;
        std::function<std::optional<std::string>()> active;
        std::function<std::vector<std::string>()> stored;
        // True when done; a refusal is the controller's to report.
        std::function<bool(const std::string&)> load;
        std::function<bool(const std::string&)> save;
        // What differs from the active profile (none: its buses).
        std::function<bool()> busesChanged;
        std::function<bool()> masterChanged;
        // Calls the function whenever what the reads above give may have changed, while the
        // returned connection lives (none: not watched).
        std::function<Connection(std::function<void()>)> watch;
    };

    explicit ProfileSwitch(Profiles profiles);
    ProfileSwitch(const ProfileSwitch&) = delete;
    ProfileSwitch& operator=(const ProfileSwitch&) = delete;

    // True when the load ran (whatever its outcome, which the controller reports); false when it
    // waits for an answer to pending(). A later request replaces a waiting one.
    bool request(const std::string& name);
    const std::optional<Question>& pending() const { return pending_; }
    // The waiting question's reason went (the setup was saved or emptied meanwhile: it is dropped,
    // nothing loads) or changed (it is asked anew, naming what differs now).
    Signal<> pendingChanged;
    // Ends the waiting load; true when a profile was loaded. A failed save loads nothing and keeps
    // the changes (the controller says why). SaveAs stores the setup under `newName`; a name that
    // cannot be used keeps the question waiting, and saveAsRefusal() says why.
    bool answer(Answer answer, const std::string& newName = {});
    const std::string& saveAsRefusal() const { return saveAsRefusal_; }
    // A free name to offer for Save as….
    std::string suggestedName() const;

    // Stores the setup under `name`: a name another stored profile has (any but the active one's
    // own) is written over only once `ask` is answered with Replace (the guard of the table); any
    // other name saves at once. `done` hears whether it was stored (false: cancelled, or refused
    // and reported by the controller); it may run after the switch is gone.
    void save(const std::string& name, const AskFirst& ask, std::function<void(bool stored)> done) const;
    // A save under `name` writes over another stored profile.
    bool savingReplaces(const std::string& name) const;

    // "Save changes to 'Club'?" ("Save the changed master level to 'Club'?" where the master level
    // differs), or "Save the current setup as a profile first?"
    static std::string questionText(const Question& question);
    // What each answer does, naming both profiles.
    static std::string detailText(const Question& question);

private:
    Question questionFor(const std::string& target) const;
    void recheck();

    Profiles profiles_;
    Connection watching_;
    std::optional<Question> pending_;
    // The guard's continuation of the waiting load.
    std::function<bool(bool)> proceed_;
    std::string saveAsRefusal_;
};

// The switch's profiles read from and loaded through their owner.
ProfileSwitch::Profiles profileSwitchProfiles(ProfileReadings& profiles, ProfileCommands& commands);

}  // namespace veltro
