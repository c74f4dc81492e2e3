/*
 * Turns the profile page's actions into calls on the profile controller and keeps the list the
 * page shows. Writes such as duplicating, deleting, importing and renaming go through the
 * replacement guard; their outcome goes out through messages_, and reload() then rereads the
 * summaries and emits rowsChanged. Deleted profiles are offered back on the undo shelf while the
 * controller keeps their files. Changes coming from the controller update the rows only between
 * shown() and hidden(), and shown() catches up by reloading.
 */
#include "Views/Profiles/Core/ProfilesPresenter.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Widgets/Controls/Core/ProfileFolderImport.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

// Both functions hold `status` by reference, so it must outlive each copy of the result.
ProfilesPresenter::Messages ProfilesPresenter::messagesOf(ControllerStatus& status) {
    return {[&status](std::string text) { status.report(std::move(text)); },
            [&status](std::string text) { status.reportNotice(std::move(text)); }};
}

ProfilesPresenter::ProfilesPresenter(ProfileControl& profiles, Executor& executor, Messages messages,
                                     const profiles::ProfilesTexts& texts)
    : profiles_(profiles),
      texts_(texts),
      switch_(profileSwitchProfiles(profiles, profiles)),
      undo_(executor, UndoShelf::Keeps::Each),
      messages_(std::move(messages)) {
    // What was deleted elsewhere or by the last run, and is still kept: offered while it is.
    for (const auto& kept : profiles_.keptDeletions()) {
        // Four wordings from two flags: replaced by an import or deleted, and before the last quit
        // or since. The last case passes false where deleteProfile() passes isActive(name).
        const std::string text = kept.replacedByImport && kept.beforeLastQuit ? profiles::replacedBeforeLastQuitText(kept.name)
                                 : kept.replacedByImport                      ? replacedByImportText({kept.name})
                                 : kept.beforeLastQuit                        ? profiles::deletedBeforeLastQuitText(kept.name)
                                                                              : profiles::deletedText(kept.name, false);
        // The time left is asked afresh; the listing's figure is the fallback, so secondsLeft 40
        // gives 40 seconds when the controller has no answer. The last function ties the offer to
        // the kept file.
        undo_.offer(text, restorer(kept.name), UndoShelf::kUndo,
                    profiles_.deletedProfileKeptFor(kept.name).value_or(std::chrono::seconds(kept.secondsLeft)),
                    [this, name = kept.name] { return profiles_.deletedProfileKeptFor(name).has_value(); });
    }
    undo_.recheckOn(profiles_.keptDeletionsChanged);
    watching_ += profiles_.activeProfileName.changed.connect([this](const auto&) { activeNameChanged(); });
    // A modified flag changes no stored profile, so the rows are announced without rereading them.
    watching_ += profiles_.activeProfileModified.changed.connect([this](const bool&) {
        if (shown_) rowsChanged.emit();
    });
    watching_ += profiles_.profileFolderImportFinished.connect([this] {
        if (shown_) reload();
    });
}

void ProfilesPresenter::shown() {
    shown_ = true;
    reload();
}

void ProfilesPresenter::hidden() { shown_ = false; }

const std::optional<std::string>& ProfilesPresenter::activeProfileName() const { return profiles_.activeProfileName.get(); }

bool ProfilesPresenter::activeProfileModified() const { return profiles_.activeProfileModified.get(); }

// Compares by ProfileManager's rule for names, as commitRename() does; with no active profile
// nothing is active.
bool ProfilesPresenter::isActive(const std::string& name) const {
    const std::optional<std::string>& active = activeProfileName();
    return active.has_value() && ProfileManager::sameName(*active, name);
}

void ProfilesPresenter::reload() {
    summaries_ = profiles_.profileSummaries();
    // A folder that cannot be read lists as empty: the page says why.
    if (auto problem = profiles_.store().listingProblem()) messages_.report(profiles::listingFailedText(*problem));
    // Remembers which active name the summaries were read under, for activeNameChanged() to
    // compare. The signal comes last, so its listeners find both already updated.
    activeAtRead_ = activeProfileName();
    rowsChanged.emit();
}

void ProfilesPresenter::activeNameChanged() {
    if (!shown_) return;
    // Rereads only when the name differs from the one at the last read. From "Live" to "Club" the
    // list is reloaded; a notification for "Club" that comes after that reload just announces the
    // rows.
    if (!ProfileManager::sameNameOrNone(activeProfileName(), activeAtRead_)) reload();
    else rowsChanged.emit();
}

bool ProfilesPresenter::loadProfile(const std::string& name) {
    if (!switch_.request(name)) return false;
    reload();
    return true;
}

// renameTarget_ is the new name to be edited and starts as the old one; renameSource_ marks the
// profile being renamed until commitRename() clears it.
void ProfilesPresenter::beginRename(const std::string& name) {
    renameTarget_ = name;
    renameSource_ = name;
}

// Writes that keep what is stored: the guard of the table runs them as they are.
void ProfilesPresenter::keepingStored(widgets::ReplacingOperation operation, std::function<bool()> act) {
    // No shelf, no undo text and no restorer are passed, as there is nothing to bring back.
    guardReplacingWith(operation, nullptr, Replacement{std::move(act), {}, {}, {}}, nullptr);
}

