#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "Models/Uuid.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "Views/Widgets/LiveViews/Core/LiveMeterSources.hpp"
#include "Views/Support/RowReconciler.hpp"

class QEvent;
class QLabel;
class QPushButton;
class QShortcut;
class QShowEvent;
class QVBoxLayout;

namespace veltro {

class LiveSpectrumView;
class Meters;
class OutputBusRow;
class ProfilePicker;
class ShellActions;
class SteppedSlider;
class StatusBadge;
class SymbolButton;
class TrayPanelPresenter;
class UnsavedChangesQuestion;
struct TrayPanelState;

// What the tray panel is built from: its presenter, and what its live views draw (the spectrum
// strip's bands, the rows' meters).
struct TrayPanelParts {
    std::unique_ptr<TrayPanelPresenter> presenter;
    const Meters& meters;
    LiveMeterSources rowMeters;
};

// The tray panel: status, warnings, master level and mute, the spectrum strip while processing,
// one row per output bus, the web console link and the footer (now playing, start and stop, A/B,
// profile, mixer and quit), with the Operator window's button beside the web console link. Fixed 440
// wide, as tall as its content. What it shows and does comes from its presenter; the mixer window
// and quitting go to `shell`, or to the installed view services' shell without one. Tab walks every
// control in reading order. Ctrl+Q works while its window is active, Space while no control of it
// holds the focus. A profile chosen while the active one has unsaved changes waits for the answer
// to the question shown above the footer's controls.
class TrayPanelView final : public QWidget {
    // Its page's texts.
    const support::DesktopTexts& texts_;

public:
    explicit TrayPanelView(TrayPanelParts parts, ShellActions* shell = nullptr,
                           const support::DesktopTexts& texts = support::kDesktopTexts, QWidget* parent = nullptr);
    ~TrayPanelView() override;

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
    // A yellow banner; its "×" read as `dismissName`.
    QWidget* makeBanner(QLabel** text, const QString& dismissName);
    // What a panic did and its clear, as the mixer window's bar says them.
    QWidget* makePanicBar();
    void restyle();
    QWidget* makeMaster();
    QWidget* makeFooter();
    QWidget* makeRow(const Uuid& id);
    void refresh();
    void leaveFor(const std::function<void()>& bringForward);
    void refreshRows(const TrayPanelState& shown);
    void refreshPicker();
    void refreshIcons();
    void choose(int index);
    void updateSpaceKey();
    void chainControls();
    ShellActions& shell() const;

    std::unique_ptr<TrayPanelPresenter> presenter_;
    const Meters& meters_;
    LiveMeterSources rowMeters_;
    ShellActions* shell_;
    UnsavedChangesQuestion* question_ = nullptr;
    QMetaObject::Connection focusWatch_;

    StatusBadge* status_ = nullptr;
    QLabel* bypassBadge_ = nullptr;
    QWidget* stallBanner_ = nullptr;
    QLabel* stallText_ = nullptr;
    QWidget* noAudioSessionBanner_ = nullptr;
    QWidget* stallDivider_ = nullptr;
    QWidget* workingSetBanner_ = nullptr;
    QWidget* workingSetDivider_ = nullptr;
    QWidget* settingsBanner_ = nullptr;
    QWidget* settingsDivider_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QWidget* errorDivider_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* panicBar_ = nullptr;
    QWidget* panicDivider_ = nullptr;
    QLabel* panicText_ = nullptr;
    QPushButton* clearPanic_ = nullptr;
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
