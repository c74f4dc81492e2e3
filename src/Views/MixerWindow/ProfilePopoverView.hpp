#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Views/MixerWindow/Core/ProfilePopoverPresenter.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace veltro {

class ProfileCommands;
class ProfileReadings;
class ProfileSaveQuestion;
class UnsavedChangesQuestion;
template <typename Id>
class RowReconciler;

// One stored profile in the popover: a flat button over the row's whole width with the active dot,
// the name as plain text and, on the active row, the "ACTIVE" badge. The active row is disabled.
class ProfilePopoverRow final : public QAbstractButton {
public:
    explicit ProfilePopoverRow(const std::string& name, QWidget* parent = nullptr);

    const std::string& name() const { return name_; }
    bool isActiveProfile() const { return active_; }
    void setActiveProfile(bool active);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    std::string name_;
    bool active_ = false;
    QWidget* dot_;
    QLabel* nameLabel_;
    QLabel* badge_;
};

// The quick profile switcher: the stored profiles by name with the active one marked, a click on a
// row loads that profile (asking first, under the rows, while the active one has unsaved changes) and "Save Current" stores the current master and buses under the active
// name; with none active it asks a name under the rows (and, for a name another profile has, whether
// to replace it). The list is read from the profile store when the view is shown and
// again after each action, never watched; the marking follows the active profile name. Its presenter
// holds the list and the actions. It never closes itself. Main thread only.
class ProfilePopoverView final : public QWidget {
public:
    ProfilePopoverView(ProfileReadings& profiles, ProfileCommands& commands, QWidget* parent = nullptr);
    ~ProfilePopoverView() override;

    // The names as last read, in the store's order.
    const std::vector<std::string>& profiles() const { return presenter_.profiles(); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The row of a listed name (each row is named "profileRow"), or null.
    ProfilePopoverRow* row(const std::string& name) const;
    void reread();
    void showRows();
    void showQuestion();
    void fitFrame();
    void restyle();

    ProfilePopoverPresenter presenter_;
    QLabel* title_;
    QLabel* empty_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<RowReconciler<std::string>> reconciler_;
    QToolButton* save_;
    UnsavedChangesQuestion* question_;
    ProfileSaveQuestion* saveQuestion_;
};

}  // namespace veltro
