#pragma once

#include <QWidget>

#include <optional>

#include "Controller/Operator/OperatorTab.hpp"

class QTabWidget;

namespace veltro {

class DspAppState;
class ErrorBanner;
class KeyboardVolumeControl;
class OperatorToolbar;

// The Operator window's content, top to bottom with no spacing: the toolbar, a divider, the
// keyboard-volume strip, the error banner while the controller holds an error text, and the five
// tabs, whose selection is the controller's selected tab both ways. It carries the window's
// shortcuts (Ctrl+1…5 for the tabs, Ctrl+B A/B, Ctrl+M master mute, Ctrl+. start and stop), each
// scoped to its window. The tabs' pages are built once per view and keep their state across tab
// switches; the view keeps nothing else. Never smaller than 800 × 500. Main thread only.
class OperatorWindowView final : public QWidget {
public:
    // `initialTab`, when given and different from the controller's selected tab, is written to it once.
    OperatorWindowView(DspAppState& state, std::optional<OperatorTab> initialTab, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyleTabs();
    void selectTab(int index);
    void syncTab();

    DspAppState& state_;
    OperatorToolbar* toolbar_;
    KeyboardVolumeControl* keyboardVolume_;
    ErrorBanner* banner_;
    QTabWidget* tabs_;
};

}  // namespace veltro
