#pragma once

#include <optional>
#include <string>

namespace veltro {

class ProfileControl;

// Loading a profile from any view: while the active profile has unsaved changes, the load waits for
// the user's answer to "Save changes to '<active>'?" (Save stores them into the active profile and
// then loads, Discard loads, Cancel keeps them); otherwise it loads at once. Main thread.
class ProfileSwitch {
public:
    enum class Answer { Save, Discard, Cancel };
    struct Question {
        // The profile the unsaved changes belong to, and the one asked for.
        std::string active;
        std::string target;
        friend bool operator==(const Question&, const Question&) = default;
    };

    static constexpr const char* kSave = "Save";
    static constexpr const char* kDiscard = "Discard";
    static constexpr const char* kCancel = "Cancel";

    explicit ProfileSwitch(ProfileControl& profiles) : profiles_(profiles) {}

    // True when the load ran (whatever its outcome, which the controller reports); false when it
    // waits for an answer to pending(). A later request replaces a waiting one.
    bool request(const std::string& name);
    const std::optional<Question>& pending() const { return pending_; }
    // Ends the waiting load; true when a profile was loaded. A failed save loads nothing and keeps
    // the changes (the controller says why).
    bool answer(Answer answer);

    // "Save changes to 'Club'?"
    static std::string questionText(const Question& question);
    // What each answer does, naming both profiles.
    static std::string detailText(const Question& question);

private:
    ProfileControl& profiles_;
    std::optional<Question> pending_;
};

}  // namespace veltro
