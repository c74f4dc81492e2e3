#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/Widgets/Controls/StartStopButton.hpp"
#include "Views/MixerWindow/Core/MixerToolbarPresenter.hpp"
#include "Views/MixerWindow/Core/MixerToolbarRules.hpp"

class QLabel;
class QPushButton;
class QToolButton;

namespace veltro {

class SteppedSlider;

// The flag that says whether the profile popover is shown; the mixer window's container keeps it.
struct PopoverFlagBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// The mixer window's toolbar: Start/Stop and the status dot, the A/B button while processing, the
// title, the profile button with its popover, the master mute, slider and readout, PANIC and the
// Operator button, 10 apart. It shows its presenter's look, updating its widgets in place when the
// presenter says it changed; each control calls one presenter action. The popover flag is its embedder's. It
// binds no key: the window's command table owns Ctrl+. and Ctrl+M. Main thread only.
class MixerToolbar final : public QWidget {
    // The words it shares with the Operator toolbar, and the desktop's wording of its shortcuts.
    const support::ToolbarTexts& texts_;
    const support::DesktopTexts& desktopTexts_;

public:
    MixerToolbar(MixerToolbarPresenter& presenter, PopoverFlagBinding showingProfilePopover,
                 const support::ToolbarTexts& texts = support::kToolbarTexts,
                 const support::DesktopTexts& desktopTexts = support::kDesktopTexts, QWidget* parent = nullptr);
    ~MixerToolbar() override;

    const mixerwindow::ToolbarLook& look() const { return look_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void toggleProfilePopover();
    void sync();
    void restyle();

    MixerToolbarPresenter& presenter_;
    PopoverFlagBinding showingPopover_;
    mixerwindow::ToolbarLook look_;
    StartStopButton* startStop_;
    QWidget* dot_;
    QPushButton* ab_;
    QLabel* title_;
    QPushButton* profile_;
    QToolButton* mute_;
    SteppedSlider* volume_;
    QLabel* readout_;
    QToolButton* panic_;
    QToolButton* operator_;
    QPointer<PopoverFrame> popover_;
};

}  // namespace veltro
