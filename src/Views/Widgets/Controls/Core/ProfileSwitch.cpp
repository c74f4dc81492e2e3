/*
 * Holds back a profile load while the current setup is unsaved, and carries it out once the user
 * has answered. request() either loads at once or leaves a question in `pending_` and the guard's
 * continuation in `proceed_`; answer() takes both, saves if asked to, and calls the continuation.
 * Between the two, recheck() runs on changes from the watch and drops or renews the question. The
 * two members are set and cleared together. save() is a separate path that shares only the
 * stored-name test and the guard.
 */
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Text/NumberText.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Routes/ProfileCommands.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"

namespace veltro {

namespace {

// Names are compared by the profile manager's own rule, not by plain equality, and the stored list
// is read afresh on each call.
bool isStoredName(const ProfileSwitch::Profiles& profiles, const std::string& name) {
    const std::vector<std::string> stored = profiles.stored();
    return std::any_of(stored.begin(), stored.end(),
                       [&](const std::string& listed) { return ProfileManager::sameName(listed, name); });
}

}  // namespace

// The watch callback holds `this`, so the switch must stay where it is, which the deleted copying
// ensures. Keeping the connection as a member ends the watch along with the switch.
ProfileSwitch::ProfileSwitch(Profiles profiles) : profiles_(std::move(profiles)) {
    if (profiles_.watch) watching_ = profiles_.watch([this] { recheck(); });
}

// Without an active profile the flags keep their defaults, so such questions differ only by
// target. With one, a missing `busesChanged` reader counts the buses as changed, while a missing
// `masterChanged` reader counts the master level as unchanged.
ProfileSwitch::Question ProfileSwitch::questionFor(const std::string& target) const {
    Question question{profiles_.active(), target};
    if (question.active) {
        question.busesChanged = !profiles_.busesChanged || profiles_.busesChanged();
        question.masterChanged = profiles_.masterChanged && profiles_.masterChanged();
    }
    return question;
}

void ProfileSwitch::recheck() {
    if (!pending_) return;
    // The continuation is dropped without being called, so nothing loads. State is cleared before
    // the signal so that listeners already see no pending question.
    if (!profiles_.holdsUnsavedSetup()) {
        pending_.reset();
        proceed_ = nullptr;
        saveAsRefusal_.clear();
        pendingChanged.emit();
        return;
    }
    // Listeners hear only of a question that really differs. `proceed_` stays as it is, because
    // the target is the same and only the description of the changes is new.
    if (Question now = questionFor(pending_->target); now != *pending_) {
        pending_ = std::move(now);
        pendingChanged.emit();
    }
}

bool ProfileSwitch::request(const std::string& name) {
    saveAsRefusal_.clear();
    if (profiles_.holdsUnsavedSetup()) {
        const Question question = questionFor(name);
        // The guard's own question is ignored in favour of the one built here, which offers saving
        // as well as a plain yes or no. The asking step only stores the continuation; the load
        // runs when answer() calls it.
        guardReplacingWith(widgets::ReplacingOperation::LoadProfile, nullptr,
                           Replacement{[this, name] { return profiles_.load(name); },
                                       {questionText(question), detailText(question), kDiscard, kCancel, std::nullopt},
                                       {},
                                       {}},
                           [this, question](const widgets::RemovalQuestion&, std::function<bool(bool)> answered) {
                               pending_ = question;
                               proceed_ = std::move(answered);
                           });
        return false;
    }
    // A question left from an earlier request must not survive this load, or a late answer to it
    // would load the older target.
    pending_.reset();
    proceed_ = nullptr;
    (void)profiles_.load(name);
    return true;
}

bool ProfileSwitch::answer(Answer answer, const std::string& newName) {
    if (!pending_) return false;
    saveAsRefusal_.clear();
    if (answer == Answer::SaveAs) {
        // Both name checks come before the pending state is taken, so a refused name leaves the
        // question open for another try.
        if (const std::string problem = ProfileManager::newNameProblem(newName); !problem.empty()) {
            saveAsRefusal_ = "Invalid profile name: " + problem;
            return false;
        }
        if (isStoredName(profiles_, newName)) {
            saveAsRefusal_ = "A profile named '" + newName + "' already exists";
            return false;
        }
    }
    // Taken out of the members before anything runs: a save can set off the watch, and recheck()
    // would then drop a continuation still held there. With `pending_` empty it returns at once,
    // and the local copies carry the load through.
    const Question question = *pending_;
    const std::function<bool(bool)> proceed = std::move(proceed_);
    pending_.reset();
    proceed_ = nullptr;
    switch (answer) {
    case Answer::Cancel:
        return proceed && proceed(false);
    case Answer::Save:
        // Returning here lets the continuation go uncalled, so a failed save never leads to a load
        // that would replace the unsaved setup.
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

// Counts up from 2 until a name is free: with "Unsaved setup" and "Unsaved setup 2" stored, it
// gives "Unsaved setup 3".
std::string ProfileSwitch::suggestedName() const {
    const std::string base = "Unsaved setup";
    std::string name = base;
    for (long long n = 2; isStoredName(profiles_, name); ++n) name = base + " " + numtext::integer(n);
    return name;
}

bool ProfileSwitch::savingReplaces(const std::string& name) const {
    const std::optional<std::string> active = profiles_.active();
    return !(active && ProfileManager::sameName(*active, name)) && isStoredName(profiles_, name);
}

void ProfileSwitch::save(const std::string& name, const AskFirst& ask, std::function<void(bool)> done) const {
    // Copies the save function, the name and `done` instead of holding `this`, since the answer
    // may come after the switch is gone.
    const auto store = [save = profiles_.save, name, done] {
        const bool stored = save(name);
        if (done) done(stored);
        return stored;
    };
    if (!savingReplaces(name)) {
        (void)store();
        return;
    }
    // `ask` is captured by reference, so the asking step has to run before save() returns. With no
    // way to ask, nothing is written and `done` hears false.
    guardReplacingWith(widgets::ReplacingOperation::SaveOverProfile, nullptr,
                       Replacement{store, widgets::profileReplacementQuestion(name), {}, {}},
                       [&ask, done](const widgets::RemovalQuestion& question, std::function<bool(bool)> answered) {
                           if (!ask) {
                               if (done) done(false);
                               return;
                           }
                           // A refusal is reported here because `store`, which otherwise reports
                           // the outcome, does not run for it.
                           ask(question, [answered = std::move(answered), done](bool replace) {
                               if (!replace && done) done(false);
                               return answered(replace);
                           });
                       });
}

std::string ProfileSwitch::questionText(const Question& question) {
    if (!question.active) return "Save the current setup as a profile first?";
    // A changed master level is named: the buses alone may look as stored.
    if (question.masterChanged)
        return std::string(question.busesChanged ? "Save the changed buses and master level to '" : "Save the changed master level to '") +
               *question.active + "'?";
    return "Save changes to '" + *question.active + "'?";
}

std::string ProfileSwitch::detailText(const Question& question) {
    if (!question.active)
        return "No profile holds the current buses. Loading '" + question.target +
               "' replaces them unless they are saved as a profile.";
    // Wording follows what differs: a master level alone takes the singular here and in the
    // closing sentence ("replaces it unless it is saved"), anything else the plural.
    const std::string changed = question.masterChanged && question.busesChanged ? "The buses and the master level were"
                                : question.masterChanged                      ? "The master level was"
                                                                               : "The buses were";
    const std::string since = changed + " changed since '" + *question.active + "' was loaded or saved. ";
    if (ProfileManager::sameName(question.target, *question.active))
        return since + "Loading it again replaces the changes unless they are saved.";
    return since + "Loading '" + question.target + "' replaces " + (question.masterChanged && !question.busesChanged ? "it" : "them") +
           " unless " + (question.masterChanged && !question.busesChanged ? "it is" : "they are") + " saved.";
}

// The initializers are matched by position, so their order must follow the fields of `Profiles`.
// The lambdas hold references, so both arguments must outlive the switch and any save still
// waiting for an answer.
ProfileSwitch::Profiles profileSwitchProfiles(ProfileReadings& profiles, ProfileCommands& commands) {
    return {[&profiles] { return profiles.holdsUnsavedSetup(); },
            [&profiles] { return profiles.activeProfile().get(); },
            [&commands] { return commands.availableProfiles(); },
            [&commands](const std::string& name) { return commands.loadProfile(name, nullptr); },
            [&commands](const std::string& name) { return commands.saveProfile(name); },
            [&profiles] { return profiles.activeBusesChanged(); },
            [&profiles] { return profiles.activeMasterChanged(); },
            [&profiles](std::function<void()> changed) { return profiles.unsavedSetupCheck().connect(std::move(changed)); }};
}

}  // namespace veltro
