#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "Views/Support/Core/Theme.hpp"
#include "Views/Support/RowReconciler.hpp"

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace veltro {

class BusMeterView;
class ControllerReadModel;
class DspAppState;
class ElidedLabel;
class LiveSpectrumView;
class ProfileSwitch;
class ShellActions;
class SteppedSlider;
class UnsavedChangesQuestion;

// A system symbol drawn in a colour role as a flat button; takes no keyboard focus.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, ColorRole role, int size, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, ColorRole role);
    const QString& symbol() const { return symbol_; }
    ColorRole role() const { return role_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    ColorRole role_;
    int size_;
};

// A dot, green while active and grey otherwise, and "Active" or "Inactive".
class StatusBadge final : public QWidget {
public:
    explicit StatusBadge(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return active_; }
    ColorRole dotColor() const;

private:
    QWidget* dot_;
    QLabel* label_;
    bool active_ = false;
};

// One output bus: status dot, name and level, then mute, a narrow meter and the volume slider.
// It keeps its own level, which follows the bus only by more than 0.05 dB and is taken from the
// bus whenever the row comes on screen; a drag sets it before it is reported.
class OutputBusRow final : public QWidget {
public:
    OutputBusRow(ControllerReadModel& model, const OutputBusConfig& config, std::function<void(float)> onVolumeChange,
                 std::function<void()> onMuteToggle, QWidget* parent = nullptr);

    // A new copy of the bus as the panel read it.
    void setConfig(const OutputBusConfig& config);
    const OutputBusConfig& config() const { return config_; }
    float volumeDb() const { return volumeDb_; }
    void setDividerVisible(bool visible);
    QAbstractButton* muteButton() const;
    QWidget* slider() const;

    // busStatusDotColor of the bus, waiting as the model has it.
    ColorRole dotColor() const;
    // The line under the row ("rowDivider"); the panel reads whether it shows.
    QWidget* divider() const { return divider_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void display();

    const ControllerReadModel& model_;
    OutputBusConfig config_;
    std::function<void(float)> onVolumeChange_;
    std::function<void()> onMuteToggle_;
    float volumeDb_ = 0.0f;
    QWidget* dot_;
    ElidedLabel* name_;
    QLabel* level_;
    SymbolButton* mute_;
    BusMeterView* meter_;
    SteppedSlider* slider_;
    QWidget* divider_;
};

// The profile picker: reads the store's names again each time its list opens. The keys move its
// selection and only Enter, Return or a click in its list chooses; a selection left unchosen
// (focus gone elsewhere) is handed to `leftUnchosen`. The wheel passes by.
class ProfilePicker final : public QComboBox {
public:
    ProfilePicker(std::function<void()> beforePopup, std::function<void()> leftUnchosen, QWidget* parent = nullptr);
    void showPopup() override;
    // Its owner goes: nothing is called any more.
    void forgetCallbacks();
    // As wide as its longest name, at least its design width; where the row is full the name gives
    // way with "…".
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> beforePopup_;
    std::function<void()> leftUnchosen_;
};

// The tray panel: status, warnings, master level and mute, the spectrum strip while processing,
// one row per output bus, the web console link and the footer (now playing, start and stop, A/B,
// profile, mixer and quit), with the Operator window's button beside the web console link. Fixed 440
// wide, as tall as its content. Everything it changes goes through the controller; the mixer window
// and quitting go to `shell`, or to the installed view services' shell without one. Tab walks every
// control in reading order. Ctrl+Q works while its window is active, Space while no control of it
// holds the focus. A profile chosen while the active one has unsaved changes waits for the answer
// to the question shown above the footer's controls.
class MenuBarView final : public QWidget {
    // Its page's texts.
    const support::DesktopTexts& texts_;

public:
    explicit MenuBarView(DspAppState& state, ShellActions* shell = nullptr,
                         const support::DesktopTexts& texts = support::kDesktopTexts, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // The sections shown, top to bottom.
    std::vector<traypanel::Section> sections() const;

    // Row ids, top to bottom.
    std::vector<Uuid> rowOrder() const;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The row of a bus (each row is named "busRow"), or null.
    OutputBusRow* row(const Uuid& id) const;
    QWidget* makeHeader();
    QWidget* makeBanner(QLabel** text);
    QWidget* makeMaster();
    QWidget* makeFooter();
    QWidget* makeRow(const Uuid& id);
    void refresh();
    void refreshRows();
    void refreshPicker();
    void refreshIcons();
    void choose(int index);
    void toggleProcessing();
    void updateSpaceKey();
    void chainControls();
    ShellActions& shell() const;

    DspAppState& state_;
    ShellActions* shell_;
    std::vector<traypanel::PickerItem> pickerItems_;
    std::unique_ptr<ProfileSwitch> switch_;
    UnsavedChangesQuestion* question_ = nullptr;
    QMetaObject::Connection focusWatch_;

    StatusBadge* status_ = nullptr;
    QLabel* bypassBadge_ = nullptr;
    QWidget* stallBanner_ = nullptr;
    QWidget* noAudioSessionBanner_ = nullptr;
    QWidget* stallDivider_ = nullptr;
    QWidget* workingSetBanner_ = nullptr;
    QWidget* workingSetDivider_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QWidget* errorDivider_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* masterLevel_ = nullptr;
    QLabel* profileName_ = nullptr;
    SymbolButton* masterMute_ = nullptr;
    SteppedSlider* masterSlider_ = nullptr;
    QWidget* spectrumBox_ = nullptr;
    QWidget* spectrumDivider_ = nullptr;
    LiveSpectrumView* spectrum_ = nullptr;
    QLabel* noBuses_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::unique_ptr<RowReconciler<Uuid>> rows_;
    QPushButton* webConsole_ = nullptr;
    QWidget* nowPlaying_ = nullptr;
    QLabel* artist_ = nullptr;
    QLabel* separator_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QPushButton* compare_ = nullptr;
    ProfilePicker* picker_ = nullptr;
    QPushButton* mixer_ = nullptr;
    QPushButton* operator_ = nullptr;
    QPushButton* quit_ = nullptr;
    QShortcut* startStopKey_ = nullptr;
};

}  // namespace veltro
