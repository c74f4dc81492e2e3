#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "App/MixerWindow.hpp"
#include "Views/Support/ShellActions.hpp"

class QEvent;
class QWidget;

namespace veltro {

class OperatorWindowFactory;
class FocusKeeper;
class FocusWheelGuard;
class DspAppState;
class ProfileImportChooser;
class TrayPanelView;
class TrayHost;

// The application's windows on one controller: the tray icon and its panel
// popup, the mixer window, and the shell actions the views call. Destroy it
// before the controller. Main thread only.
class AppShell final : public QObject, public ShellActions {
public:
    AppShell(DspAppState& state, std::unique_ptr<TrayHost> tray);
    ~AppShell() override;

    // Opens what the launch opens: the tray icon where the desktop has a tray, else (and in review
    // mode) the mixer window; `launchedForWindow` (a launch from the menu, with launch feedback)
    // opens the mixer window beside the tray icon too, the tray once the window is drawn. Call once
    // the view services are installed.
    void start(bool launchedForWindow = false);

    void showMixerWindow() override;
    void quitApplication() override;

    // The tray icon was clicked: opens the panel popup, or closes it.
    void togglePanel();

    // Takes the stored font size: every open window, and every one built from now on, shows it at
    // once. The shell calls it whenever the settings change.
    static void reloadTextScale();

    // The Operator window's presenter and the import dialog, for the controller.
    std::unique_ptr<OperatorWindowFactory> makeOperatorWindowFactory();
    std::unique_ptr<ProfileImportChooser> makeProfileImportChooser();
    // An Operator window the presenter made: it goes with the shell at the latest.
    void adoptOperatorWindow(QWidget* window) { operator_ = window; }

    bool hasTray() const { return hasTray_; }
    MixerWindow* mixerWindow() const { return mixer_; }
    QWidget* panelPopup() const { return popup_.get(); }
    TrayPanelView* panel() const { return panel_; }
    const std::string& traySymbol() const { return traySymbol_; }
    // The focus rule of every window the shell opens.
    FocusKeeper& focusKeeper() const { return *focusKeeper_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the desktop has a tray; the icon where it has.
    void openTray();
    void updateTraySymbol();
    void placePopup();
    // The panel grew or shrank while open (a question came or went): back inside the screen.
    void keepPopupOnScreen();

    DspAppState& state_;
    std::unique_ptr<TrayHost> tray_;
    bool hasTray_ = false;
    std::string traySymbol_;
    std::string trayToolTip_;
    QPointer<MixerWindow> mixer_;
    std::unique_ptr<QWidget> popup_;
    QPointer<QWidget> operator_;
    TrayPanelView* panel_ = nullptr;
    double panelTextScale_ = 1.0;
    // The wheel rule of every window the shell opens.
    std::unique_ptr<FocusWheelGuard> wheelGuard_;
    // The focus rule of every window the shell opens.
    std::unique_ptr<FocusKeeper> focusKeeper_;
};

}  // namespace veltro
