#pragma once

#include <memory>
#include <string>

#include "Controller/DetailWindowPresenter.hpp"
#include "Network/Routes/WindowCommands.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

struct ControllerContext;

// The Operator window, made on first use through the presenter, and the view
// selections the controller keeps for the windows. The window and its close
// observer belong to the views; the controller only keeps them (they compare as
// objects). Main thread unless said.
class OperatorWindow final : public WindowCommands {
public:
    explicit OperatorWindow(ControllerContext& context) : ctx_(context) {}

    Observable<std::shared_ptr<void>> detailWindow;
    AlwaysNotifying<std::shared_ptr<void>> detailWindowDelegate;
    Observable<int> selectedOperatorTab{0};  // 0 Routing, 1 Parametric EQ, 2 Measure, 3 Profiles, 4 Settings
    Observable<std::string> consoleTab{std::string("Mixer")};

    // Shows the Operator window, made on first use. Any thread: called elsewhere
    // it posts the work to the main thread and returns at once.
    void showDetailWindow();
    // The control API's show: true when a window is shown (a run without windows has none).
    bool showWindow() override;
    // The null presenter makes no window.
    void setDetailWindowPresenter(std::unique_ptr<DetailWindowPresenter> presenter);

private:
    void createAndShowDetailWindow_main();
    void detailWindowClosed();

    ControllerContext& ctx_;
    std::unique_ptr<DetailWindowPresenter> detailWindowPresenter_ = std::make_unique<NullDetailWindowPresenter>();
};

}  // namespace veltro
