#pragma once

#include <memory>

#include "Controller/Core/OwnedObservable.hpp"
#include "Controller/Operator/OperatorWindowFactory.hpp"
#include "Controller/Operator/MixerNavigation.hpp"
#include "Controller/Operator/MixerPage.hpp"
#include "Controller/Operator/OperatorTab.hpp"
#include "Controller/Operator/OperatorTabSelection.hpp"
#include "Network/Routes/WindowCommands.hpp"

namespace veltro {

struct ControllerContext;

// The Operator window, made on first use through the factory, and the view
// selections the controller keeps for the windows. The window and its close
// observer belong to the views; the controller only keeps them (they compare as
// objects). Main thread unless said.
class OperatorWindow final : public WindowCommands, public MixerNavigation, public OperatorTabSelection {
public:
    explicit OperatorWindow(ControllerContext& context) : ctx_(context) {}

    OwnedObservable<std::shared_ptr<OperatorWindowHandle>, OperatorWindow> window;
    OwnedObservable<std::shared_ptr<OperatorWindowCloseObserver>, OperatorWindow, Notify::always> closeObserver;
    OwnedObservable<OperatorTab, OperatorWindow> selectedOperatorTab{OperatorTab::Routing};
    OwnedObservable<MixerPage, OperatorWindow> mixerPage{MixerPage::Mixer};  // the page the mixer window shows

    // The only writes of the two selections from outside.
    void selectOperatorTab(OperatorTab tab) override { selectedOperatorTab.set(tab); }
    ReadOnlyObservable<OperatorTab>& operatorTab() override { return selectedOperatorTab; }
    void showMixerPage(MixerPage page) override { mixerPage.set(page); }

    // Shows the Operator window, made on first use. Any thread: called elsewhere
    // it posts the work to the main thread and returns at once.
    void showOperatorWindow();
    // The control API's show: true when a window is shown (a run without windows has none).
    bool showWindow() override;
    // The null presenter makes no window.
    void setOperatorWindowFactory(std::unique_ptr<OperatorWindowFactory> presenter);

private:
    void createAndShowWindow_main();
    void windowClosed();

    ControllerContext& ctx_;
    std::unique_ptr<OperatorWindowFactory> windowFactory_ = std::make_unique<NullOperatorWindowFactory>();
};

}  // namespace veltro
