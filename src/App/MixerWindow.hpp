#pragma once

#include <QMainWindow>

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
    static constexpr const char* kConsoleUrl = "http://127.0.0.1:19877/console/";
    static constexpr const char* kTitle = "Veltro DSP \u2014 Mixer";

    explicit MixerWindow(DspAppState& state, QWidget* parent = nullptr);

    MixerContainerView* content() const { return content_; }
    QAction* panicAction() const { return panic_; }
    QAction* webConsoleAction() const { return webConsole_; }
    QAction* toggleProcessingAction() const { return toggleProcessing_; }
    QAction* openOperatorAction() const { return openOperator_; }
    QAction* closeWindowAction() const { return closeWindow_; }
    QAction* quitAction() const { return quit_; }

private:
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
