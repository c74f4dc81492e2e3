#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Text/NumberText.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"

namespace veltro {

namespace {

bool isStoredName(const ProfileSwitch::Profiles& profiles, const std::string& name) {
    const std::vector<std::string> stored = profiles.stored();
    return std::find(stored.begin(), stored.end(), name) != stored.end();
}

}  // namespace

bool ProfileSwitch::request(const std::string& name) {
    saveAsRefusal_.clear();
    if (profiles_.holdsUnsavedSetup()) {
        const Question question{profiles_.active(), name};
        guardReplacingWith(widgets::ReplacingOperation::LoadProfile, nullptr,
                           Replacement{[this, name] { return profiles_.load(name); },
                                       {questionText(question), detailText(question), kDiscard, kCancel},
                                       {},
                                       {}},
                           [this, question](const widgets::RemovalQuestion&, std::function<bool(bool)> answered) {
                               pending_ = question;
                               proceed_ = std::move(answered);
                           });
        return false;
    }
    pending_.reset();
    proceed_ = nullptr;
    (void)profiles_.load(name);
    return true;
}

bool ProfileSwitch::answer(Answer answer, const std::string& newName) {
    if (!pending_) return false;
    saveAsRefusal_.clear();
    if (answer == Answer::SaveAs) {
        if (const std::string problem = ProfileManager::profileNameProblem(newName); !problem.empty()) {
            saveAsRefusal_ = "Invalid profile name: " + problem;
            return false;
        }
        if (isStoredName(profiles_, newName)) {
            saveAsRefusal_ = "A profile named '" + newName + "' already exists";
            return false;
        }
    }
    const Question question = *pending_;
    const std::function<bool(bool)> proceed = std::move(proceed_);
    pending_.reset();
    proceed_ = nullptr;
    switch (answer) {
    case Answer::Cancel:
        return proceed && proceed(false);
    case Answer::Save:
        if (!question.active || !profiles_.save(*question.active)) return false;
        break;
    case Answer::SaveAs:
        if (!profiles_.save(newName)) return false;
        break;
    case Answer::Discard:
        break;
    }
    return proceed && proceed(true);
}

std::string ProfileSwitch::suggestedName() const {
    const std::string base = "Unsaved setup";
    std::string name = base;
    for (long long n = 2; isStoredName(profiles_, name); ++n) name = base + " " + numtext::integer(n);
    return name;
}

std::string ProfileSwitch::questionText(const Question& question) {
    if (!question.active) return "Save the current setup as a profile first?";
    return "Save changes to '" + *question.active + "'?";
}

std::string ProfileSwitch::detailText(const Question& question) {
    if (!question.active)
        return "No profile holds the current buses. Loading '" + question.target +
               "' replaces them unless they are saved as a profile.";
    if (question.target == *question.active)
        return "The buses were changed since '" + *question.active + "' was loaded or saved. Loading it again replaces "
               "the changes unless they are saved.";
    return "The buses were changed since '" + *question.active + "' was loaded or saved. Loading '" + question.target +
           "' replaces them unless they are saved.";
}

}  // namespace veltro