void ProfilesPresenter::duplicateProfile(const std::string& name) {
    keepingStored(widgets::ReplacingOperation::DuplicateProfile, [this, name] {
        const std::optional<std::string> copy = profiles_.duplicateProfile(name);
        if (!copy) {
            messages_.report(profiles::failedText(texts_.duplicateFailed, profiles_.store().lastFailure()));
            return false;
        }
        messages_.notify(profiles::duplicatedText(*copy));
        reload();
        return true;
    });
}

void ProfilesPresenter::exportProfile(const std::string& name, const std::filesystem::path& target) {
    ProfileControl::FilterCarriage filters;
    if (!profiles_.exportProfile(name, target, &filters)) {
        messages_.report(std::string(texts_.exportFailed));
        return;
    }
    const std::string text = profiles::exportedText(target.filename().string(), filters.carried, filters.leftBehind);
    // A filter left behind is no success to tick off.
    if (filters.leftBehind.empty())
        messages_.notify(text);
    else
        messages_.report(text);
}

void ProfilesPresenter::deleteProfile(const std::string& name) {
    // Runs inside the guard, after the undo text has been made: isActive(name) is asked while the
    // profile still exists, since deleting it may change the active name.
    const auto act = [this, name] {
        const bool deleted = profiles_.deleteProfile(name);
        reload();
        // A delete that failed changed nothing, and says why.
        if (!deleted) {
            messages_.report(profiles::failedText(texts_.deleteFailed, profiles_.store().lastFailure()));
            return false;
        }
        // Answers whether there is a file to bring back, not whether the delete worked.
        return profiles_.isDeletedProfileKept(name);
    };
    // Offered exactly while the controller keeps the file.
    guardReplacingWith(widgets::ReplacingOperation::DeleteProfile, &undo_,
                       Replacement{act, {}, profiles::deletedText(name, isActive(name)), restorer(name)}, nullptr,
                       [this, name] { return profiles_.deletedProfileKeptFor(name); });
}

// The function holds its own copy of the name, as the shelf may run it long after this call.
// lastRestored_ is set before reload(), so listeners of rowsChanged find it, and a failed restore
// rereads the list too.
std::function<bool()> ProfilesPresenter::restorer(const std::string& name) {
    return [this, name] {
        std::string why;
        const bool restored = profiles_.restoreDeletedProfile(name, &why);
        if (!restored) messages_.report(why);
        if (restored) lastRestored_ = name;
        reload();
        return restored;
    };
}

void ProfilesPresenter::importProfile(const std::filesystem::path& file) {
    keepingStored(widgets::ReplacingOperation::ImportProfile, [this, file] {
        std::string why;
        ProfileControl::FilterCarriage filters;
        const std::optional<std::string> stored = profiles_.importProfile(file, &why, &filters);
        if (!stored) {
            messages_.report(profiles::importFailedText(why, texts_));
            return false;
        }
        reload();
        const std::string text = profiles::importedText(*stored, filters.carried, filters.leftBehind);
        if (filters.leftBehind.empty())
            messages_.notify(text);
        else
            messages_.report(text);
        return true;
    });
}

void ProfilesPresenter::importFolder() {
    // The restore function is wrapped so that undoing an import also rereads the list. The old
    // function is moved into the wrapper before the wrapper takes its place.
    ProfileFolderImport import = profileFolderImport(profiles_);
    import.restore = [this, restore = std::move(import.restore)](const std::string& name, std::string* why) {
        const bool restored = restore(name, why);
        reload();
        return restored;
    };
    importProfileFolder(std::move(import), undo_, messages_.report, alive_);
    reload();
}

void ProfilesPresenter::openSaveSheet() {
    // Starts with the active profile's name, or empty when there is none; save() refuses an empty
    // name.
    newProfileName_ = activeProfileName().value_or(std::string());
    showSaveSheet_ = true;
}

bool ProfilesPresenter::save(const AskFirst& ask, std::function<void()> stored) {
    if (newProfileName_.empty()) return false;
    // Set while save() runs: a save done then closes the sheet through the answer of save().
    const auto running = std::make_shared<bool>(true);
    // The callback holds this local by reference and writes it only while `running` is true, as a
    // save that waits for an answer can finish after this frame is gone.
    bool savedAtOnce = false;
    switch_.save(newProfileName_, ask,
                 [this, alive = std::weak_ptr<int>(alive_), running, &savedAtOnce, stored = std::move(stored)](bool saved) {
                     // The lifetime check comes first: an answer may arrive after the presenter is
                     // destroyed, and the lines below touch its members.
                     if (alive.expired() || !saved) return;
                     showSaveSheet_ = false;
                     reload();
                     if (*running)
                         savedAtOnce = true;
                     else if (stored)
                         stored();
                 });
    *running = false;
    // True when the save was done within this call, and `stored` is then not called. A save
    // completed later returns false here and calls `stored` instead.
    return savedAtOnce;
}

bool ProfilesPresenter::commitRename(const std::string& oldName) {
    const std::string newName = renameTarget_;
    // Committing "Live" as "Live" changes nothing and returns false, with renameSource_ left set,
    // so the rename stays open.
    if (newName.empty() || ProfileManager::sameName(newName, oldName)) return false;
    keepingStored(widgets::ReplacingOperation::RenameProfile, [this, &oldName, &newName] {
        if (!profiles_.renameProfile(oldName, newName)) {
            messages_.report(profiles::failedText(texts_.renameFailed, profiles_.store().lastFailure()));
            return false;
        }
        messages_.notify(profiles::renamedText(newName));
        reload();
        return true;
    });
    renameSource_.reset();
    return true;
}

}  // namespace veltro
