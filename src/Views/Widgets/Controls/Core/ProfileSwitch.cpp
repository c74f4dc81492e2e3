#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

#include "Controller/Profiles/ProfileControl.hpp"

namespace veltro {

bool ProfileSwitch::request(const std::string& name) {
    const std::optional<std::string>& active = profiles_.activeProfileName.get();
    if (active && profiles_.activeProfileModified.get()) {
        pending_ = Question{*active, name};
        return false;
    }
    pending_.reset();
    (void)profiles_.loadProfile(name);
    return true;
}

bool ProfileSwitch::answer(Answer answer) {
    if (!pending_) return false;
    const Question question = *pending_;
    pending_.reset();
    switch (answer) {
    case Answer::Cancel:
        return false;
    case Answer::Save:
        if (!profiles_.saveProfile(question.active)) return false;
        break;
    case Answer::Discard:
        break;
    }
    return profiles_.loadProfile(question.target);
}

std::string ProfileSwitch::questionText(const Question& question) { return "Save changes to '" + question.active + "'?"; }

std::string ProfileSwitch::detailText(const Question& question) {
    if (question.target == question.active)
        return "The buses were changed since '" + question.active + "' was loaded or saved. Loading it again replaces "
               "the changes unless they are saved.";
    return "The buses were changed since '" + question.active + "' was loaded or saved. Loading '" + question.target +
           "' replaces them unless they are saved.";
}

}  // namespace veltro
