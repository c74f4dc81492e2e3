#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Async/ConnectionBag.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Widgets/Controls/Core/ProfileSwitch.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

class Executor;
class ProfileControl;
struct ControllerStatus;

// The Profiles page without widgets: the stored profiles as last read, the save and rename sheets'
// state, and the page's actions, each through the controller's profiles and with its outcome
// said through the page's messages: a failure reported, a success notified. Each deletion is offered for undo on undoShelf() while the controller keeps the file.
//
// The list is read from the store when the page is shown and after the page's own actions, never
// watched; while shown, a change of the active name or of its modified mark marks the rows anew (and
// reads the store again when the name differs from the one the list was read with), and the end of a folder import reads
// the store again. Main thread only; the profiles and the message outlive it.
class ProfilesPresenter {
public:
    // Where the page says how an action ended: a failure through `report`, a success through `notify`.
    struct Messages {
        std::function<void(std::string)> report;
        std::function<void(std::string)> notify;
    };
    // The controller's error and notice.
    static Messages messagesOf(ControllerStatus& status);

    ProfilesPresenter(ProfileControl& profiles, Executor& executor, Messages messages,
                      const profiles::ProfilesTexts& texts = profiles::kProfilesTexts);
    ProfilesPresenter(const ProfilesPresenter&) = delete;
    ProfilesPresenter& operator=(const ProfilesPresenter&) = delete;

    // --- page events ---
    // Reads the store and starts following the active name and folder imports.
    void shown();
    void hidden();

    // --- state ---
    const std::vector<ProfileManager::ProfileSummary>& summaries() const { return summaries_; }
    const std::optional<std::string>& activeProfileName() const;
    // The active profile differs from what it holds (the toolbars' mark).
    bool activeProfileModified() const;
    bool isActive(const std::string& name) const;
    const std::string& newProfileName() const { return newProfileName_; }
    bool showSaveSheet() const { return showSaveSheet_; }
    // The rename sheet is open while present.
    const std::optional<std::string>& renameSource() const { return renameSource_; }
    const std::string& renameTarget() const { return renameTarget_; }

    // --- row actions ---
    // False when the load waits for the answer to profileSwitch().pending().
    bool loadProfile(const std::string& name);
    ProfileSwitch& profileSwitch() { return switch_; }
    // After the waiting load's answer: reads the store again.
    void loadAnswered() { reload(); }
    // Opens the rename sheet with the old name as the new-name text.
    void beginRename(const std::string& name);
    void duplicateProfile(const std::string& name);
    void exportProfile(const std::string& name, const std::filesystem::path& target);
    // At once, with no confirmation, and offered for undo; a profile whose file stays is reported.
    // Each deletion keeps its own offer for its whole time; the deletions still kept when the page
    // is made (the last run's, the console's) are offered then.
    void deleteProfile(const std::string& name);
    UndoShelf& undoShelf() { return undo_; }
    // The profile the last undo put back, while any did.
    const std::optional<std::string>& lastRestored() const { return lastRestored_; }

    // --- header actions ---
    void importProfile(const std::filesystem::path& file);
    // The import runs later; its end reads the store again, and the stored profiles it replaced
    // are offered back on undoShelf().
    void importFolder();
    // Opens the save sheet with the active name, or empty.
    void openSaveSheet();

    // --- sheets ---
    void setNewProfileName(std::string name) { newProfileName_ = std::move(name); }
    // Nothing for an empty name; a refused or failed write keeps the sheet open (the controller's
    // message says why). A name another stored profile has is written over only once `ask` is
    // answered with Replace (without `ask`, never). True when the sheet is to close at once; a save
    // that waits for the answer calls `stored` when Replace stored it.
    bool save(const AskFirst& ask = {}, std::function<void()> stored = {});
    void saveSheetClosed() { showSaveSheet_ = false; }
    void setRenameTarget(std::string name) { renameTarget_ = std::move(name); }
    // Nothing for an empty or unchanged name; else renames and reports either outcome. True when
    // the sheet is to close.
    bool commitRename(const std::string& oldName);
    void renameSheetClosed() { renameSource_.reset(); }

    // After every reading of the store and every change of the active name while shown.
    Signal<> rowsChanged;

private:
    void reload();
    void activeNameChanged();
    void keepingStored(widgets::ReplacingOperation operation, std::function<bool()> act);
    // Puts the deleted profile back, or says why not.
    std::function<bool()> restorer(const std::string& name);

    ProfileControl& profiles_;
    const profiles::ProfilesTexts& texts_;
    ProfileSwitch switch_;
    UndoShelf undo_;
    std::optional<std::string> lastRestored_;
    Messages messages_;
    std::vector<ProfileManager::ProfileSummary> summaries_;
    // The active name the list was last read with: a change to it reads the store again.
    std::optional<std::string> activeAtRead_;
    std::string newProfileName_;
    bool showSaveSheet_ = false;
    std::optional<std::string> renameSource_;
    std::string renameTarget_;
    bool shown_ = false;
    // Answers that come after the page is gone find nothing to update.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ConnectionBag watching_;
};

}  // namespace veltro
