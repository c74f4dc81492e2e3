#include "Views/Profiles/Core/ProfilesPresenter.hpp"

#include <utility>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"

namespace veltro {

ProfilesPresenter::Messages ProfilesPresenter::messagesOf(ControllerStatus& status) {
    return {[&status](std::string text) { status.report(std::move(text)); },
            [&status](std::string text) { status.reportNotice(std::move(text)); }};
}

ProfilesPresenter::ProfilesPresenter(ProfileControl& profiles, Executor& executor, Messages messages,
                                     const profiles::ProfilesTexts& texts)
    : profiles_(profiles),
      texts_(texts),
      switch_(profileSwitchProfiles(profiles)),
      undo_(executor),
      messages_(std::move(messages)) {
    activeConnection_ = profiles_.activeProfileName.changed.connect([this](const auto&) { activeNameChanged(); });
    importConnection_ = profiles_.profileFolderImportFinished.connect([this] {
        if (shown_) reload();
    });
}

ProfilesPresenter::~ProfilesPresenter() {
    profiles_.activeProfileName.changed.disconnect(activeConnection_);
    profiles_.profileFolderImportFinished.disconnect(importConnection_);
}

void ProfilesPresenter::shown() {
    shown_ = true;
    reload();
}

void ProfilesPresenter::hidden() { shown_ = false; }

const std::optional<std::string>& ProfilesPresenter::activeProfileName() const { return profiles_.activeProfileName.get(); }

bool ProfilesPresenter::isActive(const std::string& name) const {
    const std::optional<std::string>& active = activeProfileName();
    return active.has_value() && *active == name;
}

void ProfilesPresenter::reload() {
    summaries_ = profiles_.profileSummaries();
    // A folder that cannot be read lists as empty: the page says why.
    if (auto problem = profiles_.store().listingProblem()) messages_.report(profiles::listingFailedText(*problem));
    activeAtRead_ = activeProfileName();
    rowsChanged.emit();
}

void ProfilesPresenter::activeNameChanged() {
    if (!shown_) return;
    if (activeProfileName() != activeAtRead_) reload();
    else rowsChanged.emit();
}

bool ProfilesPresenter::loadProfile(const std::string& name) {
    if (!switch_.request(name)) return false;
    reload();
    return true;
}

void ProfilesPresenter::beginRename(const std::string& name) {
    renameTarget_ = name;
    renameSource_ = name;
}

void ProfilesPresenter::duplicateProfile(const std::string& name) {
    const std::optional<std::string> copy = profiles_.duplicateProfile(name);
    if (!copy) {
        messages_.report(profiles::failedText(texts_.duplicateFailed, profiles_.store().lastFailure()));
        return;
    }
    messages_.notify(profiles::duplicatedText(*copy));
    reload();
}

void ProfilesPresenter::exportProfile(const std::string& name, const std::filesystem::path& target) {
    const bool exported = profiles_.exportProfile(name, target);
    if (exported)
        messages_.notify(profiles::exportedText(target.filename().string()));
    else
        messages_.report(std::string(texts_.exportFailed));
}

void ProfilesPresenter::deleteProfile(const std::string& name) {
    const auto act = [this, name] {
        profiles_.deleteProfile(name);
        reload();
        // The store only logs a failed removal; the row that stays is told too.
        if (profiles::namesListedProfile(summaries_, name)) {
            messages_.report(profiles::failedText(texts_.deleteFailed, profiles_.store().lastFailure()));
            return false;
        }
        return profiles_.isDeletedProfileKept(name);
    };
    guardReplacingWith(widgets::ReplacingOperation::DeleteProfile, &undo_,
                       Replacement{act, {}, profiles::deletedText(name, isActive(name)), [this, name] {
                                       std::string why;
                                       const bool restored = profiles_.restoreDeletedProfile(name, &why);
                                       if (!restored) messages_.report(why);
                                       reload();
                                       return restored;
                                   }},
                       nullptr);
}

void ProfilesPresenter::importProfile(const std::filesystem::path& file) {
    std::string why;
    const std::optional<std::string> stored = profiles_.importProfile(file, &why);
    if (!stored) {
        messages_.report(profiles::importFailedText(why, texts_));
        return;
    }
    reload();
    messages_.notify(profiles::importedText(*stored));
}

void ProfilesPresenter::importFolder() {
    profiles_.importProfilesFromUserSelectedFolder();
    reload();
}

void ProfilesPresenter::openSaveSheet() {
    newProfileName_ = activeProfileName().value_or(std::string());
    showSaveSheet_ = true;
}

bool ProfilesPresenter::save() {
    if (newProfileName_.empty()) return false;
    if (!profiles_.saveProfile(newProfileName_)) return false;
    showSaveSheet_ = false;
    reload();
    return true;
}

bool ProfilesPresenter::commitRename(const std::string& oldName) {
    const std::string newName = renameTarget_;
    if (newName.empty() || newName == oldName) return false;
    if (profiles_.renameProfile(oldName, newName)) {
        messages_.notify(profiles::renamedText(newName));
        reload();
    } else {
        messages_.report(profiles::failedText(texts_.renameFailed, profiles_.store().lastFailure()));
    }
    renameSource_.reset();
    return true;
}

}  // namespace veltro
