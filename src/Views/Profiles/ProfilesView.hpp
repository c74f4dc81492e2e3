#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Observable.hpp"
#include "Profiles/ProfileManager.hpp"
#include "Views/Profiles/Core/ProfilesPresenter.hpp"
#include "Views/Profiles/Core/ProfilesTexts.hpp"
#include "Views/Widgets/Kit/ProfileRowMenu.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veltro {

class CapsuleLabel;
class ProfileControl;
class ProfileStatusDot;
class RoleSymbol;
class Sheet;
class UnsavedChangesQuestion;
class UnavailableView;
template <typename Id>
class RowReconciler;

// One stored profile: status dot, name with the "ACTIVE" badge, bus count, age and size, and the
// "Rename…" and "Load"/"Reload" buttons, which run `rename` and `load`. Texts are set by the page;
// names are shown as plain text.
class ProfileRow final : public QWidget {
    // Its page's texts.
    const profiles::ProfilesTexts& texts_;

public:
    ProfileRow(const std::string& name, const std::function<void()>& rename, const std::function<void()>& load,
               const profiles::ProfilesTexts& texts = profiles::kProfilesTexts, QWidget* parent = nullptr);

    const std::string& name() const { return name_; }
    // `nowWallSeconds` is the moment the age is counted to.
    void setSummary(const ProfileManager::ProfileSummary& summary, bool active, double nowWallSeconds);
    bool isActiveProfile() const { return active_; }
    // Where the focus goes on the row: its first control, which names the profile.
    QWidget* entry() const;

private:
    std::string name_;
    bool active_ = false;
    ProfileStatusDot* dot_;
    QLabel* nameLabel_;
    CapsuleLabel* badge_;
    CapsuleLabel* unreadable_;
    QLabel* busLabel_;
    QLabel* ageLabel_;
    QLabel* sizeLabel_;
    QPushButton* rename_;
    QPushButton* load_;
};

// The Operator window's "Profiles" tab: the stored profiles, newest first, with load, rename,
// duplicate, export and delete per row; import of one file or of folders; the save and rename sheets.
// Its state and actions are its presenter's; the page asks for files and shows the rows and sheets.
// Every non-spontaneous show and hide is told to the presenter. Main thread only.
class ProfilesView final : public QWidget {
    // Its page's texts.
    const profiles::ProfilesTexts& texts_;

public:
    // `messages` say how an action ended where the window shows it.
    ProfilesView(ProfileControl& profiles, ProfilesPresenter::Messages messages,
                 const profiles::ProfilesTexts& texts = profiles::kProfilesTexts, QWidget* parent = nullptr);
    ~ProfilesView() override;

    ProfilesPresenter& presenter() { return presenter_; }
    // Page state.
    const std::string& newProfileName() const { return presenter_.newProfileName(); }
    bool showSaveSheet() const { return presenter_.showSaveSheet(); }
    const std::optional<std::string>& renameSource() const { return presenter_.renameSource(); }
    const std::string& renameTarget() const { return presenter_.renameTarget(); }
    const std::vector<ProfileManager::ProfileSummary>& summaries() const { return presenter_.summaries(); }

    // The context menu of a row, built as a right click shows it.
    ProfileRowMenu* makeRowMenu(const std::string& name, QWidget* parent);

    // Actions, as the buttons and menu items run them.
    void loadProfile(const std::string& name);
    void beginRename(const std::string& name);
    void duplicateProfile(const std::string& name);
    void exportProfile(const std::string& name);
    void deleteProfile(const std::string& name);
    void importProfile();
    void importFolder();
    void openSaveSheet();
    void save();
    void commitRename(const std::string& oldName);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ProfileRow* row(const std::string& name) const;
    void showRows();
    void restyle();
    void presentSaveSheet();
    void presentRenameSheet(const std::string& oldName);
    void closeSaveSheet();
    void closeRenameSheet();
    QWidget* makeRow(const std::string& name);

    ProfilesPresenter presenter_;

    QLabel* title_;
    CapsuleLabel* badge_;
    QPushButton* importFolder_;
    QPushButton* import_;
    QPushButton* saveCurrent_;
    UnavailableView* empty_;
    QScrollArea* list_;
    UnsavedChangesQuestion* question_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<RowReconciler<std::string>> reconciler_;
    QPointer<Sheet> saveSheet_;
    QPointer<Sheet> renameSheet_;
    Connection showingRows_;
};

}  // namespace veltro
