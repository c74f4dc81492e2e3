#pragma once

#include <QMainWindow>

#include "App/WindowFrame.hpp"

class QAction;

namespace veltro {

class DspAppState;
class MixerContainerView;

// The mixer window: the mixer's frame under a menu bar with the "DSP" menu (which also opens the
// Operator window, closes this window and quits).
// Destroyed when closed. Main thread only.
class MixerWindow final : public QMainWindow {
public:
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 400;
    static constexpr const char* kTitle = "Veltro DSP \u2014 Mixer";
    // The size the window opens at the first time, when the screen has room for it.
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 900;
    // Where the user left the window: Qt's saved geometry, in the standard settings, stored shortly
    // after each move or resize and fitted to the screen when restored.
    static constexpr const char* kFrameKey = "mixerWindowFrame";

    explicit MixerWindow(DspAppState& state, QWidget* parent = nullptr);
    ~MixerWindow() override;

    // The size a first opening gets on a screen with `available` free: the default (or the content's
    // wish when larger), within the screen, never below the minimum.
    static QSize openingSize(QSize wanted, QSize minimum, QSize available);
    // The smallest size the window takes on a screen with `available` free (logical pixels): the
    // content's 980 × 680 under the menu bar where the screen has room for it (the frame of the
    // window manager left aside), else as much as it has; never below 600 × 400 nor below what the
    // bars around the page need. The page scrolls in what is left.
    QSize minimumOn(QSize available) const;

    MixerContainerView* content() const { return content_; }
    QAction* panicAction() const { return panic_; }
    QAction* webConsoleAction() const { return webConsole_; }
    QAction* toggleProcessingAction() const { return toggleProcessing_; }
    QAction* openOperatorAction() const { return openOperator_; }
    QAction* closeWindowAction() const { return closeWindow_; }
    QAction* quitAction() const { return quit_; }

private:
    void placeOnScreen();
    void rememberFrame();

    DspAppState& state_;
    MixerContainerView* content_ = nullptr;
    QAction* panic_ = nullptr;
    QAction* webConsole_ = nullptr;
    QAction* toggleProcessing_ = nullptr;
    QAction* openOperator_ = nullptr;
    QAction* closeWindow_ = nullptr;
    QAction* quit_ = nullptr;
};

}  // namespace veltro
